#pragma once

// The menu-bar item: on Linux a tray icon (the desktop's status notifier)
// with the application's menu. Without a tray the menu is built all the same
// and simply not shown.

#include <QObject>

#include <functional>

class AppModel;
class QAction;
class QMenu;
class QSystemTrayIcon;

class Tray : public QObject
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> openMain; // opens or raises the main window and activates
        std::function<void()> quit;
    };

    Tray(AppModel &model, Actions actions, QObject *parent = nullptr);
    ~Tray() override;

    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *icon() const { return m_icon; }

private:
    void refresh();
    // The update item: installs the offered version, or checks and then opens the window.
    void update();

    AppModel &m_model;
    Actions m_actions;
    QMenu *m_menu = nullptr;
    QSystemTrayIcon *m_icon = nullptr;
    QAction *m_summary = nullptr;
    QAction *m_update = nullptr;
};
