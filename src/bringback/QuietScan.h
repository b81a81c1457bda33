#pragma once

// Finding the one-to-one conversations that went quiet: people the user really
// talked with, silent for three weeks to a year, not automated senders. Reads
// the Messages database read only; every function blocks while SQLite works,
// so callers run them off the main thread.

#include "messages/Sqlite.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>
#include <vector>

// One text of a quiet conversation.
struct QuietLine
{
    QString text; // U+FFFC removed, trimmed, at most 600 UTF-16 units
    bool fromMe = false;

    bool operator==(const QuietLine &) const = default;

    QJsonObject toJson() const; // "text", "fromMe"
    // Both keys are required.
    static std::optional<QuietLine> fromJson(const QJsonObject &object);
};

// One conversation that went quiet, identified by its chat's guid.
struct QuietLead
{
    QString id;     // the chat's guid
    QString handle; // the chat's identifier: the other person's number or address; empty when null
    QDateTime lastAt;
    int quietDays = 0;
    std::vector<QuietLine> lines; // the newest (at most 12), oldest first
    int score = 0;                // 0 to 11
    std::optional<QString> name;  // from the user's contacts; the scan leaves it empty
    std::optional<QString> chatService;

    bool operator==(const QuietLead &) const = default;

    // The newest line the other person wrote.
    std::optional<QString> lastFromThem() const;
    // Up to two upper-cased initials of the name, "#" without one.
    QString initials() const;
    // The newest line is theirs and asks something.
    bool unanswered() const;
};

// The form of a handle that tells people apart: an address lower-cased, or the
// last ten numeric characters of a number (fewer when it has fewer).
QString handleKey(const QString &handle);

namespace QuietScan {

inline constexpr int busyTimeoutMs = 2000;
inline constexpr qsizetype lineLimit = 600; // UTF-16 units of one text
inline constexpr int chatLimit = 400;       // quiet chats examined per scan

// One row of the chat query.
struct ChatSummary
{
    QString guid;
    QString handle;
    qint64 last = 0; // raw Apple time of the newest counted text
    qint64 mine = 0;
    qint64 theirs = 0;
    QString service;
    bool operator==(const ChatSummary &) const = default;
};

// The Messages database opened read only with the busy time-out; not open when it cannot be opened.
sqlite::Connection open();

// Runs `body` on an open connection to the Messages database and hands back
// its result; nothing, and the body is not run, when the database cannot be opened.
template<typename Body>
auto withDB(Body body) -> std::invoke_result_t<Body, const sqlite::Connection &>
{
    const sqlite::Connection db = open();
    if (!db)
        return std::nullopt;
    return body(db);
}

// The quiet leads, best first; nothing when the chat query failed in both its forms.
std::optional<std::vector<QuietLead>> scan(const sqlite::Connection &db, const QDateTime &now);
// The same leads by the steps below, which read every message row: several
// times slower on a long history, and the reference scan must agree with.
std::optional<std::vector<QuietLead>> scanAll(const sqlite::Connection &db, const QDateTime &now);

// Of `guids`, those whose chat received a text after `since`; nothing when
// the database cannot be opened or the query cannot be prepared.
std::optional<QSet<QString>> replied(const QStringList &guids, const QDateTime &since);

// "SMS" or "iMessage": the service argument of the send script.
QString service(const QString &guid, const std::optional<QString> &serviceName);

// A phone handle as "(555) 201-0001"; anything else unchanged.
QString pretty(const QString &handle);

// The steps of scanAll.
std::optional<std::vector<ChatSummary>> readChats(const sqlite::Connection &db, qint64 oldest, bool withService);
std::vector<ChatSummary> quietChats(const std::vector<ChatSummary> &chats, qint64 newest, qint64 oldest, int limit);
std::vector<QuietLine> lastLines(const sqlite::Connection &db, const QString &guid);
bool worthIt(const std::vector<QuietLine> &lines);
int score(const std::vector<QuietLine> &lines, int quietDays);
std::vector<QuietLead> dedupe(const std::vector<QuietLead> &leads);

// The statements of the steps.
QByteArray chatQuery(bool withService);
QByteArray totalsQuery();
QByteArray linesQuery();
QByteArray repliedQuery(qsizetype guids);

} // namespace QuietScan
