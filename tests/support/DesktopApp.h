#pragma once

// The accessibility test application, started on the tests' private desktop,
// with what it printed collected line by line. Only for the tests labelled
// "desktop", which find the display in ZIB_DESKTOP_DISPLAY.

#include <QProcess>
#include <QStringList>

#include <functional>

namespace desktop {

// Points this process and what it starts at the private display, with Qt's
// accessibility on; false when the tests were not given a display.
bool enter();

// Makes `folder` the home of this process and of what it starts: HOME and
// the XDG configuration, data and cache folders under it.
void useHome(const QString &folder);

// Polls `done` with short real waits, running events between, for at most
// `ms`: long enough for a program to start on a busy machine, and only spent
// when something is wrong.
bool pollFor(const std::function<bool()> &done, int ms = 60000);

class App
{
public:
    // The test application, or another program (a real application of the
    // distribution) with these arguments.
    explicit App(QStringList args = {});
    App(const QString &program, QStringList args);
    ~App();
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    qint32 pid() const;
    // Waits until it printed `line` (after what earlier waits took).
    bool waitFor(const QString &line, int ms = 60000);
    // Everything it printed so far, since forgetLines() if called.
    QStringList lines();
    // Forgets every whole line printed so far.
    void forgetLines();
    // Writes a line to its input.
    void send(const QString &line);

private:
    QProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
};

// The test application's program.
QString program();
// A GTK window built from the GtkBuilder file given as its one argument; it
// prints "ready" once shown, then one line per click, toggle and edit.
QString gtkForm();

} // namespace desktop
