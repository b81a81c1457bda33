#include "control/AgentClient.h"

#include "app/StatusFile.h"
#include "base/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace AgentClient {

namespace {

constexpr int retries = 40;
constexpr auto retryPause = 250ms;

QJsonObject failure(const char *sentence)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QLatin1String(sentence)}};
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

std::optional<QJsonObject> lastKnown()
{
    const std::optional<QString> path = StatusFile::appURL();
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return json::parseObject(file.readAll());
}

} // namespace

std::optional<QJsonObject> exchange(const AgentRequest &request, const QString &socketPath)
{
    const std::optional<sockaddr_un> address = AgentSocket::address(socketPath);
    if (!address)
        return std::nullopt;
    const Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        return std::nullopt;
    if (::connect(socket.fd, reinterpret_cast<const sockaddr *>(&*address), AgentSocket::addressLength) != 0)
        return std::nullopt;
    AgentSocket::writeLine(socket.fd, AgentSocket::encode(AgentSocket::toJson(request)));
    const std::optional<QByteArray> line = AgentSocket::readLine(socket.fd);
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
    if (std::optional<QJsonObject> reply = exchange(request, socketPath))
        return *reply;
    if (request.value(QStringLiteral("command")) == QLatin1String("status")) {
        QJsonObject reply{{QStringLiteral("ok"), true}, {QStringLiteral("running"), false}};
        if (const std::optional<QJsonObject> known = lastKnown())
            reply.insert(QStringLiteral("lastKnown"), *known);
        return reply;
    }
    if (launchIfNeeded && launcher.launch && launcher.launch()) {
        for (int attempt = 0; attempt < retries; ++attempt) {
            if (launcher.pause)
                launcher.pause(retryPause);
            else
                std::this_thread::sleep_for(retryPause);
            if (std::optional<QJsonObject> reply = exchange(request, socketPath))
                return *reply;
        }
        return failure("Zib opened but didn't answer. Sign in to Zib, then try again.");
    }
    return failure("Zib isn't running. Open Zib from Applications and try again.");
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
