// The script runner, its private folder, the send and probe scripts, and the
// Messages stand-in that plays Messages on Linux.

#include "messages/AppleTime.h"
#include "messages/Permissions.h"
#include "messages/Script.h"
#include "messages/ScriptTexts.h"
#include "messages/Sqlite.h"
#include "sending_support.h"
#include "support/ChatDbFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using Probe = Permissions::ProbeResult;
Q_DECLARE_METATYPE(Script::Result)
Q_DECLARE_METATYPE(Probe)

namespace {

// A text that a shell would tear apart or run, and that must arrive whole.
const QString kAwkward =
    QStringLiteral("He said \"don't\"; then $(rm -rf ~) `id` & a\nnew line: Grüße, 日本, 👋🏽 \\ %s");

QStringList scriptFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

// Whether the process still runs: gone, or a zombie waiting for its parent, is not.
bool running(const QByteArray &pid)
{
    QFile stat(QStringLiteral("/proc/") + QString::fromLatin1(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')'); // the name in parentheses may hold anything
    return end >= 0 && line.size() > end + 2 && line[end + 2] != 'Z' && line[end + 2] != 'X';
}

} // namespace

class SendingScriptTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_setup = std::make_unique<StandinSetup>();
        Script::setInterpreter(QStringLiteral("/bin/sh")); // the shell reads the script file, never the arguments
    }
    void cleanup() { m_setup.reset(); }

    void results_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<Script::Result>("expected");
        QTest::newRow("output trimmed") << QStringLiteral("printf '  sent \\n\\n'")
                                        << Script::Result{true, u"sent"_s, u""_s};
        QTest::newRow("failure with its error") << QStringLiteral("echo partial; echo ' boom (-1743) ' >&2; exit 1")
                                                << Script::Result{false, u"partial"_s, u"boom (-1743)"_s};
        QTest::newRow("invalid UTF-8 reads as empty")
            << QStringLiteral("printf 'ab\\377'; printf 'ok\\n' >&2") << Script::Result{true, u""_s, u"ok"_s};
        QTest::newRow("UTF-8 kept") << QStringLiteral("printf 'Gr\\303\\274\\303\\237e'")
                                    << Script::Result{true, QStringLiteral("Grüße"), u""_s};
    }
    void results()
    {
        QFETCH(QString, source);
        QFETCH(Script::Result, expected);
        QCOMPARE(Script::run(source, {}, 10), expected);
        QVERIFY(scriptFiles(m_setup->scriptsDir()).isEmpty());
    }

    void argumentsArriveAsArgvOnly()
    {
        const QStringList args{kAwkward, QString(), QStringLiteral("  spaced  "), QStringLiteral("*")};
        const Script::Result r =
            Script::run(QStringLiteral("for a in \"$@\"; do printf '%s\\0' \"$a\"; done"), args, 10);
        QVERIFY2(r.ok, qPrintable(r.error));
        QStringList got = r.output.split(QChar(0));
        QCOMPARE(got.takeLast(), QString());
        QCOMPARE(got, args);
    }

    void largeOutputDoesNotStall()
    {
        // Far more than a pipe holds, on both pipes at once.
        const Script::Result r = Script::run(
            QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' a & head -c 3000000 /dev/zero | tr '\\0' b >&2; wait"),
            {}, 20);
        QVERIFY(r.ok);
        QCOMPARE(r.output.size(), 3000000);
        QCOMPARE(r.error.size(), 3000000);
    }

    // The pid file names the interpreter ($$), which must be reaped, or a
    // program it started ($!), which must be gone (its new parent reaps it).
    void timeOutEndsAndReapsTheProcess_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("stops when asked") << QStringLiteral("echo $$ > \"$1\"; exec sleep 30");
        QTest::newRow("ignores the request to stop") << QStringLiteral("trap '' TERM; echo $$ > \"$1\"; exec sleep 30");
        QTest::newRow("program it started") << QStringLiteral("sleep 30 & echo $! > \"$1\"; wait");
        QTest::newRow("program it started ignores the request to stop")
            << QStringLiteral("(trap '' TERM; exec sleep 30) & echo $! > \"$1\"; wait");
    }
    void timeOutEndsAndReapsTheProcess()
    {
        QFETCH(QString, source);
        const QString pidFile = m_setup->path(QStringLiteral("pid"));
        QFile::remove(pidFile);
        // On a busy machine the time-out may come before the script wrote its
        // pid: then it is run again with a longer one.
        for (double limit = 0.25; !QFileInfo::exists(pidFile) && limit <= 16; limit *= 2) {
            const Script::Result r = Script::run(source, {pidFile}, limit);
            QCOMPARE(r, (Script::Result{false, u""_s, u"timed out"_s}));
            QVERIFY(scriptFiles(m_setup->scriptsDir()).isEmpty());
        }

        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pid = file.readAll().trimmed();
        QVERIFY(!pid.isEmpty());
        if (source.contains(u"$$")) {
            // A zombie keeps its /proc entry until reaped.
            QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)), pid.constData());
        } else {
            // Killed with the interpreter; its death may take a moment to show.
            QTRY_VERIFY2(!running(pid), pid.constData());
        }
    }

    void interpreterThatDoesNotStart_data()
    {
        QTest::addColumn<bool>("missing"); // else the shell
        QTest::addColumn<QStringList>("args");
        QTest::newRow("missing") << true << QStringList{};
        QTest::newRow("argument over the system's size limit") << false << QStringList{QString(200'000, u'a')};
    }
    void interpreterThatDoesNotStart()
    {
        QFETCH(bool, missing);
        QFETCH(QStringList, args);
        if (missing)
            Script::setInterpreter(m_setup->path(QStringLiteral("no-such-interpreter")));
        QCOMPARE(Script::run(QStringLiteral("x"), args, 5),
                 (Script::Result{false, u""_s, u"osascript didn't start"_s, true}));
        QVERIFY(scriptFiles(m_setup->scriptsDir()).isEmpty());
    }

    // argv would end the text at the NUL, and a lone surrogate has no UTF-8
    // form: the script would get another text than the one given.
    void argumentsArgvWouldChangeAreRefused_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("NUL") << QStringLiteral("before") + QChar(0) + QStringLiteral("after");
        QTest::newRow("lone high surrogate") << QStringLiteral("a") + QChar(0xD83D);
        QTest::newRow("lone low surrogate") << QChar(0xDE00) + QStringLiteral("b");
        QTest::newRow("pair the wrong way round") << QString(QChar(0xDE00)) + QChar(0xD83D);
    }
    void argumentsArgvWouldChangeAreRefused()
    {
        QFETCH(QString, argument);
        const QString marker = m_setup->path(QStringLiteral("ran"));
        const Script::Result r =
            Script::run(QStringLiteral("touch '%1'").arg(marker), {QStringLiteral("fine"), argument}, 5);
        QCOMPARE(r, (Script::Result{false, u""_s, u"an argument holds a NUL character or a lone surrogate"_s, true}));
        QVERIFY(!QFileInfo::exists(marker));
        QVERIFY(scriptFiles(m_setup->scriptsDir()).isEmpty());
    }

    // Hung scripts hold their threads for up to a minute each: they must not
    // take the threads every other background task waits for.
    void scriptRunsHaveThreadsOfTheirOwn()
    {
        QThreadPool *global = QThreadPool::globalInstance();
        QVERIFY(&Script::pool() != global);
        QSemaphore release;
        for (int i = 0; i < global->maxThreadCount(); ++i)
            global->start([&release] { release.acquire(); });
        auto unblock = qScopeGuard([&] {
            release.release(global->maxThreadCount());
            global->waitForDone();
        });

        QSemaphore done;
        Script::Result result;
        Script::pool().start([&] {
            result = Script::run(QStringLiteral("echo hi"), {}, 5);
            done.release();
        });
        QVERIFY(done.tryAcquire(1, 20'000));
        QCOMPARE(result, (Script::Result{true, u"hi"_s, u""_s}));
    }

    void privateFolder_data()
    {
        QTest::addColumn<QString>("runtime");  // "private", "open" or "none"
        QTest::addColumn<QString>("tmpdir");   // "private", "shared" (like /tmp) or "none"
        QTest::addColumn<QString>("existing"); // what already sits at the cache folder's name
        QTest::addColumn<QString>("expected"); // "runtime", "temporary", "cache" or "none"
        QTest::newRow("runtime folder") << u"private"_s << u"none"_s << u""_s << u"runtime"_s;
        QTest::newRow("runtime folder open to others") << u"open"_s << u"private"_s << u""_s << u"temporary"_s;
        QTest::newRow("temporary folder of our own") << u"none"_s << u"private"_s << u""_s << u"temporary"_s;
        QTest::newRow("shared temporary folder never used") << u"none"_s << u"shared"_s << u""_s << u"cache"_s;
        QTest::newRow("no temporary folder named") << u"none"_s << u"none"_s << u""_s << u"cache"_s;
        QTest::newRow("our own folder, already there") << u"none"_s << u"none"_s << u"ours"_s << u"cache"_s;
        QTest::newRow("folder of another user") << u"none"_s << u"none"_s << u"foreign"_s << u"none"_s;
        QTest::newRow("folder others may write") << u"none"_s << u"none"_s << u"writable"_s << u"none"_s;
        QTest::newRow("link planted in its place") << u"none"_s << u"none"_s << u"link"_s << u"none"_s;
    }
    void privateFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, tmpdir);
        QFETCH(QString, existing);
        QFETCH(QString, expected);

        const QString tmp = m_setup->path(QStringLiteral("tmp"));
        const QString cache = m_setup->path(QStringLiteral("cache"));
        const QByteArray oldTmp = qgetenv("TMPDIR"), oldCache = qgetenv("XDG_CACHE_HOME");
        auto restore = qScopeGuard([&] {
            for (const auto &[name, value] : {std::pair{"TMPDIR", oldTmp}, std::pair{"XDG_CACHE_HOME", oldCache}}) {
                if (value.isNull())
                    qunsetenv(name);
                else
                    qputenv(name, value);
            }
        });
        qputenv("XDG_CACHE_HOME", cache.toUtf8());
        if (tmpdir == QLatin1String("none")) {
            qunsetenv("TMPDIR");
        } else {
            QVERIFY(::mkdir(QFile::encodeName(tmp).constData(), 0700) == 0);
            if (tmpdir == QLatin1String("shared"))
                QVERIFY(::chmod(QFile::encodeName(tmp).constData(), 01777) == 0);
            qputenv("TMPDIR", tmp.toUtf8());
        }
        if (runtime == QLatin1String("open"))
            QVERIFY(::chmod(QFile::encodeName(m_setup->runtimeDir()).constData(), 0777) == 0);
        if (runtime == QLatin1String("none"))
            qunsetenv("XDG_RUNTIME_DIR");

        const QString inCache = cache + QStringLiteral("/zib-scripts");
        if (!existing.isEmpty())
            QVERIFY(QDir().mkpath(cache));
        if (existing == QLatin1String("ours")) {
            QVERIFY(::mkdir(QFile::encodeName(inCache).constData(), 0700) == 0);
        } else if (existing == QLatin1String("foreign")) {
            QVERIFY(::mkdir(QFile::encodeName(inCache).constData(), 0700) == 0);
            if (::chown(QFile::encodeName(inCache).constData(), 65534, 65534) != 0)
                QSKIP("needs to hand a folder to another user");
        } else if (existing == QLatin1String("writable")) {
            QVERIFY(::mkdir(QFile::encodeName(inCache).constData(), 0700) == 0);
            QVERIFY(::chmod(QFile::encodeName(inCache).constData(), 0777) == 0);
        } else if (existing == QLatin1String("link")) {
            const QString elsewhere = m_setup->path(QStringLiteral("elsewhere"));
            QVERIFY(::mkdir(QFile::encodeName(elsewhere).constData(), 0700) == 0);
            QVERIFY(QFile::link(elsewhere, inCache));
        }

        const QString folder = Script::scriptsFolder();
        if (expected == QLatin1String("none")) {
            QCOMPARE(folder, QString());
            QCOMPARE(Script::run(QStringLiteral("echo hi"), {}, 5),
                     (Script::Result{false, u""_s, u"couldn't write the script"_s, true}));
            return;
        }
        const QString parent = expected == QLatin1String("runtime")     ? m_setup->runtimeDir()
                               : expected == QLatin1String("temporary") ? tmp
                                                                        : cache;
        QCOMPARE(folder, parent + QStringLiteral("/zib-scripts"));
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(Script::run(QStringLiteral("echo hi"), {}, 5), (Script::Result{true, u"hi"_s, u""_s}));
        QVERIFY(scriptFiles(folder).isEmpty());
    }

    void probeReading_data()
    {
        QTest::addColumn<Script::Result>("run");
        QTest::addColumn<Probe>("expected");
        const auto allowed = AutomationState::allowed();
        QTest::newRow("accounts") << Script::Result{true, u"2"_s, u""_s} << Probe{allowed, true};
        QTest::newRow("signed sum") << Script::Result{true, u"+1"_s, u""_s} << Probe{allowed, true};
        QTest::newRow("no account") << Script::Result{true, u"0"_s, u""_s} << Probe{allowed, false};
        QTest::newRow("negative") << Script::Result{true, u"-3"_s, u""_s} << Probe{allowed, false};
        QTest::newRow("empty") << Script::Result{true, u""_s, u""_s} << Probe{allowed, false};
        QTest::newRow("not a number") << Script::Result{true, u"2 accounts"_s, u""_s} << Probe{allowed, false};
        QTest::newRow("refused by number")
            << Script::Result{false, u""_s, u"s.applescript: execution error: x (-1743)"_s}
            << Probe{AutomationState::denied(), std::nullopt};
        QTest::newRow("refused by words") << Script::Result{false, u""_s, u"Not authorized to send Apple events"_s}
                                          << Probe{AutomationState::denied(), std::nullopt};
        QTest::newRow("timed out") << Script::Result{false, u""_s, u"timed out"_s}
                                   << Probe{AutomationState::failed(u"timed out"_s), std::nullopt};
        QTest::newRow("other error") << Script::Result{false, u""_s, u"Messages got an error (-600)"_s}
                                     << Probe{AutomationState::failed(u"Messages got an error (-600)"_s), std::nullopt};
    }
    void probeReading()
    {
        QFETCH(Script::Result, run);
        QFETCH(Probe, expected);
        QCOMPARE(Permissions::probeResult(run), expected);
    }

    // The texts Messages is driven with, written out here on their own so that
    // a change to them shows (the stand-in recognises them by the program's
    // own copies, so it would play along with a wrong one).
    void probeScript()
    {
        QString source, args;
        double timeout = 0;
        const auto recorder = [&](const QString &s, const QStringList &a, double t) {
            source = s;
            args = a.join(u'|');
            timeout = t;
            return Script::Result{true, u"1"_s, u""_s};
        };
        QCOMPARE(Permissions::messagesProbe(recorder), (Probe{AutomationState::allowed(), true}));
        QCOMPARE(source, u"tell application \"Messages\"\n"
                         "  return (count of (every account whose enabled is true))\n"
                         "end tell"_s);
        QCOMPARE(args, QString());
        QCOMPARE(timeout, 60.0);
    }

    void sendScriptSteps()
    {
        // Its lines in order, indentation aside.
        const QStringList steps{
            u"on run argv"_s,
            u"set theText to item 1 of argv"_s,
            u"set chatId to item 2 of argv"_s,
            u"set theHandle to item 3 of argv"_s,
            u"set theService to item 4 of argv"_s,
            u"tell application \"Messages\""_s,
            u"set theTarget to missing value"_s,
            u"if chatId is not \"\" then"_s,
            u"try"_s,
            u"set theChat to chat id chatId"_s,
            u"set theChatId to id of theChat"_s,
            u"set theTarget to theChat"_s,
            u"end try"_s,
            u"end if"_s,
            u"if theTarget is missing value then"_s,
            u"if theHandle is \"\" then"_s,
            u"error \"ZIB_BEFORE_SEND no chat and no number to send to\""_s,
            u"end if"_s,
            u"try"_s,
            u"if theService is \"SMS\" then"_s,
            u"set theAccount to first account whose service type is SMS"_s,
            u"else"_s,
            u"set theAccount to first account whose service type is iMessage"_s,
            u"end if"_s,
            u"set theBuddy to participant theHandle of theAccount"_s,
            u"set theBuddyId to id of theBuddy"_s,
            u"set theTarget to theBuddy"_s,
            u"on error errMsg number errNum"_s,
            u"error \"ZIB_BEFORE_SEND \" & errMsg number errNum"_s,
            u"end try"_s,
            u"end if"_s,
            u"try"_s,
            u"send theText to theTarget"_s,
            u"on error errMsg number errNum"_s,
            u"error \"ZIB_AFTER_SEND \" & errMsg number errNum"_s,
            u"end try"_s,
            u"end tell"_s,
            u"return \"sent\""_s,
            u"end run"_s,
        };
        QStringList lines;
        for (const QString &line : QString::fromUtf8(ScriptTexts::send).split(u'\n', Qt::SkipEmptyParts))
            lines << line.trimmed();
        QCOMPARE(lines, steps);
        // The markers the sender reads the script's errors by.
        QCOMPARE(QLatin1String(ScriptTexts::beforeSendMarker), "ZIB_BEFORE_SEND"_L1);
        QCOMPARE(QLatin1String(ScriptTexts::afterSendMarker), "ZIB_AFTER_SEND"_L1);
    }

    void probeThroughStandin_data()
    {
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<Probe>("expected");
        QTest::newRow("two accounts") << QJsonObject{{u"accounts"_s, 2}} << Probe{AutomationState::allowed(), true};
        QTest::newRow("none enabled") << QJsonObject{{u"accounts"_s, 0}} << Probe{AutomationState::allowed(), false};
        QTest::newRow("refused") << QJsonObject{{u"automation"_s, u"denied"_s}}
                                 << Probe{AutomationState::denied(), std::nullopt};
    }
    void probeThroughStandin()
    {
        QFETCH(QJsonObject, settings);
        QFETCH(Probe, expected);
        Script::setInterpreter(StandinSetup::tool());
        m_setup->settings(settings);
        QCOMPARE(Permissions::messagesProbe(), expected);
    }

    // What a new user does on Linux: point the runner at the stand-in, name
    // the database, send a text; the row is there as Messages would write it.
    void standinSendsIntoTheDatabase()
    {
        ChatDbFixture db(m_setup->databasePath(), ChatDbFixture::Shape::Full);
        Script::setInterpreter(StandinSetup::tool());
        m_setup->settings({{u"account"_s, u"E:me@example.com"_s}});

        const qint64 before = appleTime::nanoseconds(QDateTime::currentDateTimeUtc().addSecs(-1));
        const Script::Result r =
            Script::run(QString::fromUtf8(ScriptTexts::send),
                        {kAwkward, QString(), QStringLiteral("+15552010009"), QStringLiteral("SMS")}, 20);
        QCOMPARE(r, (Script::Result{true, u"sent"_s, u""_s}));

        sqlite::Connection c = sqlite::Connection::openReadOnly(m_setup->databasePath());
        sqlite::Statement st =
            c.prepare("SELECT m.text, m.service, m.is_from_me, m.date, COALESCE(m.date_delivered, 0), "
                      "c.guid, c.style, h.id, m.account, length(m.guid) FROM message m "
                      "JOIN chat_message_join j ON j.message_id = m.ROWID JOIN chat c ON c.ROWID = "
                      "j.chat_id JOIN handle h ON h.ROWID = m.handle_id");
        QCOMPARE(st.step(), 100); // SQLITE_ROW
        QCOMPARE(st.text(0), kAwkward);
        QCOMPARE(st.text(1), QStringLiteral("SMS"));
        QCOMPARE(st.int64(2), 1);
        QVERIFY(st.int64(3) >= before && st.int64(3) < before + 60'000'000'000);
        QCOMPARE(st.int64(4), 0);
        QCOMPARE(st.text(5), QStringLiteral("SMS;-;+15552010009"));
        QCOMPARE(st.int64(6), 45);
        QCOMPARE(st.text(7), QStringLiteral("+15552010009"));
        QCOMPARE(st.text(8), QStringLiteral("E:me@example.com"));
        QCOMPARE(st.int64(9), 36);
        QCOMPARE(st.step(), 101); // SQLITE_DONE: one row, one join

        // A second send reuses the chat and handle; then both are marked delivered.
        QVERIFY(Script::run(
                    QString::fromUtf8(ScriptTexts::send),
                    {QStringLiteral("again"), QStringLiteral("SMS;-;+15552010009"), QString(), QStringLiteral("SMS")},
                    20)
                    .ok);
        QProcess deliver;
        deliver.start(StandinSetup::tool(), {QStringLiteral("--deliver")});
        QVERIFY(deliver.waitForFinished(10000));
        QCOMPARE(deliver.exitCode(), 0);
        sqlite::Statement counts = c.prepare("SELECT (SELECT COUNT(*) FROM chat), (SELECT COUNT(*) FROM handle), "
                                             "(SELECT COUNT(*) FROM message WHERE date_delivered > 0), "
                                             "(SELECT COUNT(*) FROM chat_message_join)");
        QCOMPARE(counts.step(), 100);
        QCOMPARE(counts.int64(0), 1);
        QCOMPARE(counts.int64(1), 1);
        QCOMPARE(counts.int64(2), 2);
        QCOMPARE(counts.int64(3), 2);
    }

    void standinRefusesOtherScripts()
    {
        Script::setInterpreter(StandinSetup::tool());
        m_setup->settings({});
        const Script::Result r = Script::run(QStringLiteral("do shell script \"id\""), {}, 10);
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains(QLatin1String("execution error")));
    }

private:
    std::unique_ptr<StandinSetup> m_setup;
};

QTEST_GUILESS_MAIN(SendingScriptTest)
#include "sending_script.moc"
