#include "bringback/QuietReader.h"

#include "base/Text.h"
#include "messages/MessagesDB.h"

#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <queue>

namespace QuietScan {

namespace {

constexpr int lineCount = 12;

// Reads every row of `sql`, handing each to `row`; false when the statement
// does not prepare or a step fails.
template<typename Row>
bool readAll(const sqlite::Connection &db, const QByteArray &sql, Row row)
{
    sqlite::Statement st = db.prepare(sql);
    if (!st)
        return false;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        row(st);
    return rc == SQLITE_DONE;
}

// Rowids spread over more than this many slots a message are looked up by hash.
constexpr qint64 denseSpread = 4;

} // namespace

std::optional<QuietLine> lineOf(const sqlite::Statement &row)
{
    QString text = row.text(0);
    if (row.isNull(0) || !text::hasVisibleText(text)) {
        if (!row.isNull(1))
            text = MessagesDB::textFromAttributedBody(row.blobView(1)).value_or(QString());
    }
    text.remove(QChar(0xFFFC));
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return QuietLine{clippedUTF16(text, lineLimit), row.int64(2) == 1};
}

std::optional<Reader> Reader::read(const sqlite::Connection &db, bool withService)
{
    Reader r;
    r.m_check = db.prepare("SELECT COALESCE(associated_message_type, 0) = 0 FROM message WHERE ROWID = ?");
    r.m_row = db.prepare("SELECT text, attributedBody, is_from_me, COALESCE(associated_message_type, 0) = 0\n"
                         "FROM message WHERE ROWID = ?");
    if (!r.m_check || !r.m_row || !r.readChats(db, withService) || !r.readMessages(db) || !r.readLinks(db))
        return std::nullopt;
    return r;
}

bool Reader::readChats(const sqlite::Connection &db, bool withService)
{
    return readAll(db, chatQuery(withService), [&](const sqlite::Statement &st) {
        if (st.isNull(1))
            return;
        m_chats.push_back({st.int64(0), st.text(1), st.text(2), st.text(3)});
    });
}

bool Reader::readMessages(const sqlite::Connection &db)
{
    // Each statement is served by an index holding the column, not by the rows.
    const bool dates = readAll(db, "SELECT ROWID, date FROM message", [&](const sqlite::Statement &st) {
        m_messages.push_back({st.int64(0), st.int64(1), !st.isNull(1)});
    });
    if (!dates)
        return false;

    qint64 low = 0, high = -1;
    if (!m_messages.empty()) {
        const auto [min, max] = std::minmax_element(
            m_messages.begin(), m_messages.end(), [](const Message &a, const Message &b) { return a.rowid < b.rowid; });
        low = min->rowid;
        high = max->rowid;
    }
    const qint64 spread = high - low + 1;
    if (spread <= denseSpread * qint64(m_messages.size()) + 1024) {
        m_base = low;
        m_dense.assign(size_t(spread), -1);
        for (size_t i = 0; i < m_messages.size(); ++i)
            m_dense[size_t(m_messages[i].rowid - low)] = qint32(i);
    } else {
        m_sparse.reserve(qsizetype(m_messages.size()));
        for (size_t i = 0; i < m_messages.size(); ++i)
            m_sparse.insert(m_messages[i].rowid, qint32(i));
    }

    return readAll(db, "SELECT ROWID, is_from_me FROM message", [&](const sqlite::Statement &st) {
        const qsizetype at = indexOf(st.int64(0));
        if (at < 0 || st.isNull(1))
            return;
        const qint64 fromMe = st.int64(1);
        m_messages[size_t(at)].sender = fromMe == 1 ? 1 : fromMe == 0 ? 0 : -1;
    });
}

bool Reader::readLinks(const sqlite::Connection &db)
{
    QHash<qint64, qint32> byRowid;
    byRowid.reserve(qsizetype(m_chats.size()));
    for (size_t i = 0; i < m_chats.size(); ++i)
        byRowid.insert(m_chats[i].rowid, qint32(i));

    // The links come chat by chat from their index; the last chat is remembered
    // so that most rows need no hash lookup, whatever the order.
    std::vector<std::pair<qint32, qint32>> links;
    qint64 lastRowid = 0;
    qint32 lastChat = -1;
    const bool read =
        readAll(db, "SELECT chat_id, message_id FROM chat_message_join", [&](const sqlite::Statement &st) {
            if (st.isNull(0) || st.isNull(1))
                return;
            const qint64 chatRowid = st.int64(0);
            if (lastChat < 0 || chatRowid != lastRowid) {
                lastRowid = chatRowid;
                lastChat = byRowid.value(chatRowid, -2);
            }
            if (lastChat < 0)
                return; // a group chat
            const qsizetype message = indexOf(st.int64(1));
            if (message >= 0)
                links.push_back({lastChat, qint32(message)});
        });
    if (!read)
        return false;

    // Each chat's messages side by side, counted and the newest found.
    std::vector<qsizetype> counts(m_chats.size() + 1, 0);
    for (const auto &link : links)
        ++counts[size_t(link.first) + 1];
    for (size_t i = 0; i < m_chats.size(); ++i) {
        counts[i + 1] += counts[i];
        m_chats[i].first = counts[i];
        m_chats[i].end = counts[i];
    }
    m_links.resize(links.size());
    for (const auto &link : links) {
        Chat &chat = m_chats[size_t(link.first)];
        const Message &m = m_messages[size_t(link.second)];
        chat.mine += m.sender == 1;
        chat.theirs += m.sender == 0;
        if (m.dated) {
            const Message *lead = chat.at < 0 ? nullptr : &message(chat.at);
            if (!lead || m.date > lead->date || (m.date == lead->date && m.rowid < lead->rowid))
                chat.at = chat.end;
        }
        m_links[size_t(chat.end++)] = link.second;
    }
    return true;
}

qsizetype Reader::indexOf(qint64 rowid) const
{
    if (m_dense.empty())
        return m_sparse.value(rowid, -1);
    const qint64 at = rowid - m_base;
    return at >= 0 && at < qint64(m_dense.size()) ? m_dense[size_t(at)] : -1;
}

void Reader::sort(Chat &chat)
{
    if (chat.sorted)
        return;
    // Newest first, undated last, equal dates by rowid: the order of lastLines.
    std::sort(m_links.begin() + chat.first, m_links.begin() + chat.end, [&](qint32 a, qint32 b) {
        const Message &x = m_messages[size_t(a)];
        const Message &y = m_messages[size_t(b)];
        if (x.dated != y.dated)
            return x.dated;
        if (x.dated && x.date != y.date)
            return x.date > y.date;
        return x.rowid < y.rowid;
    });
    // The leading message was the newest, so it is now the first.
    if (chat.at >= 0)
        chat.at = chat.first;
    chat.sorted = true;
}

std::optional<qint64> Reader::next(Chat &chat)
{
    sort(chat);
    if (chat.at < 0 || ++chat.at == chat.end || !message(chat.at).dated) {
        chat.at = -1;
        return std::nullopt;
    }
    return message(chat.at).date;
}

std::optional<bool> Reader::isText(Message &m)
{
    if (m.counted < 0) {
        m_check.bind(1, m.rowid);
        const int rc = m_check.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            m_check.reset();
            return std::nullopt;
        }
        m.counted = rc == SQLITE_ROW && m_check.int64(0) == 1;
        m_check.reset();
    }
    return m.counted == 1;
}

std::optional<bool> Reader::talkedBothWays(Chat &chat)
{
    sort(chat);
    int mine = 0, theirs = 0;
    for (qsizetype i = chat.first; i < chat.end && (mine < 1 || theirs < 2); ++i) {
        Message &m = message(i);
        if ((m.sender == 1 && mine < 1) || (m.sender == 0 && theirs < 2)) {
            const auto text = isText(m);
            if (!text)
                return std::nullopt;
            if (*text)
                ++(m.sender == 1 ? mine : theirs);
        }
    }
    return mine >= 1 && theirs >= 2;
}

std::optional<std::vector<Reader::Pick>> Reader::quiet(qint64 newest, qint64 oldest, int limit)
{
    std::vector<Pick> kept;
    if (limit <= 0)
        return kept;

    // A chat's exact newest text matters when the chat may be kept, and when it
    // may be active under the key of one that may be kept. Every other chat is
    // left unread.
    std::vector<QString> keys(m_chats.size());
    std::vector<char> mayKeep(m_chats.size(), false);
    QSet<QString> wanted;
    for (size_t i = 0; i < m_chats.size(); ++i) {
        const Chat &chat = m_chats[i];
        if (chat.at < 0 || message(chat.at).date <= oldest)
            continue;
        keys[i] = handleKey(chat.handle);
        mayKeep[i] = chat.mine > 0 && chat.theirs > 1 && passesHandleTest(chat.handle);
        if (mayKeep[i])
            wanted.insert(keys[i]);
    }

    // The chats by the date of their newest message not yet known to be an
    // attached event; equal dates in the order the chats were read. A chat
    // leaves the queue when that message is a text: its exact newest text.
    using Entry = std::pair<qint64, qsizetype>;
    const auto later = [](const Entry &a, const Entry &b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    };
    std::priority_queue<Entry, std::vector<Entry>, decltype(later)> queue(later);
    for (size_t i = 0; i < m_chats.size(); ++i) {
        const Chat &chat = m_chats[i];
        if (chat.at < 0)
            continue;
        const qint64 date = message(chat.at).date;
        if (mayKeep[i] || (date >= newest && !keys[i].isEmpty() && wanted.contains(keys[i])))
            queue.push({date, qsizetype(i)});
    }

    QSet<QString> recent;
    while (!queue.empty()) {
        const auto [last, index] = queue.top();
        queue.pop();
        Chat &chat = m_chats[size_t(index)];
        const auto text = isText(message(chat.at));
        if (!text)
            return std::nullopt;
        if (!*text) {
            if (const auto date = next(chat))
                queue.push({*date, index});
            continue;
        }
        // Every active chat leaves the queue before the first quiet one.
        if (last >= newest) {
            if (!keys[size_t(index)].isEmpty())
                recent.insert(keys[size_t(index)]);
            continue;
        }
        if (last <= oldest)
            break;
        if (!mayKeep[size_t(index)] || recent.contains(keys[size_t(index)]))
            continue;
        const auto talked = talkedBothWays(chat);
        if (!talked)
            return std::nullopt;
        if (!*talked)
            continue;
        kept.push_back({index, last});
        if (kept.size() == size_t(limit))
            break;
    }
    return kept;
}

std::vector<QuietLine> Reader::lastLines(qsizetype index)
{
    Chat &chat = m_chats[size_t(index)];
    sort(chat);
    std::vector<QuietLine> lines;
    int read = 0;
    for (qsizetype i = chat.first; i < chat.end && read < lineCount; ++i) {
        Message &m = message(i);
        if (m.counted == 0)
            continue;
        m_row.bind(1, m.rowid);
        const int rc = m_row.step();
        if (rc != SQLITE_ROW) {
            m_row.reset();
            if (rc != SQLITE_DONE)
                return {};
            m.counted = 0;
            continue;
        }
        m.counted = m_row.int64(3) == 1;
        if (m.counted) {
            ++read;
            if (auto line = lineOf(m_row))
                lines.push_back(std::move(*line));
        }
        m_row.reset();
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

} // namespace QuietScan
