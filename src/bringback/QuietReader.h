#pragma once

// How the quiet-conversation scan reads the Messages database. Most of the
// file is message rows, wide with their texts and attributed bodies; the
// indexes on the message table hold each message's date and sender in a
// tenth of the space. The reader takes the chats, their links and those two
// columns from the indexes, then looks message rows up one by one only where
// the scan's rules need a row's own columns: whether it is an attached event
// (a reaction), and the texts of the chats it keeps. Its answers are those
// of readChats, quietChats and lastLines, without reading every row.

#include "bringback/QuietScan.h"

#include <optional>
#include <vector>

namespace QuietScan {

class Reader
{
public:
    struct Chat
    {
        qint64 rowid = 0;
        QString guid;
        QString handle;
        QString service;
        qsizetype first = 0; // its messages are m_links[first, end)
        qsizetype end = 0;
        qint64 mine = 0; // attached events counted too
        qint64 theirs = 0;
        qsizetype at = -1;   // the message whose date leads it in the scan's queue; -1: no dated message
        bool sorted = false; // its messages are in the order of lastLines
    };

    // A quiet chat the scan keeps.
    struct Pick
    {
        qsizetype chat = 0;
        qint64 last = 0; // raw Apple time of its newest text
    };

    // The one-to-one chats and their messages, inside the caller's read
    // transaction; nothing when a statement does not prepare or a step fails.
    static std::optional<Reader> read(const sqlite::Connection &db, bool withService);

    // The chats quietChats keeps of what readChats reads, in the same order;
    // nothing when a row cannot be read.
    std::optional<std::vector<Pick>> quiet(qint64 newest, qint64 oldest, int limit);
    // What lastLines reads for the chat.
    std::vector<QuietLine> lastLines(qsizetype chat);

    const Chat &chat(qsizetype index) const { return m_chats[size_t(index)]; }

private:
    // What is known of a message, by bit.
    enum Flag : quint8 {
        Exists = 1,
        Dated = 2,
        Mine = 4,
        Theirs = 8,
        LookedUp = 16, // its row was read
        Text = 32,     // it is no attached event (when looked up)
    };

    Reader() = default;
    bool readChats(const sqlite::Connection &db, bool withService);
    bool readMessages(const sqlite::Connection &db);
    bool readLinks(const sqlite::Connection &db);

    // Messages are kept by slot: rowid minus m_base while the rowids are
    // dense, else the rank of the rowid in m_rowids.
    qint64 slotOf(qint64 rowid) const;
    qint64 rowidOf(qint32 slot) const { return m_rowids.empty() ? m_base + slot : m_rowids[size_t(slot)]; }
    qint32 slotAt(qsizetype link) const { return m_links[size_t(link)]; }
    bool newer(qint32 a, qint32 b) const;
    void sort(Chat &chat);
    std::optional<qint64> next(Chat &chat);
    std::optional<bool> isText(qint32 slot);
    std::optional<bool> talkedBothWays(Chat &chat);

    std::vector<Chat> m_chats;
    qint64 m_base = 0;
    std::vector<qint64> m_rowids; // ascending; empty while the rowids are dense
    std::vector<qint64> m_dates;
    std::vector<quint8> m_flags;
    std::vector<qint32> m_links; // message slots, chat by chat
    sqlite::Statement m_check;   // is a row a text
    sqlite::Statement m_row;     // a row's text columns
};

// A handle that may be a person's: an address but a no-reply one, or a number
// of at least ten numeric characters.
bool passesHandleTest(const QString &handle);

// One text from a row whose columns 0 to 2 are text, attributedBody and
// is_from_me; nothing when no text is left.
std::optional<QuietLine> lineOf(const sqlite::Statement &row);

} // namespace QuietScan
