// The Messages stand-in: takes the place of the script interpreter on Linux,
// where there is no Messages app. It recognises the application's send and
// probe scripts by their exact text and plays Messages against a chat.db:
// a send appends the rows Messages would write, the probe answers the number
// of enabled accounts. Its settings (see usage()) can make it refuse, fail
// before or after the send, or hang, so every outcome can be tried.
//
//   zib-messages-standin <script file> [arguments...]   like the script interpreter
//   zib-messages-standin --deliver [guid...]             marks sent rows delivered

#include "messages/AppleTime.h"
#include "messages/ScriptTexts.h"
#include "platform/StandinSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <variant>
#include <vector>

namespace {

constexpr int errNotAuthorized = -1743;
constexpr int errCantGet = -1728;
constexpr int errGeneric = -2700;

struct Settings
{
    QString database;
    QString automation; // "allowed", "denied" or anything else (undecided: the user is taken to agree)
    qint64 accounts = 1;
    std::optional<QString> account;  // the `account` column of sent rows
    QString fail;                    // "", "before", "after" or "hang"
    std::optional<QString> failText; // when set, only sends of this text fail
    bool deliver = false;            // write rows already delivered
    int busyTimeoutMs = 5000;        // how long a locked database is waited for
};

void usage()
{
    std::fputs("usage: zib-messages-standin <script file> [arguments...]\n"
               "       zib-messages-standin --deliver [guid...]\n"
               "Settings: the JSON file named by ZIB_MESSAGES_STANDIN, else\n"
               "<XDG config>/zib-messages-standin/settings.json, with the keys\n"
               "  database   path of chat.db (default ~/Library/Messages/chat.db)\n"
               "  automation \"allowed\" or \"denied\" (denied refuses with -1743)\n"
               "  accounts   number of enabled accounts the probe answers (default 1)\n"
               "  account    value of message.account on sent rows (e.g. \"E:me@example.com\")\n"
               "  fail       \"before\", \"after\" or \"hang\"; failText limits it to one text\n"
               "  deliver    true to write sent rows already delivered\n"
               "  busyTimeout milliseconds to wait for a locked database (default 5000)\n",
               stderr);
}

Settings readSettings()
{
    Settings s;
    s.database = QDir::homePath() + QStringLiteral("/Library/Messages/chat.db");
    QFile file(StandinSettings::path());
    if (!file.open(QIODevice::ReadOnly))
        return s;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    if (o.value(QLatin1String("database")).isString())
        s.database = o.value(QLatin1String("database")).toString();
    s.automation = o.value(QLatin1String("automation")).toString();
    if (o.value(QLatin1String("accounts")).isDouble())
        s.accounts = qint64(o.value(QLatin1String("accounts")).toDouble());
    if (o.value(QLatin1String("account")).isString())
        s.account = o.value(QLatin1String("account")).toString();
    s.fail = o.value(QLatin1String("fail")).toString();
    if (o.value(QLatin1String("failText")).isString())
        s.failText = o.value(QLatin1String("failText")).toString();
    s.deliver = o.value(QLatin1String("deliver")).toBool();
    if (o.value(QLatin1String("busyTimeout")).isDouble())
        s.busyTimeoutMs = o.value(QLatin1String("busyTimeout")).toInt();
    return s;
}

// What the script interpreter prints for an uncaught error, and its exit status.
[[noreturn]] void scriptError(const QString &script, const QString &message, int number)
{
    const QString line = QStringLiteral("%1: execution error: %2 (%3)\n").arg(script, message).arg(number);
    std::fputs(line.toUtf8().constData(), stderr);
    std::exit(1);
}

[[noreturn]] void hang()
{
    for (;;)
        ::pause();
}

qint64 appleNanosecondsNow()
{
    return appleTime::nanoseconds(QDateTime::currentDateTimeUtc());
}

// One connection with a busy time-out; every value is bound, never spliced.
class Db
{
public:
    Db(const QString &path, int busyTimeoutMs)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            m_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        sqlite3_busy_timeout(m_db, busyTimeoutMs);
    }
    ~Db() { sqlite3_close(m_db); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    bool ok() const { return m_db != nullptr; }
    QString error() const { return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : m_error; }

    using Value = std::optional<std::variant<qint64, QString>>;

    // Runs one statement; returns the first column of each row.
    std::optional<std::vector<Value>> run(const char *sql, const std::vector<Value> &values = {})
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return std::nullopt;
        for (int i = 0; i < int(values.size()); ++i)
            bindValue(stmt, i + 1, values[i]);
        std::vector<Value> out;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (sqlite3_column_type(stmt, 0) == SQLITE_NULL)
                out.push_back(std::nullopt);
            else if (sqlite3_column_type(stmt, 0) == SQLITE_INTEGER)
                out.push_back(Value(qint64(sqlite3_column_int64(stmt, 0))));
            else
                out.push_back(Value(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                                                      sqlite3_column_bytes(stmt, 0))));
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            return std::nullopt;
        return out;
    }

    bool exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    QSet<QString> columns(const char *table)
    {
        QSet<QString> names;
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = QByteArray("SELECT name FROM pragma_table_info('") + table + "')";
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return names;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            names.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
        sqlite3_finalize(stmt);
        return names;
    }

    // INSERT of the given (column, value) pairs that the table has; the rest keep their defaults.
    std::optional<qint64> insert(const char *table, const std::vector<std::pair<QString, Value>> &fields)
    {
        const QSet<QString> has = columns(table);
        QStringList names, marks;
        std::vector<Value> values;
        for (const auto &[name, value] : fields) {
            if (!has.contains(name))
                continue;
            names << name;
            marks << QStringLiteral("?");
            values.push_back(value);
        }
        const QByteArray sql = QByteArray("INSERT INTO ") + table + " (" + names.join(QLatin1Char(',')).toUtf8() +
                               ") VALUES (" + marks.join(QLatin1Char(',')).toUtf8() + ")";
        if (!run(sql.constData(), values))
            return std::nullopt;
        return sqlite3_last_insert_rowid(m_db);
    }

private:
    static void bindValue(sqlite3_stmt *stmt, int index, const Value &value)
    {
        if (!value) {
            sqlite3_bind_null(stmt, index);
        } else if (const auto *n = std::get_if<qint64>(&*value)) {
            sqlite3_bind_int64(stmt, index, *n);
        } else {
            const QByteArray utf8 = std::get<QString>(*value).toUtf8();
            sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
    }

    sqlite3 *m_db = nullptr;
    QString m_error;
};

std::optional<qint64> firstInt(const std::optional<std::vector<Db::Value>> &rows)
{
    if (!rows || rows->empty() || !rows->front())
        return std::nullopt;
    if (const auto *n = std::get_if<qint64>(&*rows->front()))
        return *n;
    return std::nullopt;
}

std::optional<QString> firstText(const std::optional<std::vector<Db::Value>> &rows)
{
    if (!rows || rows->empty() || !rows->front())
        return std::nullopt;
    if (const auto *s = std::get_if<QString>(&*rows->front()))
        return *s;
    return std::nullopt;
}

struct Target
{
    qint64 chatId = 0;   // 0 until found or made
    qint64 handleId = 0; // 0 for a group chat
    QString service;     // "SMS" or "iMessage"
    QString handle;      // for a participant target
};

// Writes one sent message the way Messages records it, in one transaction so
// that readers never see half of it.
QString writeSend(const QString &script, Db &db, const Settings &settings, Target target, const QString &text)
{
    // A failure leaves nothing written (an unfinished transaction is rolled
    // back, at the latest by the next opener), so the message never went.
    if (!db.exec("BEGIN IMMEDIATE"))
        scriptError(script,
                    QStringLiteral("ZIB_BEFORE_SEND Messages stand-in: the database is busy: %1").arg(db.error()),
                    errGeneric);
    auto fail = [&] {
        const QString why = db.error();
        db.exec("ROLLBACK");
        scriptError(script, QStringLiteral("ZIB_BEFORE_SEND Messages stand-in couldn't write the send: %1").arg(why),
                    errGeneric);
    };

    if (!target.chatId) {
        // A participant: its handle and its one-to-one chat, made when new.
        auto handleId = firstInt(db.run("SELECT ROWID FROM handle WHERE id = ? AND service = ? ORDER BY ROWID LIMIT 1",
                                        {target.handle, target.service}));
        if (!handleId)
            handleId = db.insert("handle", {{QStringLiteral("id"), target.handle},
                                            {QStringLiteral("service"), target.service},
                                            {QStringLiteral("uncanonicalized_id"), target.handle}});
        if (!handleId)
            fail();
        target.handleId = *handleId;
        const QString chatGuid = target.service + QStringLiteral(";-;") + target.handle;
        auto chatId = firstInt(db.run("SELECT ROWID FROM chat WHERE guid = ?", {chatGuid}));
        if (!chatId) {
            chatId = db.insert("chat", {{QStringLiteral("guid"), chatGuid},
                                        {QStringLiteral("chat_identifier"), target.handle},
                                        {QStringLiteral("style"), qint64(45)},
                                        {QStringLiteral("service_name"), target.service},
                                        {QStringLiteral("display_name"), QString()}});
            if (!chatId)
                fail();
            if (!db.columns("chat_handle_join").isEmpty() &&
                !db.run("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?, ?)", {*chatId, *handleId}))
                fail();
        }
        target.chatId = *chatId;
    }

    const qint64 date = appleNanosecondsNow();
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    Db::Value account = std::nullopt;
    if (settings.account)
        account = *settings.account;
    const auto messageId = db.insert("message", {{QStringLiteral("guid"), guid},
                                                 {QStringLiteral("text"), text},
                                                 {QStringLiteral("date"), date},
                                                 {QStringLiteral("date_delivered"), settings.deliver ? date : 0},
                                                 {QStringLiteral("service"), target.service},
                                                 {QStringLiteral("is_from_me"), qint64(1)},
                                                 {QStringLiteral("is_sent"), qint64(1)},
                                                 {QStringLiteral("associated_message_type"), qint64(0)},
                                                 {QStringLiteral("item_type"), qint64(0)},
                                                 {QStringLiteral("handle_id"), target.handleId},
                                                 {QStringLiteral("account"), account},
                                                 {QStringLiteral("error"), qint64(0)}});
    if (!messageId)
        fail();
    const bool withDate = db.columns("chat_message_join").contains(QStringLiteral("message_date"));
    const bool joined =
        withDate
            ? db.run("INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?, ?, ?)",
                     {target.chatId, *messageId, date})
                  .has_value()
            : db.run("INSERT INTO chat_message_join (chat_id, message_id) VALUES (?, ?)", {target.chatId, *messageId})
                  .has_value();
    if (!joined || !db.exec("COMMIT"))
        fail();
    return guid;
}

int runSend(const QString &script, const QStringList &argv, const Settings &settings)
{
    if (argv.size() < 4)
        scriptError(script, QStringLiteral("Can't get item %1 of argv.").arg(argv.size() + 1), errCantGet);
    const QString &text = argv[0], &chatArg = argv[1], &handle = argv[2], &service = argv[3];
    const bool failsHere = !settings.failText || *settings.failText == text;
    const QString fail = failsHere ? settings.fail : QString();
    if (fail == QLatin1String("hang"))
        hang();
    const bool denied = settings.automation == QLatin1String("denied");

    Db db(settings.database, settings.busyTimeoutMs);
    if (!db.ok())
        scriptError(script, QStringLiteral("Messages stand-in can't open %1: %2").arg(settings.database, db.error()),
                    errGeneric);

    Target target;
    // A chat named by its guid; a refused application can't even look.
    if (!chatArg.isEmpty() && !denied && fail != QLatin1String("before")) {
        if (auto id = firstInt(db.run("SELECT ROWID FROM chat WHERE guid = ?", {chatArg}))) {
            target.chatId = *id;
            const QSet<QString> chatColumns = db.columns("chat");
            std::optional<QString> serviceName;
            if (chatColumns.contains(QStringLiteral("service_name")))
                serviceName = firstText(db.run("SELECT service_name FROM chat WHERE ROWID = ?", {*id}));
            if (!serviceName || serviceName->isEmpty())
                serviceName = chatArg.section(QLatin1Char(';'), 0, 0);
            target.service = *serviceName == QLatin1String("SMS") ? QStringLiteral("SMS") : QStringLiteral("iMessage");
            const auto style = firstInt(db.run("SELECT style FROM chat WHERE ROWID = ?", {*id}));
            if (style.value_or(45) == 45)
                target.handleId = firstInt(db.run("SELECT handle_id FROM chat_handle_join WHERE chat_id = ? "
                                                  "ORDER BY handle_id LIMIT 1",
                                                  {*id}))
                                      .value_or(0);
        }
    }
    if (!target.chatId) {
        if (handle.isEmpty())
            scriptError(script, QStringLiteral("ZIB_BEFORE_SEND no chat and no number to send to"), errGeneric);
        const QString kind = service == QLatin1String("SMS") ? QStringLiteral("SMS") : QStringLiteral("iMessage");
        if (denied)
            scriptError(script, QStringLiteral("ZIB_BEFORE_SEND Not authorized to send Apple events to Messages."),
                        errNotAuthorized);
        if (settings.accounts < 1)
            scriptError(script,
                        QStringLiteral("ZIB_BEFORE_SEND Messages got an error: Can't get account 1 whose service "
                                       "type = %1.")
                            .arg(kind),
                        errCantGet);
        if (fail == QLatin1String("before"))
            scriptError(
                script,
                QStringLiteral("ZIB_BEFORE_SEND Messages got an error: Can't get participant \"%1\".").arg(handle),
                errCantGet);
        target.service = kind;
        target.handle = handle;
    }
    if (fail == QLatin1String("after"))
        scriptError(script, QStringLiteral("ZIB_AFTER_SEND Messages got an error: Can't send the message."), -1708);

    writeSend(script, db, settings, target, text);
    std::fputs("sent\n", stdout);
    return 0;
}

int runProbe(const QString &script, const Settings &settings)
{
    if (settings.fail == QLatin1String("hang") && !settings.failText)
        hang();
    if (settings.automation == QLatin1String("denied"))
        scriptError(script, QStringLiteral("Not authorized to send Apple events to Messages."), errNotAuthorized);
    std::fputs(QByteArray::number(std::max<qint64>(settings.accounts, 0)).append('\n').constData(), stdout);
    return 0;
}

int runDeliver(const QStringList &guids, const Settings &settings)
{
    Db db(settings.database, settings.busyTimeoutMs);
    if (!db.ok()) {
        std::fprintf(stderr, "messages-standin: can't open %s: %s\n", qPrintable(settings.database),
                     qPrintable(db.error()));
        return 1;
    }
    const qint64 now = appleNanosecondsNow();
    bool ok = db.exec("BEGIN IMMEDIATE");
    if (guids.isEmpty()) {
        ok = ok && db.run("UPDATE message SET date_delivered = ? WHERE is_from_me = 1 AND "
                          "COALESCE(date_delivered, 0) = 0",
                          {now});
    }
    for (const QString &guid : guids)
        ok = ok && db.run("UPDATE message SET date_delivered = ? WHERE guid = ?", {now, guid});
    ok = ok && db.exec("COMMIT");
    if (!ok) {
        std::fprintf(stderr, "messages-standin: %s\n", qPrintable(db.error()));
        db.exec("ROLLBACK");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        usage();
        return args.isEmpty() ? 2 : 0;
    }
    const Settings settings = readSettings();
    if (args[0] == QLatin1String("--deliver"))
        return runDeliver(args.mid(1), settings);

    const QString script = args[0];
    QFile file(script);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "messages-standin: %s: No such file or directory\n", qPrintable(script));
        return 1;
    }
    const QByteArray source = file.readAll();
    if (source == ScriptTexts::send)
        return runSend(script, args.mid(1), settings);
    if (source == ScriptTexts::probe)
        return runProbe(script, settings);
    scriptError(script, QStringLiteral("The Messages stand-in runs only the application's send and probe scripts."),
                errGeneric);
}
