#pragma once

// Reading the platform's Messages database (never writing it): its path, the
// access probe, the voice-sample scan, and the helpers every reader shares.
// Every call opens its own read-only connection and closes it before
// returning; calls block, so callers run them off the main thread.

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

enum class MessagesAccess {
    ok,                  // the database opened and a row of `message` could be read
    needsFullDiskAccess, // the Messages folder exists but the database cannot be opened or read
    noMessages,          // no Messages folder or no database file
};

struct Sample
{
    QString text;
    QDateTime sentAt;
    QString service; // empty when the column is null
    bool operator==(const Sample &) const = default;
};

struct MessagesScan
{
    qint64 conversations = 0;
    qint64 messages = 0;
    qint64 sent = 0;
    std::vector<Sample> samples; // newest first, at most 300
    bool operator==(const MessagesScan &) const = default;
};

namespace MessagesDB {

// One row read for samples: (text, moment, service), in query order.
struct Row
{
    QString text;
    QDateTime moment;
    QString service;
    bool operator==(const Row &) const = default;
};

// Messages writes to its database all the time: a read waits out its short write locks.
inline constexpr int busyTimeoutMs = 2000;

// The database path: the override when set, else "<home>/Library/Messages/chat.db".
QString path();
// "<home>/Library/Messages", whatever the override.
QString messagesFolder();
std::optional<QString> pathOverride();
void setPathOverride(const std::optional<QString> &path);

// Never fails. Reads the file system through FileProbe::standard(). Waits out
// a short write lock: a database Messages is writing to is no missing permission.
MessagesAccess access();
// Tests shorten the busy time-out so a locked database fails at once.
void setBusyTimeoutForTests(int milliseconds);

// Throws ZibError when the database cannot be opened.
MessagesScan scan();

// The plain text inside an archived attributed string, or nothing.
std::optional<QString> textFromAttributedBody(const QByteArray &value);

// Voice samples from rows in the order read.
std::vector<Sample> pickSamples(const std::vector<Row> &rows);

const QRegularExpression &email();
const QRegularExpression &phone();
// E-mail addresses become "[email]", then phone numbers "[number]".
QString masked(const QString &text);

} // namespace MessagesDB

// The longest prefix of whole characters within `limit` UTF-16 units; nothing appended.
QString clippedUTF16(const QString &text, qsizetype limit);
