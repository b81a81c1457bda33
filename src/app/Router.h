#pragma once

// Where links from outside end: deep links, notification clicks and the
// command handler's "open" bring the main window to the front and, with a
// dashboard path, show it there. Main thread only.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Router {

// Reopens and shows the main window; set by the window.
extern std::function<void()> openMain;
// Brings the application to the front; set by the window layer.
extern std::function<void()> activate;

// Shows the main window and, for a valid dashboard path, the path on the dashboard.
void open(const std::optional<QString> &path);

// Opens each link the desktop handed over that stands for a dashboard path,
// once the current event is done; other links are dropped unseen.
void openLinks(const QStringList &links);

// Installs the hook that shows a path, and hands it a path that waited for it, once.
void installShow(std::function<void(const QString &path)> show);

// The one path that arrived before the hook existed; for tests.
const std::optional<QString> &waiting();
void reset(); // clears every hook and the waiting path; for tests

} // namespace Router
