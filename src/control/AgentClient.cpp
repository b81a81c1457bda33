#include "control/AgentClient.h"

#include "app/StatusFile.h"
#include "base/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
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

// A program only this user or the system could have put there: it and every
// folder on the way to it, as given and as its links lead, belong to one of
// them and no one else may write to any of them.
bool keptFromOthers(const QString &program)
{
    const QString real = QFileInfo(program).canonicalFilePath();
    if (real.isEmpty())
        return false;
    for (const QString &path : {QFileInfo(program).absoluteFilePath(), real}) {
        const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype n = 0; n <= pieces.size(); ++n) {
            const QString here = QLatin1Char('/') + pieces.first(n).join(QLatin1Char('/'));
            struct stat st
            {};
            if (::lstat(QFile::encodeName(here).constData(), &st) != 0 || !ownedByUs(st))
                return false;
            // A link's own mode means nothing; its folder and its target are checked.
            if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
                return false;
        }
    }
    return true;
}

} // namespace

Launchable launchable(const QStringList &roots)
{
    for (const QString &root : roots) {
        const QFileInfo program(root + QStringLiteral("/Zib.app/Contents/MacOS/zib"));
        if (!program.isFile() || !program.isExecutable())
            continue;
        if (!keptFromOthers(program.absoluteFilePath()))
            return {{}, QStringLiteral("zib won't start ") + program.absoluteFilePath() +
                            QStringLiteral(": it must be yours or the system's, and no one else may write to it "
                                           "or to a folder on the way to it.")};
        return {program.absoluteFilePath(), {}};
    }
    // This very program: the tool runs without a QCoreApplication to ask.
    return {QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), {}};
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
    AgentSocket::writeLine(socket.fd, AgentSocket::encode(AgentSocket::toJson(request)));
    bool timedOut = false;
    const std::optional<QByteArray> line = AgentSocket::readLine(socket.fd, deadline, &timedOut);
    if (timedOut)
        return tooLong();
    if (!line)
        return std::nullopt;
    return json::parseObject(*line);
}

bool launchApp()
{
    const Launchable program = launchable(installRoots());
    if (program.path.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program.path);
    // The application keeps its window behind the others when it finds this.
    process.setArguments({QStringLiteral("--background")});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A startup token would let the desktop hand the new window the focus.
    environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QDir::homePath());
    return process.startDetached();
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
    if (launchIfNeeded && launcher.launch && launcher.launch()) {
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
