#include "control/AgentClient.h"

#include "app/StatusFile.h"
#include "base/Json.h"
#include "base/Outside.h"
#include "control/StartReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace AgentClient {

namespace {

constexpr int retries = 40;
constexpr auto retryPause = 250ms;

QJsonObject failure(const QString &sentence)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), sentence}};
}

QJsonObject tooLong()
{
    return failure(QStringLiteral("Zib took too long to answer."));
}

QJsonObject refusal(const QString &folder)
{
    return failure(QStringLiteral("zib won't use ") + folder +
                   QStringLiteral(": that folder must be yours, and no one else may write to it."));
}

// Closes the descriptor however the exchange ends.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool ownedByUs(const struct stat &st)
{
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

bool keptFromOthers(const struct stat &st)
{
    return ownedByUs(st) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The most links a walk follows, as the system's own limit.
constexpr int maxLinks = 40;

// Opens a program the way the system finds it, one name at a time from the
// root, holding each folder open while it looks inside: every folder passed
// through, every link followed (and so the folder it sits in) and the program
// belong to this user or the system, and no one else may write to a folder or
// the program. What is opened is what was checked, whatever the names lead to
// by the time it runs; -1 when anything on the way is refused.
int openKeptProgram(const QString &program)
{
    const auto openFolder = [](int at, const char *name) {
        Descriptor folder{::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        struct stat st
        {};
        if (folder.fd < 0 || ::fstat(folder.fd, &st) != 0 || !S_ISDIR(st.st_mode) || !keptFromOthers(st))
            return -1;
        return std::exchange(folder.fd, -1);
    };
    Descriptor folder{openFolder(AT_FDCWD, "/")};
    if (folder.fd < 0 || !program.startsWith(QLatin1Char('/')))
        return -1;
    QList<QByteArray> names = QFile::encodeName(program).split('/');
    int links = 0;
    while (!names.isEmpty()) {
        const QByteArray name = names.takeFirst();
        if (name.isEmpty() || name == ".")
            continue;
        struct stat st
        {};
        if (::fstatat(folder.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        if (S_ISLNK(st.st_mode)) {
            if (++links > maxLinks || !ownedByUs(st))
                return -1;
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(folder.fd, name.constData(), target, sizeof target);
            if (length <= 0 || length == sizeof target)
                return -1;
            const QByteArray to(target, length);
            if (to.startsWith('/')) {
                ::close(std::exchange(folder.fd, openFolder(AT_FDCWD, "/")));
                if (folder.fd < 0)
                    return -1;
            }
            names = to.split('/') + names;
            continue;
        }
        if (names.isEmpty()) {
            // Opened for running only: no read, and a pipe or device at its name cannot hold us.
            Descriptor file{::openat(folder.fd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
            if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || !keptFromOthers(st) ||
                (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
                return -1;
            return std::exchange(file.fd, -1);
        }
        const int next = openFolder(folder.fd, name.constData());
        if (next < 0)
            return -1;
        ::close(std::exchange(folder.fd, next));
    }
    return -1;
}

} // namespace

Launchable launchable(const QStringList &roots)
{
    for (const QString &root : roots) {
        const QFileInfo program(root + QStringLiteral("/Zib.app/Contents/MacOS/zib"));
        if (!program.isFile() || !program.isExecutable())
            continue;
        const Descriptor kept{openKeptProgram(program.absoluteFilePath())};
        if (kept.fd < 0)
            return {{}, QStringLiteral("zib won't start ") + program.absoluteFilePath() +
                            QStringLiteral(": it must be yours or the system's, and no one else may write to it "
                                           "or to a folder on the way to it.")};
        return {program.absoluteFilePath(), {}};
    }
    // This very program: the tool runs without a QCoreApplication to ask.
    return {QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), {}, true};
}

QStringList installRoots()
{
    return {QStringLiteral("/opt"), QDir::homePath() + QStringLiteral("/Applications")};
}

namespace {

// The status file is a few hundred bytes.
constexpr qint64 statusFileCap = 1 << 20;

// The status file, read from its folder opened once: the folder checked is
// the folder read, whatever its path leads to meanwhile. A refusal when that
// folder is not this user's alone; nothing known when the file is not a
// plain file of this user's, reached without a link, or is no JSON object.
struct LastKnown
{
    std::optional<QJsonObject> refused;
    std::optional<QJsonObject> known;
};

LastKnown lastKnown(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const Descriptor opened{::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    struct stat st
    {};
    if (opened.fd < 0)
        return {errno == ENOENT || errno == ENOTDIR ? std::nullopt : std::optional(refusal(folder)), {}};
    if (::fstat(opened.fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {refusal(folder), {}};
    // Non-blocking, so a pipe put there cannot hold the tool; it is refused below.
    const Descriptor file{::openat(opened.fd, QFile::encodeName(QFileInfo(path).fileName()).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    QByteArray data;
    char chunk[16384];
    while (data.size() <= statusFileCap) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(chunk, n);
    }
    if (data.size() > statusFileCap)
        return {};
    return {{}, json::parseObject(data)};
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// The socket and the status file are only as trustworthy as their folder, as
// the server keeps it: this user's, and no one else may put anything there. A
// folder not made yet holds nothing to trust.
std::optional<QJsonObject> folderRefusal(const QString &folder)
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return std::nullopt;
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return std::nullopt;
    return refusal(folder);
}

void setSendLimit(int fd, std::chrono::milliseconds limit)
{
    limit = std::max(limit, 1ms); // zero would mean no limit
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    const timeval value{seconds.count(), long((limit - seconds).count() * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}


} // namespace

std::optional<QJsonObject> exchange(const AgentRequest &request, const QString &socketPath,
                                    std::chrono::milliseconds limit)
{
    const AgentSocket::Deadline deadline = std::chrono::steady_clock::now() + limit;
    const std::optional<sockaddr_un> address = AgentSocket::address(socketPath);
    if (!address)
        return std::nullopt;
    const Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        return std::nullopt;
    // Bounds connect (a full queue of waiting clients) and the write.
    setSendLimit(socket.fd, limit);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr *>(&*address), AgentSocket::addressLength) != 0)
        return errno == EAGAIN ? std::optional(tooLong()) : std::nullopt;
    // The folder was checked by path; this holds even if it changed since.
    if (!AgentSocket::peerIsThisUser(socket.fd))
        return refusal(folderOf(socketPath));
    AgentSocket::writeLine(socket.fd, AgentSocket::encode(AgentSocket::toJson(request)), deadline);
    bool timedOut = false;
    const std::optional<QByteArray> line = AgentSocket::readLine(socket.fd, deadline, &timedOut);
    if (timedOut)
        return tooLong();
    if (!line)
        return std::nullopt;
    return json::parseObject(*line);
}

namespace {

// How long the started program may take to load its module before the tool
// stops waiting to hear that it could not: only a program that hangs meets it.
constexpr std::chrono::seconds startReportLimit{20};

// The longest sentence a program that could not start is heard out to, in UTF-16 units.
constexpr outside::Field startReportField{1000, 1};

// How a detached start went: why the program did not run (an errno), or the
// sentence it refused to start with; neither when it started.
struct Ran
{
    int error = 0;
    QString refused;
};

// Runs the opened program detached, in the background, with nothing to read
// or write and no start-up token, and hears it out until it has loaded its
// module or refused to.
Ran runDetached(int program, const QString &name)
{
    const QByteArray path = QFile::encodeName(name);
    const QByteArray background = "--background"; // the window stays behind the others
    std::vector<char *> arguments{const_cast<char *>(path.constData()), const_cast<char *>(background.constData()),
                                  nullptr};
    // The program tells why it could not start here; the pipe closes unwritten once it has.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {errno, {}};
    const Descriptor reportRead{report[0]};
    Descriptor reportWrite{report[1]};
    // A startup token would let the desktop hand the new window the focus;
    // a report named from outside is not ours.
    const QByteArray reportVariable = QByteArray(StartReport::variable) + '=';
    QList<QByteArray> environment;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArrayView variable(*entry);
        if (!variable.startsWith("DESKTOP_STARTUP_ID=") && !variable.startsWith("XDG_ACTIVATION_TOKEN=") &&
            !variable.startsWith(reportVariable))
            environment.append(*entry);
    }
    environment.append(reportVariable + QByteArray::number(reportWrite.fd));
    std::vector<char *> variables;
    for (QByteArray &variable : environment)
        variables.push_back(variable.data());
    variables.push_back(nullptr);
    const QByteArray home = QFile::encodeName(QDir::homePath());

    // The system tells whether it ran the program: the pipe closes unwritten when it does.
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0)
        return {errno, {}};
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls safe between fork and exec from here on.
        ::setsid();
        const pid_t detached = ::fork();
        if (detached < 0) {
            const int error = errno;
            [[maybe_unused]] const ssize_t n = ::write(told[1], &error, sizeof error);
            ::_exit(127);
        }
        if (detached > 0)
            ::_exit(0); // the program is nobody's child: the system reaps it
        const int null = ::open("/dev/null", O_RDWR);
        for (int standard = 0; standard < 3; ++standard)
            ::dup2(null, standard);
        if (::chdir(home.constData()) != 0 && ::chdir("/") != 0)
            ::_exit(127);
        // The program alone keeps its end of the report.
        ::fcntl(reportWrite.fd, F_SETFD, 0);
        ::fexecve(program, arguments.data(), variables.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(told[1], &error, sizeof error);
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(told[1]);
    ::close(std::exchange(reportWrite.fd, -1)); // so the report ends when the program closes its end
    if (child < 0) {
        ::close(told[0]);
        return {forkError, {}};
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(told[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(told[0]);
    if (n == sizeof error && error != 0)
        return {error, {}};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || n != 0)
        return {ECHILD, {}};
    const std::optional<QByteArray> refused =
        AgentSocket::readLine(reportRead.fd, std::chrono::steady_clock::now() + startReportLimit);
    return {0, refused ? outside::text(QString::fromUtf8(*refused), startReportField) : QString()};
}

// Why the checked program did not start, as the user can act on it.
QString whyNotStarted(int program, const QString &name, int error)
{
    char head[2] = {};
    const QString opened = QStringLiteral("/proc/self/fd/") + QString::number(program);
    QFile file(opened);
    if (file.open(QIODevice::ReadOnly) && file.read(head, 2) == 2 && head[0] == '#' && head[1] == '!')
        return name + QStringLiteral(" is a script, not a program");
    struct statvfs disk
    {};
    if (error == EACCES && ::fstatvfs(program, &disk) == 0 && (disk.f_flag & ST_NOEXEC))
        return name + QStringLiteral(" is on a disk that doesn't let programs run");
    return name + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Started launchApp(const QStringList &roots, const std::function<void()> &checked)
{
    const Launchable program = launchable(roots);
    if (program.path.isEmpty())
        return false;
    // The file run is the file checked, opened once; this very program is
    // the one already running.
    const Descriptor opened{program.self ? ::open("/proc/self/exe", O_PATH | O_CLOEXEC)
                                         : openKeptProgram(program.path)};
    if (opened.fd < 0)
        return false;
    if (checked)
        checked();
    const Ran ran = runDetached(opened.fd, program.path);
    if (ran.error != 0)
        return {false, QStringLiteral("Zib couldn't be started: ") + whyNotStarted(opened.fd, program.path, ran.error) +
                           u'.'};
    if (!ran.refused.isEmpty())
        return {false, QStringLiteral("Zib couldn't be started: ") + ran.refused};
    return true;
}

QJsonObject send(const AgentRequest &request, const QString &socketPath, bool launchIfNeeded, const Launcher &launcher)
{
    if (std::optional<QJsonObject> refused = folderRefusal(folderOf(socketPath)))
        return *refused;
    if (std::optional<QJsonObject> reply = exchange(request, socketPath, launcher.limit))
        return *reply;
    if (request.value(QStringLiteral("command")) == QLatin1String("status")) {
        QJsonObject reply{{QStringLiteral("ok"), true}, {QStringLiteral("running"), false}};
        if (const std::optional<QString> path = StatusFile::appURL()) {
            const LastKnown last = lastKnown(*path);
            if (last.refused)
                return *last.refused;
            if (last.known)
                reply.insert(QStringLiteral("lastKnown"), *last.known);
        }
        return reply;
    }
    if (launchIfNeeded && launcher.refusal)
        if (const std::optional<QString> refused = launcher.refusal())
            return failure(*refused);
    const Started started = launchIfNeeded && launcher.launch ? launcher.launch() : Started{};
    if (!started.started && !started.why.isEmpty())
        return failure(started.why);
    if (started.started) {
        for (int attempt = 0; attempt < retries; ++attempt) {
            if (launcher.pause)
                launcher.pause(retryPause);
            else
                std::this_thread::sleep_for(retryPause);
            if (std::optional<QJsonObject> reply = exchange(request, socketPath, launcher.limit))
                return *reply;
        }
        return failure(QStringLiteral("Zib opened but didn't answer. Sign in to Zib, then try again."));
    }
    return failure(QStringLiteral("Zib isn't running. Open Zib from Applications and try again."));
}

int exitCode(const QJsonObject &reply)
{
    if (reply.value(QStringLiteral("ok")) == QJsonValue(true))
        return 0;
    if (reply.value(QStringLiteral("needsYes")) == QJsonValue(true))
        return 3;
    return 1;
}

} // namespace AgentClient
