#include "bringback/QuietReader.h"

#include "base/Text.h"
#include "messages/MessagesDB.h"

#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <numeric>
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

// Messages are kept in a table by rowid while the rowids spread over at most
// this many slots a message; sparser ones are ranked and searched.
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
    // Each statement is served by an index holding the column, not by the
    // rows. The senders come first: they name every message, so they decide
    // how messages are kept. The casts read a value as readChats does.
    std::vector<qint64> rowids;
    std::vector<quint8> senders;
    const bool read = readAll(db, "SELECT ROWID, COALESCE(CAST(is_from_me AS INTEGER), -1) FROM message",
                              [&](const sqlite::Statement &st) {
                                  const qint64 fromMe = st.int64(1);
                                  rowids.push_back(st.int64(0));
                                  senders.push_back(Exists | (fromMe == 1 ? Mine : fromMe == 0 ? Theirs : 0));
                              });
    if (!read)
        return false;

    // The gap is unsigned: rowids may lie anywhere in the 64-bit range, and
    // high minus low overflows a signed integer when they lie far apart.
    const auto [low, high] = std::minmax_element(rowids.begin(), rowids.end());
    const quint64 gap = rowids.empty() ? 0 : quint64(*high) - quint64(*low);
    if (gap < quint64(denseSpread) * rowids.size() + 1024 && gap < quint64(std::numeric_limits<qint32>::max())) {
        m_base = rowids.empty() ? 0 : *low;
        m_flags.assign(size_t(gap + 1), 0);
        for (size_t i = 0; i < rowids.size(); ++i)
            m_flags[size_t(quint64(rowids[i]) - quint64(m_base))] = senders[i];
    } else {
        std::vector<size_t> order(rowids.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rowids[a] < rowids[b]; });
        m_rowids.reserve(rowids.size());
        m_flags.reserve(rowids.size());
        for (const size_t i : order) {
            m_rowids.push_back(rowids[i]);
            m_flags.push_back(senders[i]);
        }
    }
    m_dates.assign(m_flags.size(), 0);

    return readAll(db, "SELECT ROWID, date FROM message WHERE date IS NOT NULL", [&](const sqlite::Statement &st) {
        const qint64 slot = slotOf(st.int64(0));
        if (slot < 0)
            return;
        m_dates[size_t(slot)] = st.int64(1);
        m_flags[size_t(slot)] |= Dated;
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
    const bool read = readAll(
        db, "SELECT chat_id, message_id FROM chat_message_join WHERE chat_id IS NOT NULL AND message_id IS NOT NULL",
        [&](const sqlite::Statement &st) {
            const qint64 chatRowid = st.int64(0);
            if (lastChat == -1 || chatRowid != lastRowid) {
                lastRowid = chatRowid;
                lastChat = byRowid.value(chatRowid, -2);
            }
            if (lastChat < 0)
                return; // a group chat
            const qint64 slot = slotOf(st.int64(1));
            if (slot >= 0)
                links.push_back({lastChat, qint32(slot)});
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
    for (const auto &[index, slot] : links) {
        Chat &chat = m_chats[size_t(index)];
        const quint8 flags = m_flags[size_t(slot)];
        chat.mine += (flags & Mine) != 0;
        chat.theirs += (flags & Theirs) != 0;
        if ((flags & Dated) && (chat.at < 0 || newer(slot, slotAt(chat.at))))
            chat.at = chat.end;
        m_links[size_t(chat.end++)] = slot;
    }
    return true;
}

qint64 Reader::slotOf(qint64 rowid) const
{
    if (m_rowids.empty()) {
        if (rowid < m_base)
            return -1;
        const quint64 slot = quint64(rowid) - quint64(m_base);
        return slot < m_flags.size() && m_flags[size_t(slot)] ? qint64(slot) : -1;
    }
    const auto at = std::lower_bound(m_rowids.begin(), m_rowids.end(), rowid);
    return at != m_rowids.end() && *at == rowid ? at - m_rowids.begin() : -1;
}

// Newest first, undated last, equal dates by rowid: the order of lastLines.
bool Reader::newer(qint32 a, qint32 b) const
{
    const bool aDated = m_flags[size_t(a)] & Dated;
    const bool bDated = m_flags[size_t(b)] & Dated;
    if (aDated != bDated)
        return aDated;
    if (aDated && m_dates[size_t(a)] != m_dates[size_t(b)])
        return m_dates[size_t(a)] > m_dates[size_t(b)];
    return rowidOf(a) < rowidOf(b);
}

void Reader::sort(Chat &chat)
{
    if (chat.sorted)
        return;
    std::sort(m_links.begin() + chat.first, m_links.begin() + chat.end,
              [this](qint32 a, qint32 b) { return newer(a, b); });
    // The leading message was the newest, so it is now the first.
    if (chat.at >= 0)
        chat.at = chat.first;
    chat.sorted = true;
}

std::optional<qint64> Reader::next(Chat &chat)
{
    sort(chat);
    if (chat.at < 0 || ++chat.at == chat.end || !(m_flags[size_t(slotAt(chat.at))] & Dated)) {
        chat.at = -1;
        return std::nullopt;
    }
    return m_dates[size_t(slotAt(chat.at))];
}

std::optional<bool> Reader::isText(qint32 slot)
{
    quint8 &flags = m_flags[size_t(slot)];
    if (!(flags & LookedUp)) {
        m_check.bind(1, rowidOf(slot));
        const int rc = m_check.step();
        const bool text = rc == SQLITE_ROW && m_check.int64(0) == 1;
        m_check.reset();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return std::nullopt;
        flags |= LookedUp | (text ? Text : 0);
    }
    return (flags & Text) != 0;
}

std::optional<bool> Reader::talkedBothWays(Chat &chat)
{
    sort(chat);
    int mine = 0, theirs = 0;
    for (qsizetype i = chat.first; i < chat.end && (mine < 1 || theirs < 2); ++i) {
        const qint32 slot = slotAt(i);
        const quint8 flags = m_flags[size_t(slot)];
        if (((flags & Mine) && mine < 1) || ((flags & Theirs) && theirs < 2)) {
            const auto text = isText(slot);
            if (!text)
                return std::nullopt;
            if (*text)
                ++((flags & Mine) ? mine : theirs);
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
        if (chat.at < 0 || m_dates[size_t(slotAt(chat.at))] <= oldest)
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
        const qint64 date = m_dates[size_t(slotAt(chat.at))];
        if (mayKeep[i] || (date >= newest && !keys[i].isEmpty() && wanted.contains(keys[i])))
            queue.push({date, qsizetype(i)});
    }

    QSet<QString> recent;
    while (!queue.empty()) {
        const auto [last, index] = queue.top();
        queue.pop();
        Chat &chat = m_chats[size_t(index)];
        const auto text = isText(slotAt(chat.at));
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
        const qint32 slot = slotAt(i);
        quint8 &flags = m_flags[size_t(slot)];
        if ((flags & LookedUp) && !(flags & Text))
            continue;
        m_row.bind(1, rowidOf(slot));
        const int rc = m_row.step();
        if (rc != SQLITE_ROW) {
            m_row.reset();
            if (rc != SQLITE_DONE)
                return {};
            flags = (flags | LookedUp) & ~Text;
            continue;
        }
        flags |= LookedUp | (m_row.int64(3) == 1 ? Text : 0);
        if (flags & Text) {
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
