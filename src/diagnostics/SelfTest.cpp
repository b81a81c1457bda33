// The self-test's runner: the folder rule, the watchdog, the steps in order,
// the output lines, the status file and the exit code.

#include "diagnostics/SelfTest.h"

#include "account/Config.h"
#include "messages/Line.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace SelfTest {

namespace {

const QString setupLine =
    QStringLiteral("FAIL setup: set ZIB_SELFTEST_DIR to a folder in /tmp. The self-test won't run anywhere else.");
const QString watchdogLine = QStringLiteral("FAIL watchdog: the self-test took over 2 minutes");
constexpr auto runLimit = 120s;
const QStringList roots = {QStringLiteral("/tmp/"), QStringLiteral("/private/tmp/")};

void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// From the run, the event loop ends and the application closes normally; the
// watchdog cannot count on a main thread that may be stuck, so it ends at once.
void endProcess(int code)
{
    std::fflush(stdout);
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::exit(code);
    else
        std::_Exit(code);
}

// The run's output and its end, shared with the watchdog's thread. Whichever
// ends first wins; after that the process is going and nothing more is said.
class Ending
{
public:
    Ending(std::function<void(const QString &)> print, std::function<void(int)> exit)
        : m_print(std::move(print))
        , m_exit(std::move(exit))
    {}

    void say(const QString &line)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_over)
            m_print(line);
    }

    void end(int code, const QString &lastLine)
    {
        const std::lock_guard lock(m_mutex);
        if (m_over)
            return;
        m_over = true;
        m_print(lastLine);
        m_exit(code);
    }

    bool over()
    {
        const std::lock_guard lock(m_mutex);
        return m_over;
    }

private:
    std::mutex m_mutex;
    bool m_over = false;
    std::function<void(const QString &)> m_print;
    std::function<void(int)> m_exit;
};

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString joined(const QStringList &pieces, qsizetype count)
{
    return QLatin1Char('/') + pieces.mid(0, count).join(QLatin1Char('/'));
}

// The root the path lies strictly inside, or nothing.
std::optional<QString> rootOf(const QString &clean)
{
    if (clean.split(QLatin1Char('/'), Qt::SkipEmptyParts).contains(QLatin1String("..")))
        return std::nullopt;
    const QString withSeparator = clean + QLatin1Char('/');
    for (const QString &root : roots)
        if (withSeparator.startsWith(root) && clean.size() >= root.size())
            return root;
    return std::nullopt;
}

// A folder, not a link to one.
bool isFolder(const QString &path)
{
    struct stat st
    {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path with the links of its existing part followed one by one, so the
// rule judges where the files will really go. As the kernel's protected links
// do in shared folders, a link belonging to anyone but this user or the system
// is not followed: another user could point it at this user's own files.
// Nothing when such a link or a link to nowhere is on the way.
std::optional<QString> resolved(const QString &clean)
{
    constexpr int linkLimit = 40; // as the kernel's
    const uid_t me = ::geteuid();
    QStringList ahead = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qsizetype given = ahead.size(); // the last `given` pieces ahead are the path's own, not a link's
    QStringList real;
    int links = 0;
    while (!ahead.isEmpty()) {
        const bool ownPiece = ahead.size() == given;
        if (ownPiece)
            --given;
        const QString piece = ahead.takeFirst();
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            if (!real.isEmpty())
                real.removeLast();
            continue;
        }
        const QString here = joined(QStringList(real) << piece, real.size() + 1);
        struct stat st
        {};
        if (::lstat(native(here).constData(), &st) != 0) {
            // The rest of the path is to be made by the run; a link must lead somewhere.
            if (!ownPiece)
                return std::nullopt;
            real << piece << ahead;
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            real << piece;
            continue;
        }
        if ((st.st_uid != me && st.st_uid != 0) || ++links > linkLimit)
            return std::nullopt;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(native(here).constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size())
            return std::nullopt;
        const QString to = QFile::decodeName(target.left(length));
        if (to.startsWith(QLatin1Char('/')))
            real.clear();
        ahead = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + ahead;
    }
    return joined(real, real.size());
}

// Every existing folder below the root is kept from other users: none is
// writable by group or others, each belongs to this user or to the system,
// and the test folder itself, when it exists, to this user.
bool keptFromOthers(const QString &real, const QString &root)
{
    const QStringList pieces = real.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype rootPieces = root.count(QLatin1Char('/')) - 1;
    const uid_t me = ::geteuid();
    for (qsizetype n = rootPieces + 1; n <= pieces.size(); ++n) {
        struct stat st
        {};
        if (::lstat(native(joined(pieces, n)).constData(), &st) != 0)
            return true; // the rest is to be made by the run
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
        const bool folder = n == pieces.size();
        if (st.st_uid != me && (folder || st.st_uid != 0))
            return false;
    }
    return true;
}

// Makes the missing folders, owner-only; an existing one is checked again by the caller.
void makeFolder(const QString &folder)
{
    const QStringList pieces = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype n = 1; n <= pieces.size(); ++n)
        ::mkdir(native(joined(pieces, n)).constData(), 0700);
}

void startWatchdog(const std::shared_ptr<Ending> &ending, const std::function<void()> &wait)
{
    std::thread([ending, wait] {
        wait();
        ending->end(1, watchdogLine);
    }).detach();
}

QString count(qsizetype n)
{
    return QString::number(n);
}

} // namespace

QString rawValue(Result result)
{
    switch (result) {
    case Result::pass: return QStringLiteral("PASS");
    case Result::fail: return QStringLiteral("FAIL");
    case Result::skip: return QStringLiteral("SKIP");
    }
    return {};
}

std::optional<Result> resultFrom(const QString &raw)
{
    for (const Result result : {Result::pass, Result::fail, Result::skip})
        if (raw == rawValue(result))
            return result;
    return std::nullopt;
}

QString Step::line() const
{
    return rawValue(result) + QLatin1Char(' ') + name + QStringLiteral(": ") + detail;
}

QString standardized(const QString &path)
{
    QStringList kept;
    for (const QString &piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..") && !kept.isEmpty() && kept.last() != QLatin1String("..")) {
            kept.removeLast();
            continue;
        }
        kept << piece;
    }
    return (path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString()) + kept.join(QLatin1Char('/'));
}

std::optional<QString> checkedFolder(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString clean = standardized(path);
    if (!rootOf(clean))
        return std::nullopt;
    const std::optional<QString> real = resolved(clean);
    const std::optional<QString> root = real ? rootOf(*real) : std::nullopt;
    // The run makes folders inside a root, never the root itself ("/private/tmp" is not there on every system).
    if (!root || !isFolder(root->chopped(1)) || !keptFromOthers(*real, *root))
        return std::nullopt;
    return real;
}

bool allowedFolder(const QString &path)
{
    return checkedFolder(path).has_value();
}

Hooks::Hooks()
    : print(printLine)
    , exit(endProcess)
    , watchdogWait([] { std::this_thread::sleep_for(runLimit); })
{}

QCoro::Task<void> run(Hooks hooks)
{
    const auto ending = std::make_shared<Ending>(hooks.print, hooks.exit);
    const QProcessEnvironment environment = hooks.environment;

    std::optional<QString> folder;
    if (environment.contains(QLatin1String(folderVariable)))
        folder = checkedFolder(environment.value(QLatin1String(folderVariable)));
    if (folder) {
        makeFolder(*folder);
        // Whatever stands there now must still pass: "/tmp" is shared.
        if (checkedFolder(*folder) != folder)
            folder.reset();
    }
    if (!folder) {
        ending->end(2, setupLine);
        co_return;
    }

    startWatchdog(ending, hooks.watchdogWait);
    ending->say(QStringLiteral("Zib for Mac ") + Config::appVersion() + QStringLiteral(" self-test in ") + *folder);

    std::vector<Step> steps;
    const auto record = [&](const Step &step) {
        steps.push_back(step);
        ending->say(step.line());
    };

    QCoro::Task<Step> signingIn = hooks.signIn(environment);
    const Step signedIn = co_await std::move(signingIn);
    record(signedIn);
    const PermissionsRead granted = hooks.permissions();
    record(granted.step);
    record(hooks.sampleMessages(*folder));
    record(hooks.queueSend());
    QCoro::Task<Step> bridging = hooks.bridge();
    const Step bridged = co_await std::move(bridging);
    record(bridged);
    record(hooks.updateInstall(environment, *folder));
    QCoro::Task<Step> asking = hooks.agentSocket(*folder);
    const Step asked = co_await std::move(asking);
    record(asked);
    if (ending->over())
        co_return; // the watchdog ended the run

    qsizetype passed = 0, failed = 0, skipped = 0;
    std::optional<QString> firstFailure;
    for (const Step &step : steps) {
        switch (step.result) {
        case Result::pass: ++passed; break;
        case Result::skip: ++skipped; break;
        case Result::fail:
            ++failed;
            if (!firstFailure)
                firstFailure = step.name + QStringLiteral(": ") + step.detail;
            break;
        }
    }

    StatusFile::Status status;
    status.version = Config::appVersion();
    status.signedIn = steps.front().result == Result::pass;
    status.macPaired = Line::load().has_value();
    status.sending = false;
    status.permissions = granted.readiness;
    status.lastError = firstFailure;
    const QString statusPath = *folder + QStringLiteral("/status.json");
    StatusFile::write(status, statusPath);

    ending->end(failed == 0 ? 0 : 1, (failed == 0 ? QStringLiteral("PASS") : QStringLiteral("FAIL")) +
                                         QStringLiteral(" self-test: ") + count(passed) + QStringLiteral(" passed, ") +
                                         count(failed) + QStringLiteral(" failed, ") + count(skipped) +
                                         QStringLiteral(" skipped. Status: ") + statusPath);
}

} // namespace SelfTest
