#include "messages/Sender.h"

#include "base/Text.h"
#include "messages/AppleTime.h"
#include "messages/MessagesDB.h"
#include "messages/ScriptTexts.h"
#include "messages/Sqlite.h"

#include <QThread>

#include <sqlite3.h>

namespace Sender {

namespace {

// Built on first use: the column list is another file's static.
const QByteArray &sentQuery()
{
    static const QByteArray sql = "SELECT " + RelayDB::rowColumns +
                                  " FROM message m\n"
                                  "LEFT JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
                                  "LEFT JOIN chat c ON c.ROWID = cmj.chat_id\n"
                                  "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
                                  "WHERE m.is_from_me = 1 AND m.date >= ? ORDER BY m.date DESC LIMIT 40";
    return sql;
}

bool contains(const QString &text, const char *what)
{
    return text.contains(QLatin1String(what));
}

} // namespace

Environment Environment::standard()
{
    Environment e;
    e.runScript = [](const QStringList &args, double timeout) {
        return Script::run(QString::fromUtf8(ScriptTexts::send), args, timeout);
    };
    e.sleep = [](std::chrono::milliseconds ms) { QThread::msleep(ulong(ms.count())); };
    e.now = [] { return QDateTime::currentDateTimeUtc(); };
    return e;
}

std::vector<QStringList> arguments(const ClaimedSend &send)
{
    std::vector<QStringList> lists;
    const QString handle = send.isGroup ? QString() : send.recipient.value_or(QString());
    for (const QString &part : send.parts)
        lists.push_back({part, send.chatGuid, handle, send.service});
    return lists;
}

bool matches(const ChatRow &row, const QString &text, const ClaimedSend &send, const QSet<QString> &skip)
{
    if (!row.fromMe || row.error != 0 || skip.contains(row.guid))
        return false;
    if (!text::canonicallyEqual(row.text.value_or(QString()).trimmed(), text.trimmed()))
        return false;
    if (!send.chatGuid.isEmpty() && send.chatGuid == row.chatGuid)
        return true;
    return !send.isGroup && send.recipient && !send.recipient->isEmpty() && row.handle &&
           send.recipient->toLower() == row.handle->toLower();
}

std::optional<ChatRow> findSent(const QString &text, const ClaimedSend &send, qint64 since, const QSet<QString> &skip,
                                const Environment &environment)
{
    for (int attempt = 0; attempt < environment.searchAttempts; ++attempt) {
        if (const auto rows = RelayDB::query(sentQuery(), since, false)) {
            for (const ChatRow &row : *rows) {
                if (matches(row, text, send, skip))
                    return row;
            }
        }
        environment.sleep(environment.searchPause);
    }
    return std::nullopt;
}

Outcome outcome(int parts, int sent, const std::vector<std::optional<QString>> &ids, std::optional<QString> error,
                bool notAllowed, bool unsure)
{
    QStringList found;
    for (int i = 0; i < sent && i < int(ids.size()) && ids[size_t(i)]; ++i)
        found << *ids[size_t(i)];
    if (sent == 0 && !unsure)
        return {QStringLiteral("queued"), {}, error.value_or(QString::fromLatin1(notSentError)), notAllowed};
    if (sent == parts && !unsure && found.size() == sent)
        return {QStringLiteral("sent_unverified"), found, std::nullopt, false};
    return {QStringLiteral("delivery_unknown"), found, error.value_or(QString::fromLatin1(notShownError)), notAllowed};
}

Delivery send(const ClaimedSend &claimed, const Environment &environment)
{
    const std::vector<QStringList> lists = arguments(claimed);
    const int parts = int(lists.size());
    QSet<QString> matched;
    std::vector<std::optional<QString>> ids;
    std::optional<QString> chatGuid;

    for (int i = 0; i < parts; ++i) {
        if (!Script::passable(claimed.parts[i])) {
            const QString error = QStringLiteral("part %1 can't be sent: it holds a NUL character or a lone surrogate");
            return {outcome(parts, i, ids, error.arg(i + 1), false, false), chatGuid};
        }
        const qint64 since = appleTime::nanoseconds(environment.now().addSecs(-2));
        const Script::Result run = environment.runScript(lists[size_t(i)], environment.scriptTimeoutSeconds);
        if (!run.ok) {
            const QString &e = run.error;
            // A script that never ran sent nothing, like one that failed before the send.
            const bool before = run.notRun || (contains(e, ScriptTexts::beforeSendMarker) &&
                                               !contains(e, ScriptTexts::afterSendMarker));
            const bool notAllowed = before && (contains(e, "-1743") || contains(e, "Not authorized"));
            const QString error =
                notAllowed ? QString::fromLatin1(notAllowedError) : QStringLiteral("Messages: ") + clippedUTF16(e, 300);
            return {outcome(parts, i, ids, error, notAllowed, !before), chatGuid};
        }
        if (const auto row = findSent(claimed.parts[i], claimed, since, matched, environment)) {
            matched.insert(row->guid);
            ids.push_back(row->guid);
            if (!row->chatGuid.isEmpty())
                chatGuid = row->chatGuid;
        } else {
            ids.push_back(std::nullopt);
        }
    }
    return {outcome(parts, parts, ids, std::nullopt, false, false), chatGuid};
}

} // namespace Sender
