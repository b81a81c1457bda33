#include "control/AgentSocket.h"

#include "app/StatusFile.h"
#include "base/SortedJson.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace AgentSocket {

namespace {

// Reads the peeked bytes up to and including the first line feed (all of
// them when there is none); the count read, or what read() said.
ssize_t takeUpToLineFeed(int fd, char *chunk, ssize_t peeked)
{
    const void *lineFeed = std::memchr(chunk, '\n', peeked);
    const ssize_t wanted = lineFeed ? static_cast<const char *>(lineFeed) - chunk + 1 : peeked;
    ssize_t taken = 0;
    while (taken < wanted) {
        const ssize_t n = ::read(fd, chunk + taken, wanted - taken);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return taken > 0 ? taken : n;
        taken += n;
    }
    return taken;
}

// Waits until the descriptor is ready for `events` or the deadline passes;
// false when it passed and it was not. What came in time counts however late
// this thread gets to look.
bool ready(int fd, short events, Deadline deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd one{fd, events, 0};
        const int n = ::poll(&one, 1, int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX)));
        if (n > 0)
            return true; // ready, the end of the stream or an error: the call that follows tells which
        if (n < 0 && errno != EINTR)
            return true;
        if (n == 0 && left.count() <= 0)
            return false;
    }
}

} // namespace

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

bool writeLine(int fd, const QByteArray &data, std::optional<Deadline> deadline)
{
    const QByteArray line = data + '\n';
    // MSG_NOSIGNAL: a closed peer gives EPIPE here instead of killing the process.
    // With a deadline no call waits: a full socket is waited on below, only until then.
    const int flags = MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0);
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::send(fd, line.constData() + written, line.size() - written, flags);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && deadline) {
            if (!ready(fd, POLLOUT, *deadline))
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

std::optional<QByteArray> readLine(int fd, std::optional<Deadline> deadline, bool *timedOut)
{
    QByteArray buffer;
    char chunk[4096];
    for (;;) {
        if (buffer.size() > maxLineBytes)
            return std::nullopt;
        if (deadline && !ready(fd, POLLIN, *deadline)) {
            if (timedOut)
                *timedOut = true;
            return std::nullopt;
        }
        // Look first, then take exactly up to the line feed: nothing after it is consumed.
        const auto room = static_cast<size_t>(std::min<qsizetype>(sizeof chunk, maxLineBytes + 1 - buffer.size()));
        ssize_t seen = ::recv(fd, chunk, room, MSG_PEEK);
        if (seen < 0 && errno == ENOTSOCK)
            seen = ::read(fd, chunk, 1); // not a socket: one byte at a time
        else if (seen > 0)
            seen = takeUpToLineFeed(fd, chunk, seen);
        if (seen < 0 && errno == EINTR)
            continue;
        if (seen <= 0)
            return buffer.isEmpty() ? std::nullopt : std::optional(buffer);
        if (chunk[seen - 1] == '\n') {
            buffer.append(chunk, seen - 1);
            return buffer;
        }
        buffer.append(chunk, seen);
    }
}

bool peerIsThisUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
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
