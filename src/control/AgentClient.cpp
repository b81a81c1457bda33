#include "control/AgentClient.h"

#include "app/StatusFile.h"
#include "base/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <thread>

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

// The installed application's program, in the system's then the user's Applications folder.
std::optional<QString> installedProgram()
{
    for (const QString &root : {QStringLiteral("/opt"), QDir::homePath() + QStringLiteral("/Applications")}) {
        const QFileInfo program(root + QStringLiteral("/Zib.app/Contents/MacOS/zib"));
        if (program.isFile() && program.isExecutable())
            return program.absoluteFilePath();
    }
    return std::nullopt;
}

// The status file is a few hundred bytes.
constexpr qint64 statusFileCap = 1 << 20;

std::optional<QJsonObject> lastKnown(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.read(statusFileCap + 1);
    if (data.size() > statusFileCap)
        return std::nullopt;
    return json::parseObject(data);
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
    QProcess process;
    // Else this very program: the tool runs without a QCoreApplication to ask.
    process.setProgram(installedProgram().value_or(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()));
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
            if (std::optional<QJsonObject> refused = folderRefusal(folderOf(*path)))
                return *refused;
            if (const std::optional<QJsonObject> known = lastKnown(*path))
                reply.insert(QStringLiteral("lastKnown"), *known);
        }
        return reply;
    }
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
