#pragma once

// Snapshot mode: every screen of the application drawn in a fixed demo state
// into PNG files, one offscreen window at a time, each picture checked for
// blankness, so the look of the interface can be reviewed by eye or compared
// by a script. The process ends when the pictures are drawn.

#include "app/AppModel.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace Snapshots {

// One picture's content: a QML root made with these properties, and the demo
// models it shows, kept for as long as its window.
struct View
{
    QUrl source;
    QVariantMap properties;
    std::unique_ptr<AppModel> model;
    // Runs once the root exists, before the picture settles.
    std::function<void(QObject &root)> loaded;
    // The root takes the whole picture; otherwise it keeps its own height, centred.
    bool fills = true;
};

struct Shot
{
    QString name; // the file stem, and the picture's line in "expected.txt"
    QSizeF size;  // in points; the PNG has exactly this many pixels
    // Builds the picture's demo models and its view; called just before it is drawn.
    std::function<View()> view;
};

// Draws every picture into the folder ZIB_SNAPSHOTS names, prints a line for
// each and ends the process: status 0 when all were written and none is
// blank, else 1.
QCoro::Task<void> run();

// The 27 pictures, in the order they are listed and drawn.
std::vector<Shot> shots();

// Draws the view at `size` into a PNG at `file`; true when the file was
// written and the picture is not blank.
QCoro::Task<bool> render(View view, QSizeF size, QString file);

// At most two distinct colours on a grid of about 25 × 25 points, or no rows.
bool isBlank(const QImage &image);

// The folder the pictures go to: the variable's value against the current
// folder (empty: the current folder itself); "snapshots" when it is unset.
QString folder();
// "01-loading.png", or "01-loading-dark.png" for a Mac set to dark.
QString fileName(const QString &name, bool dark);

// ---- Demo data ----

// A model that only sets its fields, over hooks that reach nothing outside the process.
std::unique_ptr<AppModel> demoModel();
// A demo account, signed in for the next hour.
void signedIn(AppModel &model);
// Signed in, past every gate, on `page`, with a taught voice and a read of Messages.
void ready(AppModel &model, Tab page);
// This Mac is the account's sending line and the relay runs.
void sending(AppModel &model);
// Five demo conversations and 243 fillers; one card per state, paired with the demo five in order.
void leads(RevealModel &reveal, const std::vector<RevealCardState> &states, bool names);
// A run of the agent that waits for approval to send (`pending`), or that is done.
void agentRun(ScreenAgentModel &agent, bool pending);

} // namespace Snapshots
