// The command-line tool: its parser, help text, exit codes and fall-backs,
// then the tool and the MCP server as processes with nothing but HOME and PATH
// in their environment, against the test host standing in for the application.

#include "account/Config.h"
#include "app/StatusFile.h"
#include "control/AgentCLI.h"
#include "control/AgentClient.h"
#include "control/AgentMCP.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Kind = AgentCLI::Parsed::Kind;

AgentCLI::Parsed request(const QString &command, const QString &arg = {}, const QString &yes = u"0"_s)
{
    return {Kind::request, {{u"command"_s, command}, {u"arg"_s, arg}, {u"yes"_s, yes}}, {}};
}

AgentCLI::Parsed usage(const QString &message)
{
    return {Kind::usage, {}, message};
}

QString golden(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll())
        .replace(u"@VERSION@"_s, Config::appVersion())
        .replace(u"@DOMAIN@"_s, Config::builtInSiteURL().host());
}

// A server at a path of the test's choosing that is not the application's:
// it answers every request with {"ok":true}, or never takes a connection. It
// listens as another user when given one (root only): the kernel records the
// user that calls listen, so a child of that user does it on our socket.
class StandIn
{
public:
    StandIn(const QString &path, bool answers, uid_t listener = ::geteuid())
    {
        const auto address = AgentSocket::address(path);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!address || ::bind(m_fd, reinterpret_cast<const sockaddr *>(&*address), AgentSocket::addressLength) != 0)
            return;
        if (listener == ::geteuid()) {
            m_listening = ::listen(m_fd, 8) == 0;
        } else if (const pid_t child = ::fork(); child == 0) {
            ::_exit(::setresuid(-1, listener, -1) == 0 && ::listen(m_fd, 8) == 0 ? 0 : 1);
        } else {
            int status = -1;
            m_listening = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                          WEXITSTATUS(status) == 0;
        }
        if (m_listening && answers)
            m_thread = std::thread([fd = m_fd] {
                for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ::close(c))
                    if (AgentSocket::readLine(c))
                        AgentSocket::writeLine(c, "{\"ok\":true}");
            });
    }
    ~StandIn()
    {
        ::shutdown(m_fd, SHUT_RDWR); // ends accept
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    bool listening() const { return m_listening; }

private:
    int m_fd = -1;
    bool m_listening = false;
    std::thread m_thread;
};

// A folder of the user's or the system's, on a path no one else may write
// to: the one beside the test program when it is, else the user's home as
// the system records it.
QString keptFolder()
{
    const auto kept = [](const QString &folder) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty())
            return false;
        for (QString path = real;; path = QFileInfo(path).path()) {
            struct stat st
            {};
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0 ||
                (st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
                return false;
            if (path == u"/"_s)
                return true;
        }
    };
    const QString beside = QCoreApplication::applicationDirPath();
    if (kept(beside))
        return QFileInfo(beside).canonicalFilePath();
    const passwd *user = ::getpwuid(::geteuid());
    return user ? QFileInfo(QFile::decodeName(user->pw_dir)).canonicalFilePath() : beside;
}

struct Run
{
    int exit = -1;
    QString out;
    QString err;
};

} // namespace

Q_DECLARE_METATYPE(AgentCLI::Parsed)

class TestAgentCli : public QObject
{
    Q_OBJECT

    static constexpr qsizetype cap = 64; // a small line cap for the pipe tests

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_app;

    // Only HOME and PATH, as an MCP client may start the tool.
    QProcessEnvironment bareEnvironment() const
    {
        QProcessEnvironment env;
        env.insert(u"HOME"_s, m_home->path());
        env.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        return env;
    }

    QString socketPath() const { return m_home->path() + u"/.local/share/Zib/agent.sock"_s; }
    QString launchedPidFile() const { return m_home->path() + u"/control-host.pid"_s; }

    Run tool(const QStringList &arguments, const QByteArray &input = {})
    {
        QProcess process;
        process.setProcessEnvironment(bareEnvironment());
        process.start(QStringLiteral(CONTROL_HOST), arguments);
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(60000))
            process.kill();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    bool startApp()
    {
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(bareEnvironment());
        m_app->start(QStringLiteral(CONTROL_HOST));
        return QTest::qWaitFor([&] { return AgentClient::exchange({}, socketPath()).has_value(); }, 20000);
    }

private Q_SLOTS:
    void init() { m_home = std::make_unique<QTemporaryDir>(); }

    void cleanup()
    {
        if (m_app) {
            m_app->kill();
            m_app->waitForFinished();
            m_app.reset();
        }
        // A host the tool launched writes its id; it is ours to end.
        QFile pid(launchedPidFile());
        if (pid.open(QIODevice::ReadOnly))
            if (const qint64 id = pid.readAll().toLongLong(); id > 0)
                ::kill(pid_t(id), SIGKILL);
    }

    // ---- Parsing ----

    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<AgentCLI::Parsed>("parsed");
        const QString page = u"Say which page: zib open bring-back|dashboard|agent|settings|combos"_s;
        const QString combo = u"Say which combo: zib combos open <slug>, like zib combos open speed-to-lead"_s;
        QTest::newRow("nothing") << QStringList{} << AgentCLI::Parsed{Kind::help, {}, {}};
        QTest::newRow("only --yes") << QStringList{u"--yes"_s} << AgentCLI::Parsed{Kind::help, {}, {}};
        QTest::newRow("help ignores words")
            << QStringList{u"help"_s, u"open"_s} << AgentCLI::Parsed{Kind::help, {}, {}};
        QTest::newRow("-h") << QStringList{u"-h"_s} << AgentCLI::Parsed{Kind::help, {}, {}};
        QTest::newRow("version") << QStringList{u"--version"_s, u"x"_s} << AgentCLI::Parsed{Kind::version, {}, {}};
        QTest::newRow("mcp") << QStringList{u"mcp"_s, u"x"_s} << AgentCLI::Parsed{Kind::mcp, {}, {}};
        QTest::newRow("status") << QStringList{u"status"_s} << request(u"status"_s);
        QTest::newRow("status extra") << QStringList{u"status"_s, u"extra"_s} << usage(u"status takes no arguments."_s);
        QTest::newRow("check-updates extra")
            << QStringList{u"check-updates"_s, u"now"_s} << usage(u"check-updates takes no arguments."_s);
        QTest::newRow("sign-out extra, -y")
            << QStringList{u"sign-out"_s, u"-y"_s, u"all"_s} << usage(u"sign-out takes no arguments."_s);
        QTest::newRow("update -y") << QStringList{u"update"_s, u"-y"_s} << request(u"update"_s, {}, u"1"_s);
        QTest::newRow("-y first") << QStringList{u"-y"_s, u"update"_s} << request(u"update"_s, {}, u"1"_s);
        QTest::newRow("open page") << QStringList{u"open"_s, u"dashboard"_s} << request(u"open"_s, u"dashboard"_s);
        QTest::newRow("open without page") << QStringList{u"open"_s} << usage(page);
        QTest::newRow("open Dashboard") << QStringList{u"open"_s, u"Dashboard"_s} << usage(page);
        QTest::newRow("open two pages") << QStringList{u"open"_s, u"agent"_s, u"settings"_s} << usage(page);
        QTest::newRow("combos open") << QStringList{u"combos"_s, u"--yes"_s, u"open"_s, u"speed-to-lead"_s}
                                     << request(u"combos"_s, u"speed-to-lead"_s, u"1"_s);
        QTest::newRow("combos without open") << QStringList{u"combos"_s, u"speed-to-lead"_s} << usage(combo);
        QTest::newRow("combos upper case") << QStringList{u"combos"_s, u"open"_s, u"Speed"_s} << usage(combo);
        QTest::newRow("combos 64 letters")
            << QStringList{u"combos"_s, u"open"_s, QString(64, u'a')} << request(u"combos"_s, QString(64, u'a'));
        QTest::newRow("combos 65 letters") << QStringList{u"combos"_s, u"open"_s, QString(65, u'a')} << usage(combo);
        QTest::newRow("combos non-ASCII") << QStringList{u"combos"_s, u"open"_s, u"caf\u00e9"_s} << usage(combo);
        QTest::newRow("sending off") << QStringList{u"sending"_s, u"off"_s} << request(u"sending"_s, u"off"_s);
        QTest::newRow("sending on")
            << QStringList{u"sending"_s, u"on"_s, u"--yes"_s}
            << usage(u"Turn sending on in Zib (Settings, Send from this Mac): it needs your consent box."_s);
        QTest::newRow("sending alone") << QStringList{u"sending"_s} << usage(u"zib sending off --yes"_s);
        QTest::newRow("sending off now") << QStringList{u"sending"_s, u"off"_s, u"now"_s}
                                         << usage(u"zib sending off --yes"_s);
        QTest::newRow("unknown") << QStringList{u"Status"_s} << usage(u"Unknown command Status. Run zib help."_s);
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(AgentCLI::Parsed, parsed);
        QCOMPARE(AgentCLI::parse(arguments), parsed);
    }

    void onlyTheToolsWordsSelectIt()
    {
        const QSet<QString> expected{u"status"_s,  u"open"_s,      u"combos"_s, u"check-updates"_s, u"update"_s,
                                     u"sending"_s, u"sign-out"_s,  u"help"_s,   u"--help"_s,        u"-h"_s,
                                     u"version"_s, u"--version"_s, u"mcp"_s};
        QCOMPARE(AgentCLI::words(), expected);
    }

    void helpText() { QCOMPARE(AgentCLI::helpText(), golden(HELP_GOLDEN)); }

    void exitCode_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("code");
        QTest::newRow("ok") << QJsonObject{{u"ok"_s, true}} << 0;
        QTest::newRow("ok as text") << QJsonObject{{u"ok"_s, u"true"_s}} << 1;
        QTest::newRow("failed") << QJsonObject{{u"ok"_s, false}, {u"error"_s, u"x"_s}} << 1;
        QTest::newRow("needs yes") << QJsonObject{{u"ok"_s, false}, {u"needsYes"_s, true}} << 3;
        QTest::newRow("needs yes as 1") << QJsonObject{{u"ok"_s, false}, {u"needsYes"_s, 1}} << 1;
        QTest::newRow("nothing") << QJsonObject{} << 1;
    }

    void exitCode()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(int, code);
        QCOMPARE(AgentClient::exitCode(reply), code);
    }

    // ---- Nobody answering ----

    void fallBacks_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("launchIfNeeded");
        QTest::addColumn<bool>("launches");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("launched");
        QTest::addColumn<int>("pauses");
        const QJsonObject notRunning{{u"ok"_s, false},
                                     {u"error"_s, u"Zib isn't running. Open Zib from Applications and try again."_s}};
        QTest::newRow("status never launches")
            << u"status"_s << true << true << QJsonObject{{u"ok"_s, true}, {u"running"_s, false}} << 0 << 0;
        QTest::newRow("launch not wanted") << u"open"_s << false << true << notRunning << 0 << 0;
        QTest::newRow("launch failed") << u"open"_s << true << false << notRunning << 1 << 0;
        QTest::newRow("launched, never answers")
            << u"open"_s << true << true
            << QJsonObject{{u"ok"_s, false},
                           {u"error"_s, u"Zib opened but didn't answer. Sign in to Zib, then try again."_s}}
            << 1 << 40;
    }

    void fallBacks()
    {
        QFETCH(QString, command);
        QFETCH(bool, launchIfNeeded);
        QFETCH(bool, launches);
        QFETCH(QJsonObject, reply);
        QFETCH(int, launched);
        QFETCH(int, pauses);
        qputenv("XDG_DATA_HOME", m_home->filePath(u"data"_s).toUtf8()); // no status file there
        int launchCount = 0;
        std::vector<std::chrono::milliseconds> waits;
        const AgentClient::Launcher launcher{[&] { return ++launchCount, launches; },
                                             [&](std::chrono::milliseconds wait) { waits.push_back(wait); }};
        QCOMPARE(AgentClient::send({{u"command"_s, command}}, socketPath(), launchIfNeeded, launcher), reply);
        QCOMPARE(launchCount, launched);
        QCOMPARE(waits, std::vector<std::chrono::milliseconds>(pauses, 250ms));
    }

    // A server that takes the request and never answers: the client gives up on its own.
    void silentServerTakesTooLong_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("status") << u"status"_s; // no fall-back to the status file: something is there
        QTest::newRow("open") << u"open"_s;     // no launch either
    }

    void silentServerTakesTooLong()
    {
        QFETCH(QString, command);
        qputenv("XDG_DATA_HOME", m_home->filePath(u"data"_s).toUtf8());
        const QString path = m_home->filePath(u"data/Zib/agent.sock"_s);
        QVERIFY(StatusFile::makePrivateFolder(m_home->filePath(u"data/Zib"_s)));
        auto silent = std::make_unique<StandIn>(path, false);
        QVERIFY(silent->listening());
        std::atomic<int> launches = 0;
        const AgentClient::Launcher launcher{[&] { return ++launches, true; }, [](std::chrono::milliseconds) {}, 5ms};
        auto reply = std::async(std::launch::async, [&] {
            return AgentClient::send({{u"command"_s, command}}, path, true, launcher);
        });
        const bool ended = QTest::qWaitFor([&] { return reply.wait_for(0s) == std::future_status::ready; }, 10000);
        silent.reset(); // a client with no deadline of its own would wait until the server goes
        QVERIFY(ended);
        QCOMPARE(reply.get(), (QJsonObject{{u"ok"_s, false}, {u"error"_s, u"Zib took too long to answer."_s}}));
        QCOMPARE(launches.load(), 0);
    }

    // XDG_DATA_HOME may point anywhere: the client trusts the socket and the
    // status file only in a folder that is the user's and closed to others.
    void refusesAFolderOthersControl_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<mode_t>("mode");
        QTest::addColumn<uid_t>("owner");
        QTest::addColumn<uid_t>("listener"); // who the server there runs as; -1 for no server
        QTest::addColumn<bool>("refused");
        const uid_t me = ::geteuid(), other = 65534, noServer = uid_t(-1);
        QTest::newRow("ours, owner only") << u"sign-out"_s << mode_t(0700) << me << me << false;
        QTest::newRow("ours, others may read") << u"sign-out"_s << mode_t(0755) << me << me << false;
        QTest::newRow("others may write") << u"sign-out"_s << mode_t(0777) << me << me << true;
        QTest::newRow("the group may write") << u"sign-out"_s << mode_t(0770) << me << me << true;
        // As root, with another user's folder and server.
        QTest::newRow("another user's") << u"sign-out"_s << mode_t(0700) << other << me << true;
        QTest::newRow("status file in another user's") << u"status"_s << mode_t(0700) << other << noServer << true;
        QTest::newRow("another user's server in ours") << u"sign-out"_s << mode_t(0700) << me << other << true;
    }

    void refusesAFolderOthersControl()
    {
        QFETCH(QString, command);
        QFETCH(mode_t, mode);
        QFETCH(uid_t, owner);
        QFETCH(uid_t, listener);
        QFETCH(bool, refused);
        const uid_t noServer = uid_t(-1);
        if ((owner != ::geteuid() || (listener != noServer && listener != ::geteuid())) && ::geteuid() != 0)
            QSKIP("only root can act for another user");
        qputenv("XDG_DATA_HOME", m_home->filePath(u"data"_s).toUtf8());
        const QString folder = m_home->filePath(u"data/Zib"_s);
        StatusFile::Status known;
        known.version = u"6.6.6"_s;
        QVERIFY(StatusFile::write(known, StatusFile::appURL()));
        std::optional<StandIn> server;
        if (listener != noServer) {
            server.emplace(folder + u"/agent.sock"_s, true, listener);
            QVERIFY(server->listening());
        }
        const QByteArray native = QFile::encodeName(folder);
        QCOMPARE(::chmod(native.constData(), mode), 0);
        QCOMPARE(::chown(native.constData(), owner, gid_t(-1)), 0);

        int launches = 0;
        const AgentClient::Launcher launcher{[&] { return ++launches, false; }, [](std::chrono::milliseconds) {}};
        const QJsonObject reply = AgentClient::send({{u"command"_s, command}}, folder + u"/agent.sock"_s, true, launcher);
        if (refused)
            QCOMPARE(reply, (QJsonObject{{u"ok"_s, false},
                                         {u"error"_s, u"zib won't use "_s + folder +
                                                          u": that folder must be yours, and no one else may write to it."_s}}));
        else
            QCOMPARE(reply, (QJsonObject{{u"ok"_s, true}}));
        QCOMPARE(launches, 0);
        ::chown(native.constData(), ::geteuid(), gid_t(-1)); // so the temporary folder can go
    }

    // With nothing answering, "status" shows only a plain file of this user's,
    // read from the folder it checked; another file at its name is left out.
    void statusShowsOnlyTheUsersOwnFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("shown");
        QTest::newRow("the user's file") << QString() << true;
        QTest::newRow("a link to another file") << u"link"_s << false;
        QTest::newRow("another user's file") << u"owner"_s << false;
        QTest::newRow("a pipe") << u"pipe"_s << false;
    }

    void statusShowsOnlyTheUsersOwnFile()
    {
        QFETCH(QString, change);
        QFETCH(bool, shown);
        if (change == u"owner"_s && ::geteuid() != 0)
            QSKIP("only root can make another user's files");
        qputenv("XDG_DATA_HOME", m_home->filePath(u"data"_s).toUtf8());
        const QString folder = m_home->filePath(u"data/Zib"_s);
        QVERIFY(StatusFile::makePrivateFolder(folder));
        const QString path = folder + u"/status.json"_s, elsewhere = m_home->filePath(u"theirs.json"_s);
        StatusFile::Status known;
        known.version = u"6.6.6"_s;
        QVERIFY(StatusFile::write(known, change == u"link"_s ? std::optional(elsewhere) : StatusFile::appURL()));
        const QByteArray native = QFile::encodeName(path);
        if (change == u"link"_s)
            QVERIFY(QFile::link(elsewhere, path));
        if (change == u"owner"_s)
            QCOMPARE(::chown(native.constData(), 65534, gid_t(-1)), 0);
        if (change == u"pipe"_s)
            QVERIFY(QFile::remove(path) && ::mkfifo(native.constData(), 0600) == 0);

        const QJsonObject reply = AgentClient::send({{u"command"_s, u"status"_s}}, folder + u"/agent.sock"_s, false);
        QCOMPARE(reply.value(u"ok"_s), QJsonValue(true));
        QCOMPARE(reply.value(u"lastKnown"_s).toObject().value(u"version"_s),
                 shown ? QJsonValue(u"6.6.6"_s) : QJsonValue(QJsonValue::Undefined));
    }

    // The tool starts only a program no other user could have put or changed.
    void launchesOnlyAProgramKeptFromOthers_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("needsRoot");
        QTest::addColumn<QString>("launches"); // "bundle", "self" or "refused"
        QTest::newRow("nothing installed") << u"none"_s << false << u"self"_s;
        QTest::newRow("the user's bundle") << QString() << false << u"bundle"_s;
        QTest::newRow("a program that can't run") << u"not executable"_s << false << u"self"_s;
        QTest::newRow("another user's program") << u"program owner"_s << true << u"refused"_s;
        QTest::newRow("another user's bundle") << u"bundle owner"_s << true << u"refused"_s;
        QTest::newRow("a program others may write to") << u"program mode"_s << false << u"refused"_s;
        QTest::newRow("a bundle folder others may write to") << u"folder mode"_s << false << u"refused"_s;
        QTest::newRow("Applications a link into a shared folder") << u"shared link"_s << false << u"refused"_s;
        QTest::newRow("Applications another user's link") << u"link owner"_s << true << u"refused"_s;
        QTest::newRow("Applications a link to a link in another user's folder")
            << u"link through theirs"_s << true << u"refused"_s;
    }

    void launchesOnlyAProgramKeptFromOthers()
    {
        QFETCH(QString, change);
        QFETCH(bool, needsRoot);
        QFETCH(QString, launches);
        if (needsRoot && ::geteuid() != 0)
            QSKIP("only root can make another user's files");
        // In folders no one else may write to (unlike the temporary folder), wherever the checkout is.
        QTemporaryDir root(keptFolder() + u"/launch-XXXXXX"_s);
        QVERIFY(root.isValid());
        const QString home = root.path() + u"/home"_s;
        QString applications = home + u"/Applications"_s;
        const auto native = [](const QString &path) { return QFile::encodeName(path); };
        std::unique_ptr<QTemporaryDir> shared;
        if (change == u"link through theirs"_s) {
            // Ours, through a link of theirs: each hop is ours to check, not only where it ends.
            QVERIFY(QDir().mkpath(root.path() + u"/theirs"_s) && QDir().mkpath(home));
            ::chmod(native(root.path() + u"/theirs"_s).constData(), 0755);
            QCOMPARE(::chown(native(root.path() + u"/theirs"_s).constData(), 65534, gid_t(-1)), 0);
            QVERIFY(QFile::link(root.path() + u"/kept"_s, root.path() + u"/theirs/hop"_s));
            QVERIFY(QFile::link(root.path() + u"/theirs/hop"_s, applications));
            applications = root.path() + u"/kept"_s;
        }
        if (change == u"shared link"_s || change == u"link owner"_s) {
            shared = std::make_unique<QTemporaryDir>(change == u"shared link"_s
                                                         ? QDir::tempPath() + u"/shared-XXXXXX"_s
                                                         : root.path() + u"/kept-XXXXXX"_s);
            QVERIFY(QDir().mkpath(home));
            QVERIFY(QFile::link(shared->path(), applications));
            applications = shared->path();
        }
        const QString bundle = applications + u"/Zib.app"_s;
        const QString program = bundle + u"/Contents/MacOS/zib"_s;
        if (change != u"none"_s) {
            QVERIFY(QDir().mkpath(QFileInfo(program).path()));
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
        }
        for (const QString &path : {root.path(), home, applications, bundle, bundle + u"/Contents"_s,
                                    QFileInfo(program).path()})
            ::chmod(native(path).constData(), 0755);
        ::chmod(native(program).constData(), change == u"not executable"_s ? 0644 : 0755);
        if (change == u"program owner"_s)
            QCOMPARE(::chown(native(program).constData(), 65534, gid_t(-1)), 0);
        if (change == u"bundle owner"_s)
            QCOMPARE(::chown(native(bundle).constData(), 65534, gid_t(-1)), 0);
        if (change == u"program mode"_s)
            QCOMPARE(::chmod(native(program).constData(), 0757), 0);
        if (change == u"folder mode"_s)
            QCOMPARE(::chmod(native(bundle + u"/Contents"_s).constData(), 0775), 0);
        if (change == u"link owner"_s)
            QCOMPARE(::lchown(native(home + u"/Applications"_s).constData(), 65534, gid_t(-1)), 0);

        const AgentClient::Launchable found =
            AgentClient::launchable({root.path() + u"/system"_s, home + u"/Applications"_s});
        if (launches == u"refused"_s) {
            QCOMPARE(found.path, QString());
            QCOMPARE(found.refusal, u"zib won't start "_s + home + u"/Applications/Zib.app/Contents/MacOS/zib"_s +
                                        u": it must be yours or the system's, and no one else may write to it or "
                                        u"to a folder on the way to it."_s);
        } else {
            QCOMPARE(found.refusal, QString());
            QCOMPARE(found.path, launches == u"bundle"_s ? home + u"/Applications/Zib.app/Contents/MacOS/zib"_s
                                                         : QFileInfo(u"/proc/self/exe"_s).canonicalFilePath());
        }
    }

    // What the tool runs is the file it checked, not whatever its path names
    // by then: a program put in its place after the check never runs.
    void theProgramCheckedIsTheOneRun()
    {
        QTemporaryDir root(keptFolder() + u"/checked-XXXXXX"_s);
        QVERIFY(root.isValid());
        const QString program = root.path() + u"/Zib.app/Contents/MacOS/zib"_s;
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        QVERIFY(QFile::copy(QStringLiteral(LAUNCH_PROBE), program));
        QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        const QString log = root.path() + u"/started"_s;
        qputenv("ZIB_LAUNCH_LOG", QFile::encodeName(log));
        const AgentClient::Started started = AgentClient::launchApp({root.path()}, [&] {
            // Moved aside, and another copy takes its name.
            QVERIFY(QFile::rename(program, program + u".checked"_s));
            QVERIFY(QFile::copy(QStringLiteral(LAUNCH_PROBE), program));
            QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        });
        qunsetenv("ZIB_LAUNCH_LOG");
        QVERIFY2(started, qPrintable(started.why));
        QFile file(log);
        QVERIFY(QTest::qWaitFor([&] { return file.exists() && file.size() > 0; }, 20000));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QFile::encodeName(program) + ".checked\n");
    }

    // A program that cannot run is named with the reason, not taken for Zib not running.
    void saysWhyZibCouldNotBeStarted()
    {
        QTemporaryDir root(keptFolder() + u"/script-XXXXXX"_s);
        QVERIFY(root.isValid());
        const QString program = root.path() + u"/Zib.app/Contents/MacOS/zib"_s;
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        const AgentClient::Started started = AgentClient::launchApp({root.path()});
        QVERIFY(!started);
        const QString why = u"Zib couldn't be started: "_s + program + u" is a script, not a program."_s;
        QCOMPARE(started.why, why);
        // And so the tool answers.
        const AgentClient::Launcher launcher{[&] { return AgentClient::launchApp({root.path()}); },
                                             [](std::chrono::milliseconds) {}, 5ms, {}};
        const QJsonObject reply = AgentClient::send({{u"command"_s, u"open"_s}, {u"arg"_s, u"settings"_s}},
                                                    m_home->path() + u"/nobody.sock"_s, true, launcher);
        QCOMPARE(reply, (QJsonObject{{u"ok"_s, false}, {u"error"_s, why}}));
    }

    // The program the tool starts refuses a module it must not load, and the
    // tool says so with the program's reason, not that Zib never answered.
    void saysWhyTheProgramRefusedToStart_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("starts");
        QTest::newRow("the user's module") << u"kept"_s << true;
        QTest::newRow("a pipe at the module's name") << u"pipe"_s << false;
        QTest::newRow("a module others may write to") << u"mode"_s << false;
        QTest::newRow("another user's module") << u"owner"_s << false;
    }

    void saysWhyTheProgramRefusedToStart()
    {
        QFETCH(QString, module);
        QFETCH(bool, starts);
        if (module == u"owner"_s && ::geteuid() != 0)
            QSKIP("only root can make another user's files");
        QTemporaryDir root(keptFolder() + u"/refused-XXXXXX"_s);
        QVERIFY(root.isValid());
        const QString folder = root.path() + u"/Zib.app/Contents/MacOS"_s;
        const QString moduleFile = folder + u"/"_s + QStringLiteral(APP_MODULE_NAME);
        const QByteArray native = QFile::encodeName(moduleFile);
        QVERIFY(QDir().mkpath(folder));
        for (QString path = folder; path.startsWith(root.path()); path = QFileInfo(path).path())
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        // The real program, beside a module that only says it was loaded.
        QVERIFY(QFile::copy(QStringLiteral(ZIB_PROGRAM), folder + u"/zib"_s));
        QCOMPARE(::chmod(QFile::encodeName(folder + u"/zib"_s).constData(), 0755), 0);
        if (module == u"pipe"_s) {
            QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        } else {
            QVERIFY(QFile::copy(QStringLiteral(FAKE_MODULE), moduleFile));
            QCOMPARE(::chmod(native.constData(), module == u"mode"_s ? 0666 : 0644), 0);
            if (module == u"owner"_s)
                QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        }

        const AgentClient::Started started = AgentClient::launchApp({root.path()});
        const QString why = starts ? QString()
                                   : u"Zib couldn't be started: "_s + moduleFile +
                                         u": cannot open shared object file: it must be yours or the system's, in "
                                         u"a folder that is too, and no one else may write to either. Install Zib "
                                         u"again."_s;
        QCOMPARE(started.why, why);
        QCOMPARE(started.started, starts);
        // And so the tool answers.
        const AgentClient::Launcher launcher{[&] { return AgentClient::launchApp({root.path()}); },
                                             [](std::chrono::milliseconds) {}, 5ms, {}};
        const QJsonObject reply = AgentClient::send({{u"command"_s, u"open"_s}, {u"arg"_s, u"settings"_s}},
                                                    m_home->path() + u"/nobody.sock"_s, true, launcher);
        QCOMPARE(reply.value(u"error"_s).toString(),
                 starts ? u"Zib opened but didn't answer. Sign in to Zib, then try again."_s : why);
    }

    // Run as root, the tool says why it won't start another user's program, starts nothing and fails.
    void theToolRefusesAnotherUsersProgram()
    {
        if (::geteuid() != 0)
            QSKIP("only root can make another user's files");
        const QString program = m_home->path() + u"/Applications/Zib.app/Contents/MacOS/zib"_s;
        const QString marker = m_home->path() + u"/started"_s;
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
        file.close();
        const QByteArray native = QFile::encodeName(program);
        QCOMPARE(::chmod(native.constData(), 0755), 0);
        QCOMPARE(::chown(native.constData(), 65534, gid_t(-1)), 0);

        const Run run = tool({u"open"_s, u"settings"_s});
        QCOMPARE(run.exit, 1);
        const QString error = QJsonDocument::fromJson(run.out.toUtf8()).object().value(u"error"_s).toString();
        QVERIFY2(error.startsWith(u"zib won't start "_s + program + u": "_s), qPrintable(run.out));
        QVERIFY(!QFile::exists(marker));
    }

    // The file the tool checked is the file it runs: while another user
    // flips a link on the way between the user's program and their own, the
    // tool starts the user's or nothing, never theirs.
    void aLinkFlippedByAnotherUserNeverStartsTheirProgram()
    {
        if (::geteuid() != 0)
            QSKIP("only root can make another user's files");
        QTemporaryDir root(keptFolder() + u"/race-XXXXXX"_s);
        QVERIFY(root.isValid());
        const QString theirs = root.path() + u"/theirs"_s;
        const auto install = [](const QString &applications) {
            const QString program = applications + u"/Zib.app/Contents/MacOS/zib"_s;
            return QDir().mkpath(QFileInfo(program).path()) && QFile::copy(QStringLiteral(LAUNCH_PROBE), program) &&
                   ::chmod(QFile::encodeName(program).constData(), 0755) == 0;
        };
        QVERIFY(install(root.path() + u"/ours"_s) && install(theirs + u"/evil"_s));
        QVERIFY(QDir().mkpath(root.path() + u"/home"_s));
        QVERIFY(QFile::link(root.path() + u"/ours"_s, theirs + u"/hop"_s));
        QVERIFY(QFile::link(theirs + u"/hop"_s, root.path() + u"/home/Applications"_s));
        QVERIFY(QFile::link(root.path() + u"/ours"_s, root.path() + u"/home/Kept"_s));
        QDirIterator all(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                         QDirIterator::Subdirectories);
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        while (all.hasNext()) {
            const QString path = all.next();
            ::chmod(QFile::encodeName(path).constData(), 0755); // a link's target, whichever it is
            if (path.startsWith(theirs))
                QCOMPARE(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
        const QString log = root.path() + u"/started"_s;
        qputenv("ZIB_LAUNCH_LOG", QFile::encodeName(log));
        const auto started = [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n').size() - 1 : 0;
        };

        // Through the user's own links it starts the user's program, from the file it checked.
        QVERIFY(AgentClient::launchApp({root.path() + u"/home/Kept"_s}));
        QVERIFY(QTest::qWaitFor([&] { return started() == 1; }, 20000));

        // The other user flips their link back and forth, as fast as they can.
        const pid_t flipper = ::fork();
        if (flipper == 0) {
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(10);
            const QByteArray hop = QFile::encodeName(theirs + u"/hop"_s), next = hop + ".next";
            const QByteArray targets[] = {QFile::encodeName(root.path() + u"/ours"_s),
                                          QFile::encodeName(theirs + u"/evil"_s)};
            for (unsigned i = 0;; ++i) {
                ::unlink(next.constData());
                if (::symlink(targets[i % 2].constData(), next.constData()) == 0)
                    ::rename(next.constData(), hop.constData());
            }
        }
        QVERIFY(flipper > 0);
        int launched = 0;
        for (int run = 0; run < 60; ++run)
            launched += AgentClient::launchApp({root.path() + u"/home/Applications"_s}) ? 1 : 0;
        ::kill(flipper, SIGKILL);
        ::waitpid(flipper, nullptr, 0);
        qunsetenv("ZIB_LAUNCH_LOG");
        QVERIFY(QTest::qWaitFor([&] { return started() == 1 + launched; }, 20000));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray runs = file.readAll();
        QVERIFY2(!runs.contains("/theirs/"), runs.constData());
        QCOMPARE(launched, 0); // a hop through their folder is refused
    }

    void pathTooLongCountsAsNotRunning()
    {
        const QString longPath = m_home->path() + u'/' + QString(110, u'a');
        QVERIFY(!AgentClient::exchange({{u"command"_s, u"status"_s}}, longPath));
    }

    // ---- MCP messages ----

    void mcpAnswers_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("reply"); // empty: no answer at all
        const auto pong = [](const char *id) {
            return QByteArray("{\"id\":") + id + ",\"jsonrpc\":\"2.0\",\"result\":{}}";
        };
        const auto error = [](const char *id, int code, const char *message) {
            return QByteArray("{\"error\":{\"code\":") + QByteArray::number(code) + ",\"message\":\"" + message +
                   "\"},\"id\":" + id + ",\"jsonrpc\":\"2.0\"}";
        };
        const QByteArray badId = error("null", -32600, "Invalid request: an id is a string, a number or null.");
        QTest::newRow("past 2^53") << QByteArray("{\"id\":9007199254740993,\"method\":\"ping\"}")
                                   << pong("9007199254740993");
        QTest::newRow("past 64 bits") << QByteArray("{\"id\":12345678901234567890,\"method\":\"ping\"}")
                                      << pong("12345678901234567890");
        QTest::newRow("out of range") << QByteArray("{\"id\":1e400,\"method\":\"ping\"}") << pong("1e400");
        QTest::newRow("as written") << QByteArray("{\"id\":-0.50E+2,\"method\":\"ping\"}") << pong("-0.50E+2");
        QTest::newRow("lone surrogate") << QByteArray("{\"id\":\"\\ud800\",\"method\":\"ping\"}")
                                        << pong("\"\\ud800\"");
        QTest::newRow("slash as sent") << QByteArray("{\"id\":\"a/b\",\"method\":\"ping\"}") << pong("\"a/b\"");
        QTest::newRow("null") << QByteArray("{\"id\":null,\"method\":\"ping\"}") << pong("null");
        QTest::newRow("spaces around") << QByteArray(" { \"method\" : \"ping\" , \"id\" : 7 } ") << pong("7");
        QTest::newRow("key with an escape") << QByteArray("{\"\\u0069d\":8,\"method\":\"ping\"}") << pong("8");
        QTest::newRow("the last of two") << QByteArray("{\"id\":1,\"method\":\"ping\",\"id\":\"x\"}")
                                         << pong("\"x\"");
        QTest::newRow("after a text with brackets")
            << QByteArray("{\"method\":\"ping\",\"x\":\"}\\\"{[\",\"id\":9}") << pong("9");
        QTest::newRow("unknown method") << QByteArray("{\"id\":9007199254740993,\"method\":\"resources/list\"}")
                                        << error("9007199254740993", -32601, "Unknown method resources\\/list");
        QTest::newRow("a long unknown method")
            << QByteArray("{\"id\":1,\"method\":\"" + QByteArray(40, 'm') + QByteArray(100000, 'n') + "\"}")
            << error("1", -32601, ("Unknown method " + QByteArray(40, 'm') + "\xE2\x80\xA6").constData());
        QTest::newRow("array id") << QByteArray("{\"id\":[1],\"method\":\"ping\"}") << badId;
        QTest::newRow("object id") << QByteArray("{\"id\":{\"a\":1},\"method\":\"ping\"}") << badId;
        QTest::newRow("boolean id") << QByteArray("{\"id\":true,\"method\":\"ping\"}") << badId;
        QTest::newRow("method not a text") << QByteArray("{\"id\":3,\"method\":5}")
                                           << error("3", -32600, "Invalid request: the method must be a text.");
        QTest::newRow("a number the reader refuses elsewhere")
            << QByteArray("{\"id\":4,\"method\":\"ping\",\"params\":{\"n\":1e400}}")
            << error("4", -32700, "Parse error: Zib couldn't read that message.");
        QTest::newRow("notification") << QByteArray("{\"method\":\"ping\"}") << QByteArray();
        QTest::newRow("only a nested id") << QByteArray("{\"method\":\"ping\",\"params\":{\"id\":5}}")
                                          << QByteArray();
        QTest::newRow("an answer, not a request") << QByteArray("{\"id\":6,\"result\":{}}") << QByteArray();
        QTest::newRow("leading zero") << QByteArray("{\"id\":01,\"method\":\"ping\"}") << QByteArray();
        QTest::newRow("bad escape") << QByteArray("{\"id\":\"\\x\",\"method\":\"ping\"}") << QByteArray();
        QTest::newRow("short escape") << QByteArray("{\"id\":\"\\u12\",\"method\":\"ping\"}") << QByteArray();
        QTest::newRow("raw line feed in the id") << QByteArray("{\"id\":\"a\nb\",\"method\":\"ping\"}")
                                                 << QByteArray();
        const QByteArray unreadable = error("null", -32700, "Parse error: Zib couldn't read that message.");
        QTest::newRow("not UTF-8 in the id") << QByteArray("{\"id\":\"\xff\",\"method\":\"ping\"}") << unreadable;
        QTest::newRow("not UTF-8 in the id, then a good one")
            << QByteArray("{\"id\":\"\xff\",\"method\":\"ping\",\"id\":3}") << pong("3");
        QTest::newRow("not UTF-8 in the last id")
            << QByteArray("{\"id\":3,\"method\":\"ping\",\"id\":\"a\xc3\"}") << unreadable;
        QTest::newRow("broken inside an array id") << QByteArray("{\"id\":[1,],\"method\":\"ping\"}") << unreadable;
        QTest::newRow("array id, unreadable")
            << QByteArray("{\"id\":[1],\"method\":\"ping\",\"params\":{\"n\":1e400}}") << unreadable;
        QTest::newRow("object id, unreadable")
            << QByteArray("{\"id\":{\"a\":1},\"method\":\"ping\",\"params\":{\"n\":1e400}}") << unreadable;
        QTest::newRow("boolean id, unreadable")
            << QByteArray("{\"id\":false,\"method\":\"ping\",\"params\":{\"n\":1e400}}") << unreadable;
        QTest::newRow("an answer the reader refuses") << QByteArray("{\"id\":6,\"result\":{\"n\":1e400}}")
                                                      << QByteArray();
        QTest::newRow("an error answer the reader refuses")
            << QByteArray("{\"error\":{\"code\":1e400},\"id\":6}") << QByteArray();
        QTest::newRow("a notification the reader refuses")
            << QByteArray("{\"method\":\"ping\",\"params\":{\"n\":1e400}}") << QByteArray();
        QTest::newRow("byte-order mark first") << QByteArray("\xEF\xBB\xBF{\"id\":1,\"method\":\"ping\"}") << pong("1");
        QTest::newRow("method key with an escape") << QByteArray("{\"\\u006dethod\":\"ping\",\"id\":2}") << pong("2");
        QTest::newRow("text after the object") << QByteArray("{\"id\":1,\"method\":\"ping\"} x") << QByteArray();
        QTest::newRow("an array") << QByteArray("[{\"id\":1,\"method\":\"ping\"}]") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{oops") << QByteArray();
    }

    void mcpAnswers()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, reply);
        const AgentMCP::Call call = [](const AgentRequest &, bool) { return QJsonObject{{u"ok"_s, true}}; };
        QCOMPARE(AgentMCP::handle(line, call).value_or(QByteArray()), reply);
    }

    void mcpLongLines_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        const QByteArray ping = "{\"id\":1,\"method\":\"ping\"}";
        const QByteArray pong = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
        const QByteArray next = "{\"id\":2,\"method\":\"ping\"}\n";
        const QByteArray nextPong = "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
        const QByteArray tooLong; // dropped unanswered, like any malformed line
        const auto padded = [&](qsizetype size) { return ping + QByteArray(size - ping.size(), ' '); };
        QTest::newRow("at the cap") << padded(cap) + "\n" + next << pong + nextPong;
        QTest::newRow("a byte over") << padded(cap + 1) + "\n" + next << tooLong + nextPong;
        QTest::newRow("megabytes over, in many reads") << padded(4 << 20) + "\n" + next << tooLong + nextPong;
        QTest::newRow("over, unended") << padded(cap * 3) << tooLong;
        QTest::newRow("at the cap, unended") << padded(cap) << pong;
        QTest::newRow("lines sharing reads") << ping + "\n" + next + next << pong + nextPong + nextPong;
    }

    // Through a real pipe, with a writer that blocks while the server reads.
    void mcpLongLines()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        std::thread writer([fd = ends[1], input] {
            for (qsizetype at = 0; at < input.size();) {
                const ssize_t n = ::write(fd, input.constData() + at, size_t(input.size() - at));
                if (n <= 0)
                    break;
                at += n;
            }
            ::close(fd);
        });
        char *written = nullptr;
        size_t size = 0;
        std::FILE *out = ::open_memstream(&written, &size);
        const AgentMCP::Call call = [](const AgentRequest &, bool) { return QJsonObject{{u"ok"_s, true}}; };
        AgentMCP::serveLines(ends[0], out, call, cap);
        writer.join();
        ::close(ends[0]);
        std::fclose(out);
        const QByteArray got(written, qsizetype(size));
        std::free(written);
        QCOMPARE(got, output);
    }

    // ---- As processes ----

    void mcpServesPastAnOverlongLine()
    {
        const QByteArray input = QByteArray(AgentMCP::maxLineBytes + 1, 'a') + "\n{\"id\":1,\"method\":\"ping\"}\n";
        const Run run = tool({u"mcp"_s}, input);
        QCOMPARE(run.out, u"{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"_s);
        QCOMPARE(run.exit, 0);
    }

    void statusWithTheApplicationDownAnswersLastKnown()
    {
        StatusFile::Status known;
        known.version = u"1.4.2"_s;
        known.signedIn = true;
        qputenv("XDG_DATA_HOME", m_home->filePath(u".local/share"_s).toUtf8());
        QVERIFY(StatusFile::write(known, StatusFile::appURL()));
        qunsetenv("XDG_DATA_HOME");
        const QJsonObject lastKnown = QJsonDocument::fromJson([&] {
                                          QFile f(m_home->filePath(u".local/share/Zib/status.json"_s));
                                          return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                                      }())
                                          .object();
        QVERIFY(!lastKnown.isEmpty());

        const Run run = tool({u"status"_s});
        QCOMPARE(run.exit, 0);
        QCOMPARE(run.out,
                 AgentJSON::pretty({{u"ok"_s, true}, {u"running"_s, false}, {u"lastKnown"_s, lastKnown}}) + u'\n');
        QCOMPARE(run.err, QString());
        QVERIFY(!QFile::exists(launchedPidFile())); // nothing was started
    }

    void againstTheRunningApplication_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString needsYes =
            u"{\n  \"hint\" : \"Add --yes to really do it.\",\n  \"needsYes\" : true,\n  \"ok\" : false,\n  \"wouldDo\" : \"%1\"\n}\n"_s;
        QTest::newRow("sign-out") << QStringList{u"sign-out"_s} << 3
                                  << needsYes.arg(u"Sign out of Zib on this Mac and clear what it kept."_s)
                                  << QString();
        QTest::newRow("update") << QStringList{u"update"_s} << 3 << needsYes.arg(u"Install Zib 9.9.9 and reopen Zib."_s)
                                << QString();
        QTest::newRow("open Dashboard") << QStringList{u"open"_s, u"Dashboard"_s} << 2 << QString()
                                        << u"Say which page: zib open bring-back|dashboard|agent|settings|combos\n"_s;
        QTest::newRow("version") << QStringList{u"version"_s} << 0 << Config::appVersion() + u'\n' << QString();
        QTest::newRow("help and more") << QStringList{u"help"_s, u"me"_s} << 0 << golden(HELP_GOLDEN) + u'\n'
                                       << QString();
    }

    void againstTheRunningApplication()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QVERIFY(startApp());
        const Run run = tool(arguments);
        QCOMPARE(run.out, out);
        QCOMPARE(run.err, err);
        QCOMPARE(run.exit, exit);
    }

    void statusOfTheRunningApplication()
    {
        QVERIFY(startApp());
        const Run run = tool({u"status"_s});
        QCOMPARE(run.exit, 0);
        const QJsonObject reply = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(reply.value(u"running"_s), QJsonValue(true));
        QCOMPARE(reply.value(u"status"_s).toObject().value(u"signedIn"_s), QJsonValue(true));
        QCOMPARE(reply.value(u"status"_s).toObject().value(u"updateAvailable"_s), QJsonValue(u"9.9.9"_s));
    }

    void openStartsTheApplicationInTheBackground()
    {
        const Run run = tool({u"open"_s, u"settings"_s});
        QCOMPARE(run.out, u"{\n  \"ok\" : true,\n  \"opened\" : \"settings\"\n}\n"_s);
        QCOMPARE(run.exit, 0);
        QVERIFY(QFile::exists(launchedPidFile()));
    }

    void mcpTranscript()
    {
        QVERIFY(startApp());
        const Run run = tool({u"mcp"_s}, golden(MCP_INPUT).toUtf8());
        QCOMPARE(run.err, QString());
        const QStringList got = run.out.split(u'\n');
        const QStringList expected = golden(MCP_OUTPUT).split(u'\n');
        for (qsizetype i = 0; i < std::min(got.size(), expected.size()); ++i)
            QCOMPARE(got.at(i), expected.at(i));
        QCOMPARE(got.size(), expected.size());
        QCOMPARE(run.exit, 0);
    }
};

QTEST_GUILESS_MAIN(TestAgentCli)
#include "test_agent_cli.moc"
