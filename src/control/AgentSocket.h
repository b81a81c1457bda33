#pragma once

// The local control socket's wire: where it lives, its address, and one line
// written or read. Used by the server in the application and by its clients;
// keeps no state and is safe on any thread.

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <optional>

// A request as the server hands it on: its members whose values are texts.
using AgentRequest = QMap<QString, QString>;

namespace AgentSocket {

// The longest path an address holds, and the address length given to bind and connect.
inline constexpr int maxPathBytes = 103;
inline constexpr socklen_t addressLength = 106;
// The longest line either side reads, without its line feed.
inline constexpr qsizetype maxLineBytes = 0xFFFFF;

// "agent.sock" in the application's data folder.
QString path();

// Nothing when the path's UTF-8 form is longer than 103 bytes.
std::optional<sockaddr_un> address(const QString &path);

using Deadline = std::chrono::steady_clock::time_point;

// Writes the data and a line feed; a peer that went away raises no signal.
// With a deadline, a peer that has not taken it all by then is given up on
// (one already passed gives up as soon as the peer stops taking). True when
// all was written.
bool writeLine(int fd, const QByteArray &data, std::optional<Deadline> deadline = std::nullopt);

// One line without its line feed; an unterminated last line counts at the end of
// the stream. Nothing when nothing came, the line outgrew the cap or the
// deadline passed first (then `timedOut` is set). Never consumes a byte after
// the line feed.
std::optional<QByteArray> readLine(int fd, std::optional<Deadline> deadline = std::nullopt,
                                   bool *timedOut = nullptr);

// Whether the other end of a connection runs as this process's user.
bool peerIsThisUser(int fd);

// The compact line of an object, keys sorted, "{}" when it cannot be encoded.
QByteArray encode(const QJsonObject &object);

QJsonObject toJson(const AgentRequest &request);

} // namespace AgentSocket
