// The self-test's runner and steps but the bridge: the folder rule, the run
// (lines, counts, status file, exit codes, watchdog), sign-in against the
// loopback back end, permissions, the sample Messages database, the queued
// send, the update install and the socket step.

#include "diagnostics/SampleMessages.h"
#include "diagnostics/SelfTest.h"
#include "support/PlatformFakes.h"

#include "account/Config.h"
#include "app/UpdaterInstaller.h"
#include "base/Clock.h"
#include "messages/MessagesDB.h"
#include "platform/AutomationPermission.h"
#include "platform/Bundle.h"
#include "platform/ContactStore.h"
#include "platform/Defaults.h"
#include "platform/SecretStore.h"
#include "support/Await.h"
#include "support/ChatDbFixture.h"
#include "support/TestServer.h"
#include "support/UpdateArchive.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using SelfTest::Result;
using SelfTest::Step;

Q_DECLARE_METATYPE(SelfTest::Result)
Q_DECLARE_METATYPE(std::optional<SelfTest::Result>)
Q_DECLARE_METATYPE(SelfTest::Step)
Q_DECLARE_METATYPE(ScriptedReply)

namespace QTest {
template<>
char *toString(const SelfTest::Step &step)
{
    return qstrdup(qPrintable(step.line()));
}
} // namespace QTest

namespace {

const QString setupLine =
    u"FAIL setup: set ZIB_SELFTEST_DIR to a folder in /tmp. The self-test won't run anywhere else."_s;

QProcessEnvironment environment(const QStringList &assignments)
{
    QProcessEnvironment env;
    for (const QString &a : assignments)
        env.insert(a.section(u'=', 0, 0), a.section(u'=', 1));
    return env;
}

// What a run printed and how it ended; print and exit come from two threads.
struct Recorder
{
    std::mutex mutex;
    QStringList lines;
    std::atomic<int> exits{0};
    std::atomic<int> code{-1};
    std::atomic<int> watchdogs{0};
    QSemaphore watchdogRelease;

    QStringList printed()
    {
        const std::lock_guard lock(mutex);
        return lines;
    }
};

} // namespace

class TestSelfTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_tmp; // a fresh folder in /tmp for each test
    Recorder *m_recorder = nullptr;
    // Kept for the whole run: a released watchdog's thread may still be leaving its wait.
    std::vector<std::unique_ptr<Recorder>> m_recorders;
    MemoryDefaults m_defaults;
    MemorySecretStore m_secrets;

    QString tmp(const QString &name) const { return m_tmp->path() + u'/' + name; }

    // A run with every step passing unless a test replaces it; the watchdog waits until released.
    SelfTest::Hooks hooks(const QString &folder)
    {
        SelfTest::Hooks h;
        h.environment = environment({u"ZIB_SELFTEST_DIR="_s + folder});
        Recorder *r = m_recorder;
        h.print = [r](const QString &line) {
            const std::lock_guard lock(r->mutex);
            r->lines << line;
        };
        h.exit = [r](int code) {
            r->code = code;
            ++r->exits;
        };
        h.watchdogWait = [r] {
            ++r->watchdogs;
            r->watchdogRelease.acquire();
        };
        const auto fine = [](const QString &name) { return Step{name, Result::pass, u"fine"_s}; };
        h.signIn = [fine](QProcessEnvironment) -> QCoro::Task<Step> { co_return fine(SelfTest::signInName); };
        h.permissions = [fine] {
            return SelfTest::PermissionsRead{fine(SelfTest::permissionsName), {true, false, true, std::nullopt}};
        };
        h.sampleMessages = [fine](const QString &) { return fine(SelfTest::sampleName); };
        h.queueSend = [fine] { return fine(SelfTest::queueName); };
        h.bridge = [fine]() -> QCoro::Task<Step> { co_return fine(SelfTest::bridgeName); };
        h.updateInstall = [fine](const QProcessEnvironment &, const QString &) { return fine(SelfTest::updateName); };
        h.agentSocket = [fine](QString) -> QCoro::Task<Step> { co_return fine(SelfTest::socketName); };
        return h;
    }

    void runToEnd(SelfTest::Hooks h)
    {
        SelfTest::run(std::move(h));
        QVERIFY(spinUntil([this] { return m_recorder->exits > 0; }));
    }

    std::optional<StatusFile::Status> statusIn(const QString &folder)
    {
        QFile file(folder + u"/status.json"_s);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return StatusFile::Status::fromJson(QJsonDocument::fromJson(file.readAll()).object());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        Defaults::setStandard(&m_defaults);
        SecretStore::setStandard(&m_secrets);
    }

    void cleanupTestCase()
    {
        SecretStore::setStandard(nullptr);
        Defaults::setStandard(nullptr);
    }

    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>(u"/tmp/zib-selftest-XXXXXX"_s);
        QVERIFY(m_tmp->isValid());
        m_recorder = m_recorders.emplace_back(std::make_unique<Recorder>()).get();
    }

    void cleanup()
    {
        // Lets a waiting watchdog go; the run is over, so it says nothing.
        m_recorder->watchdogRelease.release(100);
        ::chmod(QFile::encodeName(tmp(u"others"_s)).constData(), 0700);
        m_tmp.reset();
    }

    void resultFromRawText_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<Result>>("result");
        QTest::newRow("PASS") << "PASS" << std::optional(Result::pass);
        QTest::newRow("FAIL") << "FAIL" << std::optional(Result::fail);
        QTest::newRow("SKIP") << "SKIP" << std::optional(Result::skip);
        QTest::newRow("lower case") << "pass" << std::optional<Result>();
        QTest::newRow("blank after") << "PASS " << std::optional<Result>();
    }

    void resultFromRawText()
    {
        QFETCH(QString, raw);
        QFETCH(std::optional<Result>, result);
        QCOMPARE(SelfTest::resultFrom(raw), result);
        if (result)
            QCOMPARE(SelfTest::rawValue(*result), raw);
    }

    void allowedFolder_data()
    {
        // "<t>" stands for this test's fresh folder in /tmp, where the fixtures are.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("checked"); // the folder the run works in; empty when refused

        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("relative") << "tmp/x" << false << "";
        QTest::newRow("/tmp") << "/tmp" << false << "";
        QTest::newRow("/tmp/") << "/tmp/" << false << "";
        QTest::newRow("/tmp//") << "/tmp//" << false << "";
        QTest::newRow("/private/tmp") << "/private/tmp" << false << "";
        QTest::newRow("/private/tmp/x: no such root here") << "/private/tmp/x" << false << "";
        QTest::newRow("/var/tmp/x") << "/var/tmp/x" << false << "";
        QTest::newRow("/tmpx/y") << "/tmpx/y" << false << "";
        QTest::newRow("/tmp/../etc") << "/tmp/../etc" << false << "";
        QTest::newRow(".. that cannot resolve") << "/../tmp/x" << false << "";
        QTest::newRow("inside, not there yet") << "<t>/new/deeper" << true << "<t>/new/deeper";
        QTest::newRow("x/../y") << "<t>/x/../y" << true << "<t>/y";
        QTest::newRow("separators and dots") << "<t>//./mine/" << true << "<t>/mine";
        QTest::newRow("existing, ours") << "<t>/mine" << true << "<t>/mine";
        QTest::newRow("link inside /tmp") << "<t>/in/sub" << true << "<t>/mine/sub";
        QTest::newRow("link out of /tmp") << "<t>/out" << false << "";
        QTest::newRow("below a link out of /tmp") << "<t>/out/x" << false << "";
        QTest::newRow("link to nowhere") << "<t>/dangling" << false << "";
        QTest::newRow("writable by others") << "<t>/open" << false << "";
        QTest::newRow("below a folder writable by others") << "<t>/open/x" << false << "";
        QTest::newRow("another user's") << "<t>/others" << false << "";
        // Root gives a link of its own to another user (lchown) for these.
        QTest::newRow("another user's link to ours") << "<t>/planted" << false << "";
        QTest::newRow("below another user's link") << "<t>/planted/x" << false << "";
        QTest::newRow("our link through another user's") << "<t>/chain" << false << "";
    }

    void allowedFolder()
    {
        QFETCH(QString, path);
        QFETCH(bool, allowed);
        QFETCH(QString, checked);
        const QString t = m_tmp->path();
        QVERIFY(QDir(t).mkpath(u"mine"_s));
        QVERIFY(QFile::link(t + u"/mine"_s, t + u"/in"_s));
        QVERIFY(QFile::link(u"/var"_s, t + u"/out"_s));
        QVERIFY(QFile::link(t + u"/gone"_s, t + u"/dangling"_s));
        QVERIFY(QDir(t).mkpath(u"open"_s));
        QCOMPARE(::chmod(QFile::encodeName(t + u"/open"_s).constData(), 0777), 0);
        const QStringList needRoot{u"another user's"_s, u"another user's link to ours"_s,
                                   u"below another user's link"_s, u"our link through another user's"_s};
        if (needRoot.contains(QString::fromLatin1(QTest::currentDataTag()))) {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder or a link to another user");
            QVERIFY(QDir(t).mkpath(u"others"_s));
            QCOMPARE(::chown(QFile::encodeName(t + u"/others"_s).constData(), 65534, 65534), 0);
            QVERIFY(QFile::link(t + u"/mine"_s, t + u"/planted"_s));
            QCOMPARE(::lchown(QFile::encodeName(t + u"/planted"_s).constData(), 65534, 65534), 0);
            QVERIFY(QDir(t).mkpath(u"mine/sub"_s));
            QVERIFY(QFile::link(t + u"/planted/sub"_s, t + u"/chain"_s));
        }

        path.replace(u"<t>"_s, t);
        QCOMPARE(SelfTest::allowedFolder(path), allowed);
        QCOMPARE(SelfTest::checkedFolder(path).value_or(QString()), checked.replace(u"<t>"_s, t));
    }

    void refusedFolderEndsTheRunAtOnce_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::newRow("unset") << QStringList{};
        QTest::newRow("empty") << QStringList{u"ZIB_SELFTEST_DIR="_s};
        QTest::newRow("/tmp") << QStringList{u"ZIB_SELFTEST_DIR=/tmp"_s};
        QTest::newRow("outside") << QStringList{u"ZIB_SELFTEST_DIR=/var/tmp/x"_s};
    }

    void refusedFolderEndsTheRunAtOnce()
    {
        QFETCH(QStringList, environment);
        SelfTest::Hooks h = hooks(QString());
        h.environment = ::environment(environment);
        runToEnd(std::move(h));
        QCOMPARE(m_recorder->printed(), QStringList{setupLine});
        QCOMPARE(m_recorder->code.load(), 2);
        QCOMPARE(m_recorder->watchdogs.load(), 0); // no watchdog, no header, no status file
    }

    // Another user's link in /tmp to this user's folder: the run must not empty that folder.
    void plantedLinkEndsTheRunAtOnce()
    {
        if (::geteuid() != 0)
            QSKIP("only root can give a link to another user");
        QVERIFY(QDir(m_tmp->path()).mkpath(u"mine"_s));
        QFile kept(tmp(u"mine/chat.db"_s));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        QCOMPARE(kept.write("mine"), 4);
        kept.close();
        QVERIFY(QFile::link(tmp(u"mine"_s), tmp(u"planted"_s)));
        QCOMPARE(::lchown(QFile::encodeName(tmp(u"planted"_s)).constData(), 65534, 65534), 0);

        runToEnd(hooks(tmp(u"planted"_s)));
        QCOMPARE(m_recorder->printed(), QStringList{setupLine});
        QCOMPARE(m_recorder->code.load(), 2);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("mine"));
        QVERIFY(!QFile::exists(tmp(u"mine/status.json"_s)));
    }

    void runCountsRecordsAndEnds_data()
    {
        QTest::addColumn<QList<Result>>("results"); // steps 1 to 7
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("lastError");

        const Result P = Result::pass, F = Result::fail, S = Result::skip;
        QTest::newRow("all pass") << QList<Result>{P, P, P, P, P, P, P} << 0
                                  << "PASS self-test: 7 passed, 0 failed, 0 skipped." << true << "";
        QTest::newRow("sign-in and update skipped") << QList<Result>{S, P, P, P, P, S, P} << 0
                                                    << "PASS self-test: 5 passed, 0 failed, 2 skipped." << false << "";
        QTest::newRow("two fail: the earlier is the error")
            << QList<Result>{P, P, F, P, P, F, P} << 1 << "FAIL self-test: 5 passed, 2 failed, 0 skipped." << true
            << "read a sample Messages database: detail 3";
        QTest::newRow("only the last fails")
            << QList<Result>{S, P, P, P, P, S, F} << 1 << "FAIL self-test: 4 passed, 1 failed, 2 skipped." << false
            << "agent command line: detail 7";
    }

    void runCountsRecordsAndEnds()
    {
        QFETCH(QList<Result>, results);
        QFETCH(int, code);
        QFETCH(QString, summary);
        QFETCH(bool, signedIn);
        QFETCH(QString, lastError);

        const QString folder = tmp(u"made/on/the/way"_s);
        SelfTest::Hooks h = hooks(folder);
        const auto step = [results](int n, const QString &name) {
            return Step{name, results.at(n - 1), u"detail "_s + QString::number(n)};
        };
        h.signIn = [step](QProcessEnvironment) -> QCoro::Task<Step> { co_return step(1, SelfTest::signInName); };
        h.sampleMessages = [step](const QString &) { return step(3, SelfTest::sampleName); };
        h.updateInstall = [step](const QProcessEnvironment &, const QString &) {
            return step(6, SelfTest::updateName);
        };
        h.agentSocket = [step](QString) -> QCoro::Task<Step> { co_return step(7, SelfTest::socketName); };
        runToEnd(std::move(h));

        const QStringList lines = m_recorder->printed();
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines.first(), u"Zib for Mac "_s + Config::appVersion() + u" self-test in "_s + folder);
        QCOMPARE(lines.at(1), SelfTest::rawValue(results.at(0)) + u" sign in: detail 1"_s);
        QCOMPARE(lines.at(2), u"PASS read permissions: fine"_s);
        QCOMPARE(lines.at(7), SelfTest::rawValue(results.at(6)) + u" agent command line: detail 7"_s);
        QCOMPARE(lines.last(), summary + u" Status: "_s + folder + u"/status.json"_s);
        QCOMPARE(m_recorder->code.load(), code);
        QCOMPARE(m_recorder->exits.load(), 1);
        QVERIFY(spinUntil([this] { return m_recorder->watchdogs == 1; })); // its thread runs on its own

        const std::optional<StatusFile::Status> status = statusIn(folder);
        QVERIFY(status);
        QCOMPARE(status->signedIn, signedIn);
        QCOMPARE(status->lastError, lastError.isEmpty() ? std::nullopt : std::optional(lastError));
        QCOMPARE(status->sending, false);
        QCOMPARE(status->macPaired, false);
        QCOMPARE(status->permissions, (StatusFile::Permissions{true, false, true, std::nullopt}));
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
    }

    void watchdogEndsAStuckRun()
    {
        const QString folder = tmp(u"stuck"_s);
        SelfTest::Hooks h = hooks(folder);
        Wakeup stuck;
        h.bridge = [&stuck]() -> QCoro::Task<Step> {
            co_await qCoro(&stuck, &Wakeup::woken_);
            co_return Step{SelfTest::bridgeName, Result::pass, u"late"_s};
        };
        SelfTest::run(std::move(h));
        QVERIFY(spinUntil([this] { return m_recorder->watchdogs > 0; }));
        QCOMPARE(m_recorder->exits.load(), 0);
        m_recorder->watchdogRelease.release(); // the two minutes are over
        QVERIFY(spinUntil([this] { return m_recorder->exits > 0; }));
        QCOMPARE(m_recorder->code.load(), 1);
        QCOMPARE(m_recorder->printed().last(), u"FAIL watchdog: the self-test took over 2 minutes"_s);
        QCOMPARE(m_recorder->printed().size(), 6); // header, four steps, the watchdog

        // The stuck step ends after all: the process would be gone, so nothing more happens.
        stuck.wake();
        QTest::qWait(5);
        QCOMPARE(m_recorder->printed().size(), 6);
        QCOMPARE(m_recorder->exits.load(), 1);
        QVERIFY(!QFile::exists(folder + u"/status.json"_s));
    }

    void testAccount_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("test");
        QTest::newRow("test in the name") << "zib.test@example.com" << true;
        QTest::newRow("any case") << "QA.Test+1@example.com" << true;
        QTest::newRow("test only after @") << "ana@test.example" << false;
        QTest::newRow("leading @ dropped") << "@@tester@example.com" << true;
        QTest::newRow("only @") << "@@" << false;
        QTest::newRow("no @") << "testing" << true;
    }

    void testAccount()
    {
        QFETCH(QString, email);
        QFETCH(bool, test);
        QCOMPARE(SelfTest::testAccount(email), test);
    }

    void signInSkipsWithoutAnAccount_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::newRow("neither") << QStringList{};
        QTest::newRow("only the address") << QStringList{u"ZIB_SELFTEST_EMAIL=qa.test@zib.test"_s};
        QTest::newRow("only the password") << QStringList{u"ZIB_SELFTEST_PASSWORD=pw"_s};
        QTest::newRow("empty password") << QStringList{u"ZIB_SELFTEST_EMAIL=qa.test@zib.test"_s,
                                                       u"ZIB_SELFTEST_PASSWORD="_s};
    }

    void signInSkipsWithoutAnAccount()
    {
        QFETCH(QStringList, environment);
        const Step step = await(SelfTest::signIn(::environment(environment)));
        QCOMPARE(step, (Step{u"sign in"_s, Result::skip,
                             u"no test account (ZIB_SELFTEST_EMAIL and ZIB_SELFTEST_PASSWORD)"_s}));
    }

    void signInAgainstTheBackEnd_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("asked");     // the back end heard of the address
        QTest::addColumn<bool>("signedOut"); // the session was signed out again

        const auto token = ScriptedReply::json(
            200, TestServer::tokenReply(u"acc"_s, u"ref"_s, 3600, std::nullopt, u"u-1"_s, u"qa.test@zib.test"_s));
        QTest::newRow("signed in and out")
            << "qa.test@zib.test" << token
            << Step{u"sign in"_s, Result::pass, u"signed in to the test account and out again"_s} << true << true;
        QTest::newRow("wrong password") << "qa.test@zib.test"
                                        << TestServer::authError(TestServer::ErrorShape::ErrorDescription, 400,
                                                                 u"Invalid login credentials"_s)
                                        << Step{u"sign in"_s, Result::fail,
                                                u"That email and password don't match a Zib account."_s}
                                        << true << false;
        QTest::newRow("no answer") << "qa.test@zib.test" << ScriptedReply::drop()
                                   << Step{u"sign in"_s, Result::fail, u"sign in failed"_s} << true << false;
        QTest::newRow("not a test account, nothing asked")
            << "ana@test.zib" << token
            << Step{u"sign in"_s, Result::fail,
                    u"ZIB_SELFTEST_EMAIL must be a test account, with \"test\" in its name"_s}
            << false << false;
    }

    void signInAgainstTheBackEnd()
    {
        QFETCH(QString, email);
        QFETCH(ScriptedReply, reply);
        QFETCH(Step, step);
        QFETCH(bool, asked);
        QFETCH(bool, signedOut);

        TestServer server;
        Config::overrideSupabaseURL(server.url());
        Config::overrideSupabaseKey(u"test-publishable-key"_s);
        server.script("POST", u"/auth/v1/token"_s, {reply});
        server.script("POST", u"/auth/v1/logout"_s, {ScriptedReply::text(204, {})});

        QCOMPARE(await(SelfTest::signIn(
                     ::environment({u"ZIB_SELFTEST_EMAIL="_s + email, u"ZIB_SELFTEST_PASSWORD=secret"_s}))),
                 step);
        QCOMPARE(!server.requests().isEmpty(), asked);
        const QList<RecordedRequest> signOuts = server.requests("POST", u"/auth/v1/logout"_s);
        QCOMPARE(signOuts.size(), signedOut ? 1 : 0);
        if (signedOut)
            QCOMPARE(signOuts.first().header("Authorization"), std::optional<QByteArray>("Bearer acc"));
    }

    void permissionsAlwaysPass_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("detail");
        QTest::newRow("nothing granted") << false
                                         << "Full Disk Access off (noMessages), Messages unknown, Contacts off";
        QTest::newRow("everything granted") << true << "Full Disk Access on, Messages allowed, Contacts on";
    }

    void permissionsAlwaysPass()
    {
        QFETCH(bool, granted);
        QFETCH(QString, detail);
        FixedAutomationPermission automation(granted ? AutomationPermission::State::Allowed
                                                     : AutomationPermission::State::Unknown);
        AutomationPermission::setStandard(&automation);
        MemoryContactStore contacts;
        contacts.setAuthorization(granted ? ContactStore::Authorization::Authorized
                                          : ContactStore::Authorization::NotDetermined);
        ContactStore::setStandard(&contacts);
        const QString messages = m_home.path() + u"/Library/Messages"_s;
        if (granted) {
            QVERIFY(QDir().mkpath(messages));
            QVERIFY(SampleMessages::write(messages + u"/chat.db"_s));
        }

        const SelfTest::PermissionsRead read = SelfTest::permissions();
        ContactStore::setStandard(nullptr);
        AutomationPermission::setStandard(nullptr);
        QDir(m_home.path() + u"/Library"_s).removeRecursively();

        QCOMPARE(read.step, (Step{u"read permissions"_s, Result::pass, detail}));
        QCOMPARE(read.readiness, (StatusFile::Permissions{granted, granted, granted, std::nullopt}));
    }

    void sampleMessagesThroughTheRealReaders_data()
    {
        QTest::addColumn<QString>("before"); // what stands at chat.db before the step
        QTest::newRow("nothing") << "";
        QTest::newRow("an earlier run's database, grown") << "database";
        QTest::newRow("a broken file and its journal") << "garbage";
        QTest::newRow("a link to another file") << "link";
    }

    void sampleMessagesThroughTheRealReaders()
    {
        QFETCH(QString, before);
        // The user's own database.
        const QString own = m_home.path() + u"/Library/Messages/chat.db"_s;
        QVERIFY(QDir().mkpath(QFileInfo(own).path()));
        {
            ChatDbFixture user(own);
            user.addMessage({.text = u"mine"_s, .fromMe = true});
        }
        const MessagesScan users = MessagesDB::scan();
        const QString sample = tmp(u"chat.db"_s);
        const QString elsewhere = tmp(u"elsewhere"_s);
        if (before == u"database") {
            ChatDbFixture earlier(sample);
            earlier.addMessage({.text = u"from before"_s});
        } else if (before == u"garbage") {
            QFile broken(sample);
            QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a database") > 0);
            QFile journal(sample + u"-journal"_s);
            QVERIFY(journal.open(QIODevice::WriteOnly) && journal.write("not a journal") > 0);
        } else if (before == u"link") {
            QFile other(elsewhere);
            QVERIFY(other.open(QIODevice::WriteOnly) && other.write("keep") > 0);
            other.close();
            QVERIFY(QFile::link(elsewhere, sample));
        }

        QCOMPARE(SelfTest::sampleMessages(m_tmp->path()),
                 (Step{u"read a sample Messages database"_s, Result::pass,
                       u"7 texts, 3 voice samples with numbers hidden, 1 quiet person, 7 rows for the relay"_s}));
        QVERIFY(!QFileInfo(sample).isSymLink());
        if (before == u"link") {
            QFile other(elsewhere);
            QVERIFY(other.open(QIODevice::ReadOnly));
            QCOMPARE(other.readAll(), QByteArray("keep"));
        }
        // The readers are back on the user's database.
        QCOMPARE(MessagesDB::pathOverride(), std::nullopt);
        QCOMPARE(MessagesDB::scan(), users);
        QDir(m_home.path() + u"/Library"_s).removeRecursively();
    }

    void sampleMessagesFailingStillRestoresTheUsersDatabase()
    {
        const Step step = SelfTest::sampleMessages(tmp(u"no/such/folder"_s));
        QCOMPARE(step,
                 (Step{u"read a sample Messages database"_s, Result::fail, u"couldn't build the sample database"_s}));
        QCOMPARE(MessagesDB::pathOverride(), std::nullopt);
    }

    void queueSendGivesPlainArguments()
    {
        QCOMPARE(SelfTest::queueSend(), (Step{u"queue a send without sending"_s, Result::pass,
                                              u"2 texts ready for Messages as arguments; nothing sent"_s}));
    }

    void updateInstall_data()
    {
        QTest::addColumn<QString>("image"); // "": no variable; "missing": a path with no file
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("copyVersion"); // the copy's version after the step; empty: no copy

        const QString v = Config::appVersion();
        const auto step = [](Result r, const QString &detail) { return Step{u"install an update"_s, r, detail}; };
        QTest::newRow("no variable") << ""
                                     << "" << step(Result::skip, u"no .dmg given (ZIB_SELFTEST_UPDATE_DMG)"_s) << "";
        QTest::newRow("no file") << "missing"
                                 << "" << step(Result::skip, u"no .dmg given (ZIB_SELFTEST_UPDATE_DMG)"_s) << "";
        QTest::newRow("this version") << "right"
                                      << ""
                                      << step(Result::pass, u"opened the .dmg, checked it is Zib "_s + v +
                                                                u", swapped it in; a wrong version was refused"_s)
                                      << v;
        QTest::newRow("an earlier run's copy is replaced")
            << "right"
            << "old"
            << step(Result::pass,
                    u"opened the .dmg, checked it is Zib "_s + v + u", swapped it in; a wrong version was refused"_s)
            << v;
        QTest::newRow("another version") << "9.9.9"
                                         << ""
                                         << step(Result::fail,
                                                 u"That update isn't Zib "_s + v + u", so Zib didn't install it."_s)
                                         << v;
        QTest::newRow("another application")
            << "other"
            << "" << step(Result::fail, u"That update isn't Zib "_s + v + u", so Zib didn't install it."_s) << v;
        QTest::newRow("not an image") << "garbage"
                                      << ""
                                      << step(Result::fail, u"Zib couldn't open the update. Download it from "_s +
                                                                UpdateInstaller::downloadPage() + u" instead."_s)
                                      << v;
    }

    void updateInstall()
    {
        QFETCH(QString, image);
        QFETCH(QString, leftover);
        QFETCH(Step, step);
        QFETCH(QString, copyVersion);

        const QString folder = tmp(u"run"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString archive = tmp(u"update.tar.gz"_s);
        if (image == u"right")
            QVERIFY(UpdateArchive().bundle(Config::bundleIdentifier(), Config::appVersion()).write(archive));
        else if (image == u"9.9.9")
            QVERIFY(UpdateArchive().bundle(Config::bundleIdentifier(), u"9.9.9"_s).write(archive));
        else if (image == u"other")
            QVERIFY(UpdateArchive().bundle(u"com.example.other"_s, Config::appVersion()).write(archive));
        else if (image == u"garbage") {
            QFile file(archive);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("no archive") > 0);
        }
        if (leftover == u"old")
            QVERIFY(makeBundle(folder + u"/Zib.app"_s, u"com.example.earlier"_s, u"0.1"_s));

        QStringList env;
        if (!image.isEmpty())
            env << u"ZIB_SELFTEST_UPDATE_DMG="_s + archive;
        QCOMPARE(SelfTest::updateInstall(::environment(env), folder), step);
        const std::optional<Bundle::Info> copy = Bundle::read(folder + u"/Zib.app"_s);
        QCOMPARE(copy ? copy->versionText().value_or(QString()) : QString(), copyVersion);
        if (copy)
            QCOMPARE(copy->identifier, std::optional(Config::bundleIdentifier()));
    }

    void agentSocket_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("detail"); // "<sock>" stands for the socket's path
        QTest::newRow("own socket") << "private"
                                    << "PASS: zib status answered over a socket only you can open";
        QTest::newRow("a socket others can open") << "0666"
                                                  << "FAIL: the socket can be read by other users";
        QTest::newRow("no server") << "none"
                                   << "FAIL: couldn't listen on <sock>";
        QTest::newRow("a server that answers something else") << "other"
                                                              << "FAIL: no answer over the socket";
    }

    void agentSocket()
    {
        QFETCH(QString, server);
        QFETCH(QString, detail);
        const QString folder = tmp(u"sock"_s);
        const QString socketPath = folder + u"/agent.sock"_s;
        AgentServer own;
        const SelfTest::ServerStart start = [&](const QString &path, AgentServer::Handler handler) {
            if (server == u"none")
                return false;
            if (server == u"other")
                handler = [](AgentRequest) -> QCoro::Task<QJsonObject> { co_return QJsonObject{{u"ok"_s, true}}; };
            const bool started = own.start(path, std::move(handler));
            if (server == u"0666")
                ::chmod(QFile::encodeName(path).constData(), 0666);
            return started;
        };
        const Step step = await(SelfTest::agentSocket(folder, start));
        QCOMPARE(step.name, u"agent command line"_s);
        QCOMPARE(SelfTest::rawValue(step.result) + u": "_s + step.detail, detail.replace(u"<sock>"_s, socketPath));
    }

    void agentSocketPathTooLong()
    {
        const QString folder = tmp(QString(120, u'x'));
        const Step step = await(SelfTest::agentSocket(folder));
        QCOMPARE(step,
                 (Step{u"agent command line"_s, Result::fail, u"couldn't listen on "_s + folder + u"/agent.sock"_s}));
    }
};

QTEST_GUILESS_MAIN(TestSelfTest)
#include "test_self_test.moc"
