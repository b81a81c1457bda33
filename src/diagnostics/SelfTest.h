#pragma once

// "zib --selftest": runs the application's main machinery once without a user
// and without the user's data, inside a scratch folder under "/tmp/", prints
// one line per step and a summary, leaves a status file in the folder and
// ends the process with 0 (nothing failed), 1 (a step failed, or the run took
// over two minutes) or 2 (no usable folder).

#include "app/StatusFile.h"
#include "control/AgentServer.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace SelfTest {

enum class Result { pass, fail, skip };

// "PASS", "FAIL", "SKIP".
QString rawValue(Result result);
// Exactly the three raw texts give a result.
std::optional<Result> resultFrom(const QString &raw);

struct Step
{
    QString name;
    Result result = Result::fail;
    QString detail; // one short sentence: what was found
    bool operator==(const Step &) const = default;

    // The step's output line: "PASS sign in: signed in to the test account and out again".
    QString line() const;
};

// The step names, in the order the steps run.
inline const QString signInName = QStringLiteral("sign in");
inline const QString permissionsName = QStringLiteral("read permissions");
inline const QString sampleName = QStringLiteral("read a sample Messages database");
inline const QString queueName = QStringLiteral("queue a send without sending");
inline const QString bridgeName = QStringLiteral("answer each bridge message");
inline const QString updateName = QStringLiteral("install an update");
inline const QString socketName = QStringLiteral("agent command line");

inline constexpr auto folderVariable = "ZIB_SELFTEST_DIR";
inline constexpr auto emailVariable = "ZIB_SELFTEST_EMAIL";
inline constexpr auto passwordVariable = "ZIB_SELFTEST_PASSWORD";
inline constexpr auto imageVariable = "ZIB_SELFTEST_UPDATE_DMG";

// Whether the path may serve as the test folder: an absolute path that, with
// its repeated and trailing separators, "." pieces and resolvable ".." pieces
// gone, lies strictly inside "/tmp/" or "/private/tmp/" (a root that exists
// here). Because "/tmp" is shared, the links in the part of the path that
// exists are resolved before that check, a link on the way must belong to
// this user or the system, and no existing folder on the way
// may be writable by other users or belong to anyone but this user or the
// system; the folder itself, when it exists, must be this user's.
bool allowedFolder(const QString &path);
// The folder the run works in: the path as checked, links resolved; nothing when refused.
std::optional<QString> checkedFolder(const QString &path);
// The path with repeated and trailing separators and "." pieces gone and each
// ".." taking the piece before it where there is one.
QString standardized(const QString &path);

// Step 1: signs in to the test account named by the environment and out again.
QCoro::Task<Step> signIn(QProcessEnvironment environment);
// Whether an address names a test account: "test" in the part before the "@", in any case.
bool testAccount(const QString &email);

// Step 2: the permission probes, asked without prompting; always passes.
struct PermissionsRead
{
    Step step;
    StatusFile::Permissions readiness; // "notifications" never known
};
PermissionsRead permissions();

// Step 3: the application's Messages readers over a sample database built in the folder.
Step sampleMessages(const QString &folder);

// Step 4: a send as the relay service hands it over, turned into the send script's arguments; nothing runs.
Step queueSend();

// Step 5: a fresh dashboard model and its web view with the test page.
// `pageBase` is where the page claims to come from: the site when empty.
QCoro::Task<Step> bridge(QUrl pageBase = QUrl());

// Step 6: the update image named by the environment, installed over a copy of
// this application in the folder, then refused for another version.
Step updateInstall(const QProcessEnvironment &environment, const QString &folder);

// Step 7: a socket server of its own in the folder, asked "status" by the command-line client.
// `start` starts a server on a path with a handler; true when it listens.
using ServerStart = std::function<bool(const QString &path, AgentServer::Handler handler)>;
// A new server (not the application's) that listens until the process ends.
bool startOwnServer(const QString &path, AgentServer::Handler handler);
QCoro::Task<Step> agentSocket(QString folder, ServerStart start = startOwnServer);

// What a run reaches outside itself; the defaults are the process's own.
struct Hooks
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Writes one line and flushes; called from the watchdog's thread too.
    std::function<void(const QString &line)> print;
    // Ends the process with the code; called from the watchdog's thread too.
    std::function<void(int code)> exit;
    // Blocks the watchdog's thread for the run's two minutes (less when cut short).
    std::function<void()> watchdogWait;

    std::function<QCoro::Task<Step>(QProcessEnvironment)> signIn = SelfTest::signIn;
    std::function<PermissionsRead()> permissions = SelfTest::permissions;
    std::function<Step(const QString &)> sampleMessages = SelfTest::sampleMessages;
    std::function<Step()> queueSend = SelfTest::queueSend;
    std::function<QCoro::Task<Step>()> bridge = [] { return SelfTest::bridge(); };
    std::function<Step(const QProcessEnvironment &, const QString &)> updateInstall = SelfTest::updateInstall;
    std::function<QCoro::Task<Step>(QString)> agentSocket = [](QString folder) {
        return SelfTest::agentSocket(std::move(folder));
    };

    Hooks();
};

// The whole run, on the main thread, started from the event loop. Every way
// out ends the process through `exit`.
QCoro::Task<void> run(Hooks hooks = Hooks());

} // namespace SelfTest
