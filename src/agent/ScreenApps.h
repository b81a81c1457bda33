#pragma once

// Finding applications by name, opening them or a web address without
// bringing them to the front, and waiting for their window.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class Wakeup;

namespace ScreenApps {

// An application that runs: its process and what is known of where it came from.
struct RunningApp
{
    qint32 pid = 0;
    QString name;   // the desktop entry's name; may be empty
    QString bundle; // the desktop entry or application folder it was started from; may be empty

    bool operator==(const RunningApp &) const = default;
};

// What `open` answers: the process that shows the address and its name.
struct Opened
{
    qint32 pid = 0;
    QString name;

    bool operator==(const Opened &) const = default;
};

// The folders searched for applications, in order: the XDG application
// folders ($XDG_DATA_HOME/applications, then those of $XDG_DATA_DIRS) and
// ~/Applications. Read from the environment once, on first use.
const QStringList &folders();

// The desktop entry (or the application folder in ~/Applications) whose name
// or file name equals `name`, ignoring case and a trailing ".app" or ".desktop".
std::optional<QUrl> find(const QString &name);

// Opens an "app:" address's application, or a web address in the default
// browser, without bringing it to the front, and waits up to about 10 s for
// its window. Throws ZibError with a sentence for the user, or the platform's
// failure. The waits end early when `wakeup` fires.
QCoro::Task<Opened> open(QString address, Wakeup *wakeup = nullptr);

// The name to show for a running application: its entry's name, else the
// name it gives the accessibility service, else its entry's or folder's file
// name without the extension, else "app".
QString displayName(const RunningApp &app);

} // namespace ScreenApps
