#include "bringback/QuietScan.h"

#include "bringback/QuietReader.h"

#include "base/Json.h"
#include "base/Text.h"
#include "messages/AppleTime.h"
#include "messages/MessagesDB.h"

#include <QHash>

#include <sqlite3.h>

#include <algorithm>
#include <array>

namespace {

constexpr qint64 daySeconds = 86'400;
constexpr qint64 quietAfterSeconds = 21 * daySeconds;
constexpr qint64 forgottenAfterSeconds = 365 * daySeconds;
constexpr int keepDaysFrom = 21;
constexpr int keepDaysTo = 120;

// Lower case, matched as plain substrings.
const std::array<QString, 16> automatedPatterns = {
    QStringLiteral("verification code"), QStringLiteral("your code is"),  QStringLiteral("security code"),
    QStringLiteral("one-time"),          QStringLiteral("one time code"), QStringLiteral("do not share"),
    QStringLiteral("reply stop"),        QStringLiteral("text stop"),     QStringLiteral("to unsubscribe"),
    QStringLiteral("msg&data"),          QStringLiteral("msg & data"),    QStringLiteral("appointment reminder"),
    QStringLiteral("your order"),        QStringLiteral("has shipped"),   QStringLiteral("out for delivery"),
    QStringLiteral("tracking number"),
};

const std::array<QString, 26> leadWords = {
    QStringLiteral("see it"),      QStringLiteral("showing"),     QStringLiteral("available"),
    QStringLiteral("price"),       QStringLiteral("offer"),       QStringLiteral("buy"),
    QStringLiteral("sell"),        QStringLiteral("listing"),     QStringLiteral("house"),
    QStringLiteral("home"),        QStringLiteral("property"),    QStringLiteral("quote"),
    QStringLiteral("estimate"),    QStringLiteral("interested"),  QStringLiteral("schedule"),
    QStringLiteral("appointment"), QStringLiteral("call"),        QStringLiteral("meet"),
    QStringLiteral("tour"),        QStringLiteral("rate"),        QStringLiteral("budget"),
    QStringLiteral("when can"),    QStringLiteral("how much"),    QStringLiteral("still open"),
    QStringLiteral("next week"),   QStringLiteral("let me know"),
};

template<size_t N>
bool containsAny(const QString &lowered, const std::array<QString, N> &phrases)
{
    return std::any_of(phrases.begin(), phrases.end(), [&](const QString &p) { return lowered.contains(p); });
}

// The characters with the Unicode numeric property, one code point each.
QStringList numerals(const QString &s)
{
    QStringList out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s[i].unicode();
        qsizetype width = 1;
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            width = 2;
        }
        if (QChar::isNumber(c))
            out << s.mid(i, width);
        i += width - 1;
    }
    return out;
}

qint64 boundBefore(const QDateTime &now, qint64 seconds)
{
    return appleTime::nanoseconds(now.addSecs(-seconds));
}

bool isTheirs(const QuietLine &line)
{
    return !line.fromMe;
}

// A read transaction for the scope, so that all its statements see one state of the database.
class ReadTransaction
{
public:
    explicit ReadTransaction(const sqlite::Connection &db)
        : m_db(db)
    {
        m_open = m_db.prepare("BEGIN").step() == SQLITE_DONE;
    }
    ~ReadTransaction()
    {
        if (m_open)
            m_db.prepare("COMMIT").step();
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    const sqlite::Connection &m_db;
    bool m_open = false;
};

} // namespace

QJsonObject QuietLine::toJson() const
{
    return QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("fromMe"), fromMe}};
}

std::optional<QuietLine> QuietLine::fromJson(const QJsonObject &object)
{
    json::Reader r(object);
    QuietLine line{r.text(QStringLiteral("text")), r.boolean(QStringLiteral("fromMe"))};
    if (!r.ok())
        return std::nullopt;
    return line;
}

std::optional<QString> QuietLead::lastFromThem() const
{
    const auto it = std::find_if(lines.rbegin(), lines.rend(), isTheirs);
    if (it == lines.rend())
        return std::nullopt;
    return it->text;
}

QString QuietLead::initials() const
{
    if (!name || name->isEmpty())
        return QStringLiteral("#");
    QString out;
    for (const QString &word : name->split(u' ', Qt::SkipEmptyParts).mid(0, 2))
        out += text::leftGraphemes(word, 1);
    return out.toUpper();
}

bool QuietLead::unanswered() const
{
    if (lines.empty() || lines.back().fromMe)
        return false;
    const auto theirs = lastFromThem();
    return theirs && theirs->contains(u'?');
}

QString handleKey(const QString &handle)
{
    if (handle.contains(u'@'))
        return handle.toLower();
    const QStringList digits = numerals(handle);
    return digits.mid(std::max<qsizetype>(0, digits.size() - 10)).join(QString());
}

namespace QuietScan {

bool passesHandleTest(const QString &handle)
{
    if (handle.contains(u'@')) {
        const QString lowered = handle.toLower();
        return !lowered.startsWith(QLatin1String("no-reply")) && !lowered.startsWith(QLatin1String("noreply"));
    }
    return numerals(handle).size() >= 10;
}

sqlite::Connection open()
{
    sqlite::Connection db = sqlite::Connection::openReadOnly(MessagesDB::path());
    db.setBusyTimeout(busyTimeoutMs);
    return db;
}

QByteArray chatQuery(bool withService)
{
    return QByteArray("SELECT ROWID, guid, COALESCE(chat_identifier, ''), ") +
           (withService ? "COALESCE(service_name, '')" : "''") + " FROM chat WHERE style = 45";
}

QByteArray totalsQuery()
{
    return "SELECT cmj.chat_id, m.date, m.is_from_me FROM message m\n"
           "CROSS JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
           "WHERE COALESCE(m.associated_message_type, 0) = 0";
}

QByteArray linesQuery()
{
    return "SELECT m.text, m.attributedBody, m.is_from_me FROM message m\n"
           "JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
           "JOIN chat c ON c.ROWID = cmj.chat_id\n"
           "WHERE c.guid = ? AND COALESCE(m.associated_message_type, 0) = 0\n"
           "ORDER BY m.date DESC LIMIT 12";
}

QByteArray repliedQuery(qsizetype guids)
{
    QByteArray sql = "SELECT DISTINCT c.guid FROM message m\n"
                     "JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
                     "JOIN chat c ON c.ROWID = cmj.chat_id\n"
                     "WHERE m.is_from_me = 0 AND m.date > ? AND COALESCE(m.associated_message_type, 0) = 0 "
                     "AND c.guid IN (";
    for (qsizetype i = 0; i < guids; ++i)
        sql += i ? ",?" : "?";
    return sql + ')';
}

std::optional<std::vector<ChatSummary>> readChats(const sqlite::Connection &db, qint64 oldest, bool withService)
{
    // The one-to-one chats, then their totals from one pass over the messages in
    // the order they are stored: gathering each chat's messages in turn would
    // visit the message table at random, several times slower on a long history.
    sqlite::Statement chats = db.prepare(chatQuery(withService));
    if (!chats)
        return std::nullopt;
    struct Totals
    {
        ChatSummary summary;
        bool dated = false;
    };
    std::vector<Totals> all;
    QHash<qint64, size_t> byRowid;
    int rc;
    while ((rc = chats.step()) == SQLITE_ROW) {
        if (chats.isNull(1))
            continue;
        byRowid.insert(chats.int64(0), all.size());
        all.push_back({{chats.text(1), chats.text(2), 0, 0, 0, chats.text(3)}, false});
    }
    if (rc != SQLITE_DONE)
        return std::nullopt;

    sqlite::Statement messages = db.prepare(totalsQuery());
    if (!messages)
        return std::nullopt;
    while ((rc = messages.step()) == SQLITE_ROW) {
        const auto at = byRowid.constFind(messages.int64(0));
        if (at == byRowid.cend())
            continue; // a group chat
        Totals &chat = all[*at];
        if (!messages.isNull(1)) {
            const qint64 date = messages.int64(1);
            chat.summary.last = chat.dated ? std::max(chat.summary.last, date) : date;
            chat.dated = true;
        }
        if (!messages.isNull(2)) {
            const qint64 fromMe = messages.int64(2);
            chat.summary.mine += fromMe == 1;
            chat.summary.theirs += fromMe == 0;
        }
    }
    if (rc != SQLITE_DONE)
        return std::nullopt;

    std::vector<ChatSummary> out;
    for (Totals &chat : all) {
        if (chat.dated && chat.summary.last > oldest)
            out.push_back(std::move(chat.summary));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ChatSummary &a, const ChatSummary &b) { return a.last > b.last; });
    return out;
}

std::vector<ChatSummary> quietChats(const std::vector<ChatSummary> &chats, qint64 newest, qint64 oldest, int limit)
{
    QSet<QString> recent;
    for (const ChatSummary &c : chats) {
        if (c.last >= newest) {
            const QString key = handleKey(c.handle);
            if (!key.isEmpty())
                recent.insert(key);
        }
    }
    std::vector<ChatSummary> kept;
    for (const ChatSummary &c : chats) {
        if (c.last < newest && c.last > oldest && c.mine > 0 && c.theirs > 1 && passesHandleTest(c.handle) &&
            !recent.contains(handleKey(c.handle)))
            kept.push_back(c);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ChatSummary &a, const ChatSummary &b) { return a.last > b.last; });
    if (kept.size() > size_t(std::max(limit, 0)))
        kept.resize(size_t(std::max(limit, 0)));
    return kept;
}

std::vector<QuietLine> lastLines(const sqlite::Connection &db, const QString &guid)
{
    std::vector<QuietLine> lines;
    sqlite::Statement st = db.prepare(linesQuery());
    if (!st || !st.bind(1, guid))
        return lines;
    while (st.step() == SQLITE_ROW) {
        if (auto line = lineOf(st))
            lines.push_back(std::move(*line));
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

bool worthIt(const std::vector<QuietLine> &lines)
{
    const auto theirs = std::count_if(lines.begin(), lines.end(), isTheirs);
    if (theirs < 2 || theirs == qsizetype(lines.size()))
        return false;
    for (const QuietLine &line : lines) {
        if (containsAny(line.text.toLower(), automatedPatterns))
            return false;
    }
    return std::any_of(lines.begin(), lines.end(),
                       [](const QuietLine &l) { return isTheirs(l) && text::graphemeCount(l.text) > 7; });
}

int score(const std::vector<QuietLine> &lines, int quietDays)
{
    int total = 0;
    if (!lines.empty() && isTheirs(lines.back())) {
        total += 3;
        if (lines.back().text.contains(u'?'))
            total += 3;
    }
    if (quietDays >= keepDaysFrom && quietDays <= keepDaysTo)
        total += 2;
    QStringList theirs;
    for (const QuietLine &line : lines) {
        if (isTheirs(line))
            theirs << line.text.toLower();
    }
    if (theirs.size() >= 3)
        total += 1;
    if (containsAny(theirs.join(u' '), leadWords))
        total += 2;
    return total;
}

std::vector<QuietLead> dedupe(const std::vector<QuietLead> &leads)
{
    std::vector<QuietLead> out;
    QSet<QString> seen;
    for (const QuietLead &lead : leads) {
        const QString key = handleKey(lead.handle);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.push_back(lead);
    }
    return out;
}

namespace {

// The lead of a quiet chat, when its lines are worth reviving.
std::optional<QuietLead> leadOf(const ChatSummary &chat, std::vector<QuietLine> lines, const QDateTime &now)
{
    if (!worthIt(lines))
        return std::nullopt;
    QuietLead lead;
    lead.id = chat.guid;
    lead.handle = chat.handle;
    lead.lastAt = appleTime::moment(chat.last);
    lead.quietDays = int(std::max<qint64>(0, lead.lastAt.msecsTo(now) / (daySeconds * 1000)));
    lead.score = score(lines, lead.quietDays);
    lead.lines = std::move(lines);
    lead.chatService = chat.service;
    return lead;
}

// Best first, one lead a person.
std::vector<QuietLead> ranked(std::vector<QuietLead> leads)
{
    std::stable_sort(leads.begin(), leads.end(), [](const QuietLead &a, const QuietLead &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.lastAt > b.lastAt;
    });
    return dedupe(leads);
}

} // namespace

std::optional<std::vector<QuietLead>> scan(const sqlite::Connection &db, const QDateTime &now)
{
    // The chats and lines scanAll finds, from the indexes and the few message
    // rows the rules need instead of every row, in one snapshot.
    const ReadTransaction snapshot(db);
    auto reader = Reader::read(db, true);
    if (!reader)
        reader = Reader::read(db, false);
    if (!reader)
        return std::nullopt;
    const auto picks =
        reader->quiet(boundBefore(now, quietAfterSeconds), boundBefore(now, forgottenAfterSeconds), chatLimit);
    if (!picks)
        return std::nullopt;

    std::vector<QuietLead> leads;
    for (const Reader::Pick &pick : *picks) {
        const Reader::Chat &chat = reader->chat(pick.chat);
        if (auto lead =
                leadOf({chat.guid, chat.handle, pick.last, 0, 0, chat.service}, reader->lastLines(pick.chat), now))
            leads.push_back(std::move(*lead));
    }
    return ranked(std::move(leads));
}

std::optional<std::vector<QuietLead>> scanAll(const sqlite::Connection &db, const QDateTime &now)
{
    const qint64 newest = boundBefore(now, quietAfterSeconds);
    const qint64 oldest = boundBefore(now, forgottenAfterSeconds);
    auto chats = readChats(db, oldest, true);
    if (!chats)
        chats = readChats(db, oldest, false);
    if (!chats)
        return std::nullopt;

    std::vector<QuietLead> leads;
    for (const ChatSummary &chat : quietChats(*chats, newest, oldest, chatLimit)) {
        if (auto lead = leadOf(chat, lastLines(db, chat.guid), now))
            leads.push_back(std::move(*lead));
    }
    return ranked(std::move(leads));
}

std::optional<QSet<QString>> replied(const QStringList &guids, const QDateTime &since)
{
    const sqlite::Connection db = open();
    if (!db)
        return std::nullopt;
    sqlite::Statement st = db.prepare(repliedQuery(guids.size()));
    if (!st)
        return std::nullopt;
    st.bind(1, appleTime::nanoseconds(since));
    for (int i = 0; i < guids.size(); ++i)
        st.bind(i + 2, guids[i]);
    QSet<QString> answered;
    while (st.step() == SQLITE_ROW) {
        if (!st.isNull(0))
            answered.insert(st.text(0));
    }
    return answered;
}

QString service(const QString &guid, const std::optional<QString> &serviceName)
{
    if (guid.startsWith(QLatin1String("SMS;")))
        return QStringLiteral("SMS");
    if (guid.startsWith(QLatin1String("iMessage;")))
        return QStringLiteral("iMessage");
    const QString lowered = serviceName.value_or(QString()).toLower();
    if (lowered == QLatin1String("sms") || lowered == QLatin1String("rcs"))
        return QStringLiteral("SMS");
    return QStringLiteral("iMessage");
}

QString pretty(const QString &handle)
{
    if (handle.contains(u'@'))
        return handle;
    const QStringList digits = numerals(handle);
    if (digits.size() == 10 || (digits.size() == 11 && digits.front() == u"1")) {
        const QStringList d = digits.mid(digits.size() - 10);
        return u'(' + d.mid(0, 3).join(QString()) + QStringLiteral(") ") + d.mid(3, 3).join(QString()) + u'-' +
               d.mid(6).join(QString());
    }
    return handle;
}

} // namespace QuietScan
