#include "ChatDbGenerator.h"

#include "support/ChatDbFixture.h"

#include <QFile>
#include <QList>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr qint64 kNs = 1'000'000'000;
// 2025-06-01T00:00:00Z in Apple time.
constexpr qint64 kEndSeconds = 770'428'800;

struct Random
{
    quint64 state;
    quint64 next()
    {
        quint64 z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    int below(int n) { return int(next() % quint64(n)); }
    bool chance(double p) { return unit() < p; }
};

void run(sqlite3 *db, const std::string &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error("generator: " + why);
    }
}

class Stmt
{
public:
    Stmt(sqlite3 *db, const char *sql)
        : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("generator: ") + sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    void text(int i, const QByteArray &v)
    {
        sqlite3_bind_text(m_stmt, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    void blob(int i, const QByteArray &v)
    {
        sqlite3_bind_blob(m_stmt, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    void integer(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void null(int i) { sqlite3_bind_null(m_stmt, i); }
    qint64 exec()
    {
        if (sqlite3_step(m_stmt) != SQLITE_DONE)
            throw std::runtime_error(std::string("generator: ") + sqlite3_errmsg(m_db));
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        return sqlite3_last_insert_rowid(m_db);
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

const char *const kWords[] = {
    "the",   "a",      "you",       "I",    "to",       "and",       "is",      "it",       "that",
    "for",   "on",     "are",       "with", "can",      "we",        "meeting", "tomorrow", "thanks",
    "great", "sounds", "good",      "call", "later",    "price",     "quote",   "order",    "delivery",
    "today", "week",   "available", "send", "contract", "sure",      "perfect", "let",      "me",
    "know",  "when",   "works",     "free", "morning",  "afternoon", "invoice", "deal",     "happy",
    "see",   "café",   "über",      "👍",    "😀",        "🙏",         "ok",
};

QByteArray sentence(Random &r, int words)
{
    QByteArray out;
    for (int i = 0; i < words; ++i) {
        if (i)
            out += ' ';
        out += kWords[r.below(int(std::size(kWords)))];
    }
    return out;
}

// Words per text: mostly short, a long tail, and a few very long texts.
int wordCount(Random &r)
{
    if (r.chance(0.0005))
        return 2000 + r.below(12000); // up to ~80 KB: the 0x82 length form
    const double x = std::exp(1.8 + 0.9 * (r.unit() + r.unit() + r.unit() - 1.5));
    return std::max(1, int(x));
}

QByteArray guid(Random &r)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray g(36, '-');
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            continue;
        g[i] = hex[r.next() & 15];
    }
    return g;
}

} // namespace

void generateChatDb(const QString &path, const ChatDbShape &shape)
{
    QFile::remove(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        throw std::runtime_error("generator: cannot create the file");
    }
    struct Closer
    {
        sqlite3 *db;
        ~Closer() { sqlite3_close_v2(db); }
    } closer{db};

    // Tables first, indexes after the rows: the same end state, built faster.
    const QList<QByteArray> statements = ChatDbFixture::schema(ChatDbFixture::Shape::Full).split(';');
    std::string tables, indexes;
    for (const QByteArray &s : statements) {
        const QByteArray t = s.trimmed();
        if (t.isEmpty())
            continue;
        (t.startsWith("CREATE INDEX") ? indexes : tables) += t.toStdString() + ";\n";
    }
    run(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144;");
    run(db, tables);
    run(db, "BEGIN");

    Random r{shape.seed};
    Stmt handle(db, "INSERT INTO handle (id, service) VALUES (?, ?)");
    Stmt chat(db, "INSERT INTO chat (guid, style, chat_identifier, service_name, display_name) VALUES (?, ?, ?, ?, ?)");
    Stmt chatHandle(db, "INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?, ?)");
    Stmt message(db, "INSERT INTO message (guid, text, attributedBody, date, date_delivered, service, is_from_me, "
                     "associated_message_type, item_type, handle_id, account, error, thread_originator_guid, is_sent, "
                     "is_delivered, is_finished) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)");
    Stmt join(db, "INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?, ?, ?)");

    struct ChatInfo
    {
        qint64 handle;
        bool sms;
    };
    std::vector<ChatInfo> chats;
    chats.reserve(size_t(shape.chats));
    for (int c = 0; c < shape.chats; ++c) {
        const bool sms = r.chance(0.3);
        const bool group = r.chance(0.1);
        const QByteArray id = r.chance(0.8) ? "+1555" + QByteArray::number(1000000 + c)
                                            : "person" + QByteArray::number(c) + "@example.com";
        const QByteArray service = sms ? "SMS" : "iMessage";
        handle.text(1, id);
        handle.text(2, service);
        const qint64 h = handle.exec();
        chat.text(1, service + (group ? ";+;chat" : ";-;") + id);
        chat.integer(2, group ? 43 : 45);
        chat.text(3, id);
        chat.text(4, service);
        if (group && r.chance(0.5))
            chat.text(5, "Team " + QByteArray::number(c));
        else
            chat.text(5, QByteArray(""));
        const qint64 chatId = chat.exec();
        chatHandle.integer(1, chatId);
        chatHandle.integer(2, h);
        chatHandle.exec();
        chats.push_back({h, sms});
    }

    const qint64 start = (kEndSeconds - qint64(shape.years) * 365 * 86400) * kNs;
    const qint64 step = (kEndSeconds * kNs - start) / shape.messages;
    QByteArray lastGuid;
    for (int m = 0; m < shape.messages; ++m) {
        const int c = r.below(shape.chats);
        const ChatInfo &info = chats[size_t(c)];
        const bool fromMe = r.chance(0.25);
        const bool reaction = r.chance(0.03);
        const qint64 date = start + qint64(m) * step + qint64(r.below(int(std::min<qint64>(step, 1'000'000'000))));
        QByteArray text = reaction ? "Loved \u201C" + sentence(r, 3) + "\u201D" : sentence(r, wordCount(r));
        if (r.chance(0.02))
            text = QByteArray("\xEF\xBF\xBC", 3) + text; // an attachment placeholder

        const QByteArray g = guid(r);
        message.text(1, g);
        // A third of the texts live only in attributedBody, as on newer systems.
        const bool bodyOnly = m % 3 == 0;
        if (bodyOnly)
            message.null(2);
        else
            message.text(2, text);
        message.blob(3, typedStream::attributedBody(text));
        message.integer(4, date);
        if (fromMe)
            message.integer(5, r.chance(0.95) ? date + 2 * kNs : 0);
        else
            message.integer(5, 0);
        message.text(6, info.sms ? QByteArray("SMS") : QByteArray("iMessage"));
        message.integer(7, fromMe ? 1 : 0);
        message.integer(8, reaction ? 2000 + r.below(6) : 0);
        message.integer(9, r.chance(0.01) ? 1 : 0);
        message.integer(10, info.handle);
        if (fromMe)
            message.text(11, r.chance(0.9) ? QByteArray("E:me@example.com") : QByteArray("P:+15552010009"));
        else
            message.null(11);
        message.integer(12, r.chance(0.002) ? 22 : 0);
        if (reaction || (r.chance(0.01) && !lastGuid.isEmpty()))
            message.text(13, lastGuid);
        else
            message.null(13);
        message.integer(14, fromMe ? 1 : 0);
        message.integer(15, fromMe ? 1 : 0);
        const qint64 rowid = message.exec();
        join.integer(1, c + 1);
        join.integer(2, rowid);
        join.integer(3, date);
        join.exec();
        lastGuid = g;
    }
    run(db, "COMMIT");
    run(db, indexes);
    run(db, "ANALYZE");
}

qint64 generatedEndNanoseconds()
{
    return kEndSeconds * kNs;
}

QString benchmarkChatDb(int &argc, char **argv)
{
    QString path = QStringLiteral("/tmp/zib-bench-chat.db");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--chatdb=", 9) == 0) {
            path = QString::fromLocal8Bit(argv[i] + 9);
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    if (!QFile::exists(path)) {
        std::printf("generating %s ...\n", qPrintable(path));
        generateChatDb(path);
    }
    return path;
}
