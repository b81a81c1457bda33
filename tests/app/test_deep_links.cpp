// A "zib:" link that the desktop opens while Zib runs: the desktop starts the
// real program through the entry Zib registered, and that second copy hands the
// link to the running one over the session bus and ends at once. The running
// copy here is this test, with the real instance service and router.

#include "account/Config.h"
#include "app/Router.h"
#include "app/SingleInstance.h"
#include "platform/DesktopEntry.h"
#include "support/Await.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const auto busConnection = u"links"_s;

QString commandOf(pid_t pid)
{
    QFile comm(u"/proc/%1/comm"_s.arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
}

// Children of this process named `command` (the desktop's launcher leaves its
// child to us: this process adopts orphans).
QList<pid_t> childrenNamed(const QString &command)
{
    QList<pid_t> found;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toInt() == getpid() && commandOf(pid) == command)
            found << pid;
    }
    return found;
}

// The Exec line of an entry as a POSIX shell reads it: the Exec quoting rules
// are the shell's double quotes.
QString execAsShell(const QString &entryPath, const QString &link)
{
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString exec;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
        if (line.startsWith(u"Exec="_s))
            exec = line.mid(5);
    QString shell;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        const QChar next = i + 1 < exec.size() ? exec[i + 1] : QChar();
        if (c == u'\\') { // the value's escapes
            shell += next == u'n' ? u'\n' : next == u't' ? u'\t' : next == u'r' ? u'\r' : next == u's' ? u' ' : next;
            ++i;
        } else if (c == u'%') { // the field codes
            shell += next == u'u' ? u'\'' + link + u'\'' : next == u'%' ? u"%"_s : QString();
            ++i;
        } else {
            shell += c;
        }
    }
    return u"exec "_s + shell;
}

} // namespace

class TestDeepLinks : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_busAddress;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The program the desktop starts outlives its launcher; this process adopts it and sees how it ends.
        QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // A session bus of its own: other tests may hold the application's name on the shared one.
        m_bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        QVERIFY(m_bus.waitForStarted());
        QVERIFY(spinUntil([this] { return m_bus.canReadLine(); }));
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(QDBusConnection::connectToBus(m_busAddress, busConnection).isConnected());
    }

    void cleanupTestCase()
    {
        for (const pid_t pid : childrenNamed(u"zib"_s)) { // a copy that did not hand over and end
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        QDBusConnection::disconnectFromBus(busConnection);
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void linkFromTheDesktopReachesTheRunningCopy()
    {
        Router::reset();
        int opened = 0;
        QStringList shown;
        Router::openMain = [&] { ++opened; };
        Router::installShow([&](const QString &path) { shown << path; });
        SingleInstance running(Config::bundleIdentifier(), busConnection);
        QVERIFY(running.listen(Router::openLinks, [] { Router::open(std::nullopt); }));

        // Installed in a folder whose path the Exec line must quote.
        const QString home = m_dir.path() + u"/home"_s;
        const QString folder = m_dir.path() + u"/Zib \"links\" $HOME `id`"_s;
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(folder));
        QVERIFY(QFile::link(QStringLiteral(ZIB_PROGRAM), folder + u"/zib"_s));
        const DesktopEntry::Folders folders{home + u"/.local/share"_s, home + u"/.config"_s};
        const QString id = Config::bundleIdentifier();
        QCOMPARE(DesktopEntry::claimLinks({u"Zib"_s, folder + u"/zib"_s, id, u"zib"_s}, id, QString(), folders),
                 std::nullopt);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home);
        env.insert(u"XDG_DATA_HOME"_s, folders.data);
        env.insert(u"XDG_CONFIG_HOME"_s, folders.config);
        env.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_busAddress);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);

        // As the desktop opens it: gio (which xdg-open also hands links to here),
        // else the entry's Exec line run as written.
        const QString link = u"zib://combos/spring-deal"_s;
        QProcess opener;
        opener.setProcessEnvironment(env);
        // The second copy inherits these and may outlive the opener: files, not pipes that close.
        const QString output = m_dir.path() + u"/opened.log"_s;
        opener.setStandardOutputFile(output);
        opener.setStandardErrorFile(output);
        const QString gio = QStandardPaths::findExecutable(u"gio"_s);
        if (!gio.isEmpty()) {
            qInfo("opening the link with %s", qPrintable(gio));
            opener.start(gio, {u"open"_s, link});
        } else {
            qInfo("no gio: running the entry's Exec line");
            opener.start(u"/bin/sh"_s,
                         {u"-c"_s, execAsShell(folders.data + u"/applications/"_s + id + u".desktop"_s, link)});
        }
        QElapsedTimer clock;
        clock.start();
        // The event loop turns meanwhile: the running copy answers the second one.
        QVERIFY(spinUntil([&] { return opener.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
        QCOMPARE(opener.exitStatus(), QProcess::NormalExit);
        const auto showOutput = qScopeGuard([&] {
            if (QTest::currentTestFailed()) {
                QFile log(output);
                if (log.open(QIODevice::ReadOnly))
                    qWarning("%s", log.readAll().constData());
            }
        });
        QCOMPARE(opener.exitCode(), 0);

        int secondExit = -1;
        if (gio.isEmpty()) {
            secondExit = opener.exitCode(); // the shell became the program
        } else {
            // The second copy, adopted once gio ended: how it ended.
            QVERIFY(spinUntil(
                [&] {
                    siginfo_t info{};
                    if (secondExit >= 0 || waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                        info.si_pid == 0)
                        return secondExit >= 0;
                    int status = 0;
                    const bool isZib = commandOf(info.si_pid) == u"zib"_s;
                    waitpid(info.si_pid, &status, 0);
                    if (isZib)
                        secondExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    return isZib;
                },
                std::chrono::seconds(30)));
        }
        qInfo("the second copy ended with %d after %lld ms", secondExit, qint64(clock.elapsed()));
        QCOMPARE(secondExit, 0);
        QVERIFY(spinUntil([&] { return !shown.isEmpty(); }));
        QCOMPARE(shown, QStringList{u"/app/combos/spring-deal"_s});
        QCOMPARE(opened, 1);
        QVERIFY(childrenNamed(u"zib"_s).isEmpty()); // no copy stayed behind
    }
};

QTEST_GUILESS_MAIN(TestDeepLinks)
#include "test_deep_links.moc"
