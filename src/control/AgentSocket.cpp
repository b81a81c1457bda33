#include "control/AgentSocket.h"

#include "app/StatusFile.h"
#include "base/SortedJson.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace AgentSocket {

QString path()
{
    return StatusFile::folder() + QStringLiteral("/agent.sock");
}

std::optional<sockaddr_un> address(const QString &path)
{
    const QByteArray bytes = path.toUtf8();
    if (bytes.size() > maxPathBytes)
        return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), bytes.size()); // the rest stays zero
    return address;
}

void writeLine(int fd, const QByteArray &data)
{
    const QByteArray line = data + '\n';
    qsizetype written = 0;
    while (written < line.size()) {
        // MSG_NOSIGNAL: a closed peer gives EPIPE here instead of killing the process.
        const ssize_t n = ::send(fd, line.constData() + written, line.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += n;
    }
}

std::optional<QByteArray> readLine(int fd)
{
    QByteArray buffer;
    for (;;) {
        if (buffer.size() > maxLineBytes)
            return std::nullopt;
        // One byte at a time, so nothing after the line feed is consumed.
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return buffer.isEmpty() ? std::nullopt : std::optional(buffer);
        if (byte == '\n')
            return buffer;
        buffer += byte;
    }
}

QByteArray encode(const QJsonObject &object)
{
    return json::sorted(object).value_or(QByteArrayLiteral("{}"));
}

QJsonObject toJson(const AgentRequest &request)
{
    QJsonObject object;
    for (auto it = request.begin(); it != request.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace AgentSocket
