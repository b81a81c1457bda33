#pragma once

// The running application: its one model, made when the window or the tray
// is first built; the main window; the tray; and the platform's callbacks
// (activation, notification clicks, links, the last window closing).

#include "main/Launch.h"

#include <QObject>

#include <memory>

class AppModel;
class QQmlEngine;
class QQuickView;
class SingleInstance;
class Tray;

class ZibApp : public QObject
{
    Q_OBJECT
public:
    explicit ZibApp(Launch::Mode mode, QObject *parent = nullptr);
    ~ZibApp() override;

    // Shows the window in normal mode, or starts the test mode's run. False
    // when another instance of the application took over (this one then ends).
    bool launch();

    AppModel &model();
    QQuickView &window();
    Tray &tray();
    // Opens the main window, or brings it forward, and activates the application.
    void openMain();

private:
    // What waits for the window's first frame: the onboarding page and the tray.
    void afterFirstFrame();
    void lastWindowClosed();
    void openLinks(const QStringList &urls);
    // Makes this copy the desktop's handler of "zib:" links.
    void claimLinks();

    Launch::Mode m_mode;
    std::unique_ptr<AppModel> m_model;
    // The window's engine, apart so its QML is built before the window is made.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickView> m_window;
    std::unique_ptr<Tray> m_tray;
    std::unique_ptr<SingleInstance> m_instance;
    // Set from the start until the window's first frame is drawn.
    bool m_beforeFirstFrame = false;
};
