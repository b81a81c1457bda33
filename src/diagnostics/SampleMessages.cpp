#include "diagnostics/SampleMessages.h"

#include "base/Clock.h"
#include "messages/AppleTime.h"

#include <QFile>

#include <sqlite3.h>

namespace SampleMessages {

namespace {

constexpr auto schema = R"(CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT, service TEXT);
CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, guid TEXT, chat_identifier TEXT, style INTEGER, service_name TEXT, display_name TEXT);
CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid TEXT, text TEXT, attributedBody BLOB, date INTEGER, date_delivered INTEGER, service TEXT, is_from_me INTEGER, associated_message_type INTEGER DEFAULT 0, item_type INTEGER DEFAULT 0, handle_id INTEGER, account TEXT, error INTEGER DEFAULT 0, thread_originator_guid TEXT);
CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER);
CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER);
INSERT INTO handle VALUES (1, '+15552010001', 'iMessage'), (2, '+15552010002', 'iMessage');
INSERT INTO chat VALUES (1, 'iMessage;-;+15552010001', '+15552010001', 45, 'iMessage', NULL),
    (2, 'iMessage;-;+15552010002', '+15552010002', 45, 'iMessage', NULL);
INSERT INTO chat_handle_join VALUES (1, 1), (2, 2);
)";

struct Text
{
    int chat; // also the handle
    bool fromMe;
    int daysBack;
    const char *text;
};

// Chat 1 went quiet 40 days ago on a question from the other side; chat 2 is active.
constexpr Text texts[] = {
    {1, true, 45, "Hey Mira, how did the open house go?"},
    {1, false, 44, "It went great, thanks for asking"},
    {1, true, 43, "Call me at +1 555 201 0009 when you can"},
    {1, false, 40, "Is the house on Elm still open? Could we see it this week?"},
    {2, false, 3, "Are we still on for coffee Thursday?"},
    {2, true, 2, "Yes, see you then"},
    {2, false, 2, "Great, see you soon"},
};

constexpr qint64 nanosecondsPerDay = 86'400'000'000'000;

} // namespace

QString script(const QDateTime &now)
{
    const qint64 today = appleTime::nanoseconds(now);
    QString sql = QLatin1String(schema);
    int n = 0;
    for (const Text &t : texts) {
        ++n;
        const QString date = QString::number(today - t.daysBack * nanosecondsPerDay);
        QString text = QString::fromUtf8(t.text);
        text.replace(QLatin1Char('\''), QLatin1String("''"));
        sql += QStringLiteral("INSERT INTO message (ROWID, guid, text, date, date_delivered, service, is_from_me, "
                              "handle_id, account) VALUES (%1, 'selftest-%1', '%2', %3, %3, 'iMessage', %4, %5, "
                              "'P:+15552010000');\n")
                   .arg(QString::number(n), text, date, QString::number(t.fromMe ? 1 : 0), QString::number(t.chat));
        sql += QStringLiteral("INSERT INTO chat_message_join VALUES (%1, %2);\n")
                   .arg(QString::number(t.chat), QString::number(n));
    }
    return sql;
}

bool write(const QString &path)
{
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (opened != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    const bool ran =
        sqlite3_exec(db, script(Clock::standard().now()).toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    return sqlite3_close(db) == SQLITE_OK && ran;
}

} // namespace SampleMessages
