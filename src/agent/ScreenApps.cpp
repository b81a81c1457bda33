#include "agent/ScreenApps.h"

#include "agent/AX.h"
#include "agent/ScreenPolicy.h"
#include "base/Clock.h"
#include "base/Failure.h"
#include "platform/Accessibility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// A failure of the desktop to start a program, passed on as the system said it.
class LaunchFailure final : public Failure
{
public:
    explicit LaunchFailure(QString why)
        : m_why(std::move(why))
    {}
    QString description() const override { return m_why; }

private:
    QString m_why;
};

// The keys of a desktop entry's main group that matter here.
struct DesktopEntry
{
    QString path;
    QString name;
    QString exec;
    QString workingFolder;
    QStringList categories;
    bool usable = false; // an application that is neither hidden nor deleted
};

// A desktop entry's value escapes: \s \n \t \r and \\.
QString unescapeValue(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
        case u's': out += u' '; break;
        case u'n': out += u'\n'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        default: out += next;
        }
    }
    return out;
}

// Hands `use` each key and raw value of one group of a desktop entry or
// mimeapps.list file, in order, until it answers false.
template<typename Use>
void readGroup(const QString &path, QLatin1String group, Use use)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == group;
            continue;
        }
        if (!inGroup || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && !use(line.left(eq).trimmed(), line.mid(eq + 1).trimmed()))
            return;
    }
}

DesktopEntry readEntry(const QString &path)
{
    DesktopEntry entry;
    entry.path = path;
    bool application = false;
    bool hidden = false;
    readGroup(path, QLatin1String("[Desktop Entry]"), [&](const QString &key, const QString &raw) {
        const QString value = unescapeValue(raw);
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("Path"))
            entry.workingFolder = value;
        else if (key == QLatin1String("Categories"))
            entry.categories = value.split(u';', Qt::SkipEmptyParts);
        else if (key == QLatin1String("Type"))
            application = value == QLatin1String("Application");
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
        return true;
    });
    entry.usable = application && !hidden && !entry.exec.isEmpty();
    return entry;
}

// Splits an Exec line into arguments as the desktop entry rules quote them,
// dropping field codes; `address`, when given, takes the place of a %u, %U,
// %f or %F, or is added at the end when there is none.
QStringList commandLine(const QString &exec, const QString &address)
{
    QStringList args;
    QString current;
    bool inQuotes = false;
    bool started = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == u'"')
                inQuotes = false;
            else if (c == u'\\' && i + 1 < exec.size())
                current += exec.at(++i);
            else
                current += c;
        } else if (c == u'"') {
            inQuotes = true;
            started = true;
        } else if (c == u' ' || c == u'\t') {
            if (started)
                args.append(current);
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        args.append(current);

    QStringList out;
    bool placed = false;
    for (const QString &arg : std::as_const(args)) {
        if (arg.size() == 2 && arg.at(0) == u'%') {
            const char16_t code = arg.at(1).unicode();
            if ((code == u'u' || code == u'U' || code == u'f' || code == u'F') && !address.isEmpty() && !placed) {
                out.append(address);
                placed = true;
            }
            if (code != u'%')
                continue;
        }
        QString kept;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            if (arg.at(i) == u'%' && i + 1 < arg.size()) {
                if (arg.at(++i) == u'%')
                    kept += u'%';
                continue; // a field code inside an argument is dropped
            }
            kept += arg.at(i);
        }
        out.append(kept);
    }
    if (!address.isEmpty() && !placed)
        out.append(address);
    return out;
}

QString entryFolderBase(const QString &fileName)
{
    return fileName.section(u'.', 0, -2);
}

// The program inside an application folder: the first executable file in Contents/MacOS.
QString bundleProgram(const QString &bundle)
{
    const QDir dir(bundle + QStringLiteral("/Contents/MacOS"));
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Executable, QDir::Name);
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

QString userApplications()
{
    return QDir::homePath() + QStringLiteral("/Applications");
}

// The desktop entry file id of the default handler of a URL scheme, from the
// mimeapps.list files in the order the XDG rules read them.
QString defaultHandler(const QString &scheme)
{
    const QString key = QStringLiteral("x-scheme-handler/") + scheme;
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = QDir::homePath() + QStringLiteral("/.config");
    QStringList lists{configHome + QStringLiteral("/mimeapps.list")};
    QString configDirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (configDirs.isEmpty())
        configDirs = QStringLiteral("/etc/xdg");
    for (const QString &d : configDirs.split(u':', Qt::SkipEmptyParts))
        lists.append(d + QStringLiteral("/mimeapps.list"));
    for (const QString &d : ScreenApps::folders())
        lists.append(d + QStringLiteral("/mimeapps.list"));

    QString found;
    for (const QString &path : std::as_const(lists)) {
        readGroup(path, QLatin1String("[Default Applications]"), [&](const QString &name, const QString &ids) {
            if (name != key)
                return true;
            for (const QString &id : ids.split(u';', Qt::SkipEmptyParts)) {
                for (const QString &folder : ScreenApps::folders()) {
                    if (QFileInfo::exists(folder + u'/' + id.trimmed())) {
                        found = folder + u'/' + id.trimmed();
                        return false;
                    }
                }
            }
            return true;
        });
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

// What was started: the application as far as known, and its program file.
struct Launched
{
    ScreenApps::RunningApp app;
    QString program;
};

Launched launch(const QString &program, const QStringList &args, const QString &workingFolder, const QString &name,
                const QString &from)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw LaunchFailure(QStringLiteral("%1 couldn't be started: %2").arg(program, process.errorString()));
    const QString file = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    return Launched{{static_cast<qint32>(pid), name, from}, QFileInfo(file).canonicalFilePath()};
}

// Splits a shell command into its words when it runs one simple command;
// nothing when it may run more or another (a list, a pipe, a subshell, a
// substitution) or names its program through a variable.
std::optional<QStringList> simpleCommand(const QString &command)
{
    QStringList words;
    QString word;
    bool started = false;
    char16_t quote = 0;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const char16_t c = command.at(i).unicode();
        if (quote == u'\'') {
            if (c == u'\'')
                quote = 0;
            else
                word += QChar(c);
            continue;
        }
        if (c == u'`' || (c == u'$' && i + 1 < command.size() && command.at(i + 1) == u'('))
            return std::nullopt;
        if (quote == u'"') {
            if (c == u'"')
                quote = 0;
            else if (c == u'\\' && i + 1 < command.size())
                word += command.at(++i);
            else
                word += QChar(c);
            continue;
        }
        if (c == u';' || c == u'|' || c == u'&' || c == u'(' || c == u')' || c == u'\n' || c == u'{' || c == u'}')
            return std::nullopt;
        if (c == u'\'' || c == u'"') {
            quote = c;
            started = true;
        } else if (c == u'\\' && i + 1 < command.size()) {
            word += command.at(++i);
            started = true;
        } else if (c == u' ' || c == u'\t') {
            if (started)
                words.append(word);
            word.clear();
            started = false;
        } else {
            word += QChar(c);
            started = true;
        }
    }
    if (quote)
        return std::nullopt;
    if (started)
        words.append(word);
    // Assignments and "exec" come before the program.
    while (!words.isEmpty() && (words.first() == u"exec" || (words.first().contains(u'=') &&
                                                             !words.first().startsWith(u'='))))
        words.removeFirst();
    if (words.isEmpty() || words.first().contains(u'$') || words.first().startsWith(u'<') ||
        words.first().startsWith(u'>'))
        return std::nullopt;
    return words;
}

const QStringList shells{QStringLiteral("sh"),  QStringLiteral("bash"), QStringLiteral("dash"),
                         QStringLiteral("zsh"), QStringLiteral("ksh"),  QStringLiteral("mksh"),
                         QStringLiteral("fish")};

// The arguments after env's options and assignments, or nothing when an
// option is not one env is known to take.
std::optional<QStringList> afterEnv(QStringList args)
{
    while (!args.isEmpty()) {
        const QString a = args.first();
        if (a == u"--") {
            args.removeFirst();
            break;
        }
        if (a == u"-S" || a == u"--split-string" || a.startsWith(QLatin1String("--split-string=")) ||
            (a.startsWith(QLatin1String("-S")) && a.size() > 2)) {
            // The string is split into words that stand in its place.
            QString split;
            args.removeFirst();
            if (a == u"-S" || a == u"--split-string") {
                if (args.isEmpty())
                    return std::nullopt;
                split = args.takeFirst();
            } else {
                split = a.startsWith(u'-') && a.at(1) == u'S' ? a.mid(2) : a.section(u'=', 1);
            }
            const std::optional<QStringList> words = simpleCommand(split);
            if (!words)
                return std::nullopt;
            args = *words + args;
            continue;
        }
        if (a == u"-u" || a == u"-C" || a == u"--unset" || a == u"--chdir") {
            if (args.size() < 2)
                return std::nullopt;
            args.remove(0, 2);
            continue;
        }
        if (a == u"-i" || a == u"-" || a == u"-0" || a == u"-v" || a == u"--ignore-environment" ||
            a == u"--null" || a == u"--debug" || a.startsWith(QLatin1String("--unset=")) ||
            a.startsWith(QLatin1String("--chdir=")) || a.startsWith(QLatin1String("--default-signal")) ||
            a.startsWith(QLatin1String("--ignore-signal")) || a.startsWith(QLatin1String("--block-signal")) ||
            (a.size() > 2 && (a.startsWith(QLatin1String("-u")) || a.startsWith(QLatin1String("-C"))))) {
            args.removeFirst();
            continue;
        }
        if (a.startsWith(u'-'))
            return std::nullopt;
        if (a.contains(u'=')) {
            args.removeFirst();
            continue;
        }
        break;
    }
    return args;
}

// The names of every program an Exec line runs, wrappers included, each by
// its own name and by the name of the file its links lead to, or nothing
// when the program that finally runs can't be told: a shell given a script
// or a list of commands, an option env is not known to take, a desktop
// entry gtk-launch names that can't be found.
std::optional<QStringList> programNames(QStringList argv, QStringList &categories, int depth = 0)
{
    QStringList names;
    for (; depth < 8; ++depth) {
        if (argv.isEmpty())
            return names;
        const QString program = argv.takeFirst();
        const QString file = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
        const QString name = QFileInfo(program).fileName();
        const QString target = file.isEmpty() ? QString() : QFileInfo(QFileInfo(file).canonicalFilePath()).fileName();
        names.append(name);
        if (!target.isEmpty() && target != name)
            names.append(target);
        const auto is = [&](QLatin1String wrapper) { return name == wrapper || target == wrapper; };
        const auto isShell = [&] { return shells.contains(name) || shells.contains(target); };
        if (is(QLatin1String("env"))) {
            const std::optional<QStringList> rest = afterEnv(argv);
            if (!rest)
                return std::nullopt;
            argv = *rest;
        } else if (isShell()) {
            // Only "-c" and its command tell what runs; a script or a bare shell does not.
            qsizetype i = 0;
            bool command = false;
            for (; i < argv.size() && (argv.at(i).startsWith(u'-') || argv.at(i).startsWith(u'+')); ++i) {
                const QString &option = argv.at(i);
                if (option == u"--")
                    break;
                if (!option.startsWith(QLatin1String("--")) && option.contains(u'c'))
                    command = true;
                if (option == u"-o" || option == u"+o" || option == u"-O" || option == u"+O")
                    ++i;
            }
            if (!command || i >= argv.size())
                return std::nullopt;
            const std::optional<QStringList> words = simpleCommand(argv.at(i));
            if (!words)
                return std::nullopt;
            argv = *words;
        } else if (is(QLatin1String("flatpak"))) {
            if (argv.isEmpty() || argv.first() != u"run")
                return std::nullopt;
            argv.removeFirst();
            QString command;
            while (!argv.isEmpty() && argv.first().startsWith(u'-')) {
                const QString option = argv.takeFirst();
                if (option.startsWith(QLatin1String("--command=")))
                    command = option.section(u'=', 1);
                else if (!option.contains(u'=') && option != u"--user" && option != u"--system" &&
                         !option.startsWith(QLatin1String("--no-")) && option != u"--devel" &&
                         option != u"--die-with-parent" && option != u"--sandbox" && option != u"--log-session-bus" &&
                         option != u"--log-system-bus" && option != u"--file-forwarding")
                    return std::nullopt;
            }
            if (argv.isEmpty())
                return std::nullopt;
            names.append(argv.first()); // the application id
            if (command.isEmpty())
                return names;
            argv = QStringList{command};
        } else if (is(QLatin1String("gtk-launch"))) {
            while (!argv.isEmpty() && argv.first().startsWith(u'-'))
                argv.removeFirst();
            if (argv.isEmpty())
                return std::nullopt;
            const std::optional<QUrl> found = ScreenApps::find(argv.first());
            if (!found)
                return std::nullopt;
            const DesktopEntry launched = readEntry(found->toLocalFile());
            names << argv.first() << launched.name;
            categories += launched.categories;
            argv = commandLine(launched.exec, QString());
        } else if (is(QLatin1String("exo-open"))) {
            if (argv.size() < 2 || argv.first() != u"--launch")
                return std::nullopt;
            // The user's preferred application of that kind; a terminal is refused for its kind.
            const QString kind = argv.at(1);
            if (kind == u"TerminalEmulator")
                categories.append(kind);
            else if (kind != u"WebBrowser" && kind != u"MailReader" && kind != u"FileManager")
                return std::nullopt;
            names.append(kind);
            return names;
        } else {
            return names;
        }
    }
    return std::nullopt;
}

void refuseBeforeStart(const QStringList &names, const QStringList &categories)
{
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        if (const std::optional<QString> reason = ScreenPolicy::checkApp(name))
            throw ZibError(*reason);
    }
    if (const std::optional<QString> reason = ScreenPolicy::checkCategories(categories))
        throw ZibError(*reason);
}

Launched launchEntry(const QString &path, const QString &address)
{
    if (path.endsWith(QLatin1String(".desktop"))) {
        const DesktopEntry entry = readEntry(path);
        const QStringList argv = commandLine(entry.exec, address);
        if (!entry.usable || argv.isEmpty())
            throw LaunchFailure(QStringLiteral("%1 is not an application that can be started.").arg(path));
        // Refused before anything starts, by every name the entry goes by and
        // every program it runs through: an entry may call a terminal or a
        // settings panel by any name, or start one through a wrapper.
        QStringList categories = entry.categories;
        const std::optional<QStringList> programs = programNames(argv, categories);
        if (!programs)
            throw ZibError(ScreenPolicy::refusedAppSentence());
        refuseBeforeStart(QStringList{entry.name, QFileInfo(path).fileName()} + *programs, categories);
        return launch(argv.first(), argv.mid(1), entry.workingFolder, entry.name, path);
    }
    const QString program = bundleProgram(path);
    if (program.isEmpty())
        throw LaunchFailure(QStringLiteral("%1 holds no program.").arg(path));
    refuseBeforeStart({QFileInfo(path).fileName(), QFileInfo(program).fileName()}, {});
    return launch(program, address.isEmpty() ? QStringList() : QStringList{address}, QString(), QString(), path);
}

bool running(qint32 pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Single-instance programs hand a new request to the copy already running
// and exit; that copy, found by its program file, shows what was asked for.
std::optional<qint32> runningCopy(const QString &program, qint32 exited)
{
    if (program.isEmpty())
        return std::nullopt;
    const QDir processes(QStringLiteral("/proc"));
    for (const QString &entry : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint32 pid = entry.toInt(&number);
        if (!number || pid == exited)
            continue;
        const QString exe = QFileInfo(processes.filePath(entry) + QStringLiteral("/exe")).canonicalFilePath();
        if (exe == program && AX::window(pid))
            return pid;
    }
    return std::nullopt;
}

} // namespace

namespace ScreenApps {

const QStringList &folders()
{
    static const QStringList list = [] {
        QStringList out;
        QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        if (dataHome.isEmpty())
            dataHome = QDir::homePath() + QStringLiteral("/.local/share");
        out.append(QDir::cleanPath(dataHome + QStringLiteral("/applications")));
        QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
        if (dataDirs.isEmpty())
            dataDirs = QStringLiteral("/usr/local/share:/usr/share");
        for (const QString &d : dataDirs.split(u':', Qt::SkipEmptyParts))
            out.append(QDir::cleanPath(d + QStringLiteral("/applications")));
        out.append(userApplications());
        out.removeDuplicates();
        return out;
    }();
    return list;
}

std::optional<QUrl> find(const QString &name)
{
    QString target = name.toLower();
    if (target.endsWith(QLatin1String(".app")))
        target.chop(4);
    else if (target.endsWith(QLatin1String(".desktop")))
        target.chop(8);
    if (target.isEmpty())
        return std::nullopt;
    for (const QString &folder : folders()) {
        const QDir dir(folder);
        if (folder == userApplications()) {
            // Application folders "Name.app" holding a program.
            for (const QFileInfo &info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                if (info.fileName().toLower() == target + QStringLiteral(".app") &&
                    !bundleProgram(info.absoluteFilePath()).isEmpty())
                    return QUrl::fromLocalFile(info.absoluteFilePath());
            }
        }
        for (const QFileInfo &info :
             dir.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name)) {
            if (entryFolderBase(info.fileName()).toLower() != target) {
                const DesktopEntry entry = readEntry(info.absoluteFilePath());
                if (!entry.usable || entry.name.toLower() != target)
                    continue;
            } else if (!readEntry(info.absoluteFilePath()).usable) {
                continue;
            }
            return QUrl::fromLocalFile(info.absoluteFilePath());
        }
    }
    return std::nullopt;
}

QCoro::Task<Opened> open(QString address, Wakeup *wakeup)
{
    Launched launched;
    if (const std::optional<QString> name = ScreenPolicy::appName(address)) {
        const std::optional<QUrl> url = find(*name);
        if (!url)
            throw ZibError(QStringLiteral("There's no app called %1 on this Mac.").arg(*name));
        launched = launchEntry(url->toLocalFile(), QString());
    } else {
        const QUrl url(address, QUrl::StrictMode);
        const QString browser = url.isValid() && !url.scheme().isEmpty() ? defaultHandler(url.scheme()) : QString();
        if (browser.isEmpty())
            throw ZibError(QStringLiteral("There's no browser to open that page in."));
        launched = launchEntry(browser, url.toString(QUrl::FullyEncoded));
    }
    RunningApp &app = launched.app;

    const QString name = displayName(app);
    if (const std::optional<QString> reason = ScreenPolicy::checkApp(name))
        throw ZibError(*reason); // what was started stays open

    // Give the application time to show its window, then a moment to fill it.
    Clock &clock = Clock::standard();
    for (int waited = 0; waited < 40; ++waited) {
        if (AX::window(app.pid))
            break;
        if (!running(app.pid)) {
            if (const std::optional<qint32> copy = runningCopy(launched.program, app.pid)) {
                app.pid = *copy;
                break;
            }
        }
        co_await clock.sleep(250ms, wakeup);
    }
    co_await clock.sleep(600ms, wakeup);
    co_return Opened{app.pid, name};
}

QString displayName(const RunningApp &app)
{
    if (!app.name.isEmpty())
        return app.name;
    if (const UINodePtr node = Accessibility::standard().application(app.pid)) {
        if (const QString title = node->title(); !title.isEmpty())
            return title;
    }
    if (!app.bundle.isEmpty())
        return QFileInfo(app.bundle).completeBaseName();
    return QStringLiteral("app");
}

} // namespace ScreenApps
