#include "support/ChatDbFixture.h"

#include <QFile>

#include <sqlite3.h>

#include <stdexcept>

namespace {

const char kSmallSchema[] = R"SQL(
CREATE TABLE message (
    ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT,
    attributedBody BLOB, date INTEGER, date_delivered INTEGER, service TEXT,
    is_from_me INTEGER DEFAULT 0, associated_message_type INTEGER DEFAULT 0,
    item_type INTEGER DEFAULT 0, handle_id INTEGER DEFAULT 0, account TEXT,
    error INTEGER DEFAULT 0, thread_originator_guid TEXT);
CREATE TABLE chat (
    ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, chat_identifier TEXT,
    style INTEGER, service_name TEXT, display_name TEXT);
CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, PRIMARY KEY (chat_id, message_id));
CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER, UNIQUE (chat_id, handle_id));
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, service TEXT);
)SQL";

// An older database, before reactions, item types, threads and chat services.
const char kOldSchema[] = R"SQL(
CREATE TABLE message (
    ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT,
    attributedBody BLOB, date INTEGER, date_delivered INTEGER, service TEXT,
    is_from_me INTEGER DEFAULT 0, handle_id INTEGER DEFAULT 0, account TEXT,
    error INTEGER DEFAULT 0);
CREATE TABLE chat (
    ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, chat_identifier TEXT,
    style INTEGER, display_name TEXT);
CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, PRIMARY KEY (chat_id, message_id));
CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER, UNIQUE (chat_id, handle_id));
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, service TEXT);
)SQL";

// The tables, columns and indexes of the Messages database of a current macOS
// (its triggers call functions only Messages defines, so they are left out).
const char kFullSchema[] = R"SQL(
CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key));
CREATE TABLE deleted_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL);
CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));
CREATE TABLE sync_deleted_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL, recordID TEXT );
CREATE TABLE message_processing_task (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL, task_flags INTEGER NOT NULL );
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service) );
CREATE TABLE sync_deleted_chats (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL, recordID TEXT,timestamp INTEGER);
CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id));
CREATE TABLE sync_deleted_attachments (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL, recordID TEXT );
CREATE TABLE kvtable (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, key TEXT UNIQUE NOT NULL, value BLOB NOT NULL);
CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER DEFAULT 0, PRIMARY KEY (chat_id, message_id));
CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT, replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, subject TEXT, country TEXT, attributedBody BLOB, version INTEGER DEFAULT 0, type INTEGER DEFAULT 0, service TEXT, account TEXT, account_guid TEXT, error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, date_delivered INTEGER, is_delivered INTEGER DEFAULT 0, is_finished INTEGER DEFAULT 0, is_emote INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, is_empty INTEGER DEFAULT 0, is_delayed INTEGER DEFAULT 0, is_auto_reply INTEGER DEFAULT 0, is_prepared INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0, is_system_message INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0, has_dd_results INTEGER DEFAULT 0, is_service_message INTEGER DEFAULT 0, is_forward INTEGER DEFAULT 0, was_downgraded INTEGER DEFAULT 0, is_archive INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0, cache_roomnames TEXT, was_data_detected INTEGER DEFAULT 0, was_deduplicated INTEGER DEFAULT 0, is_audio_message INTEGER DEFAULT 0, is_played INTEGER DEFAULT 0, date_played INTEGER, item_type INTEGER DEFAULT 0, other_handle INTEGER DEFAULT 0, group_title TEXT, group_action_type INTEGER DEFAULT 0, share_status INTEGER DEFAULT 0, share_direction INTEGER DEFAULT 0, is_expirable INTEGER DEFAULT 0, expire_state INTEGER DEFAULT 0, message_action_type INTEGER DEFAULT 0, message_source INTEGER DEFAULT 0, associated_message_guid TEXT, associated_message_type INTEGER DEFAULT 0, balloon_bundle_id TEXT, payload_data BLOB, expressive_send_style_id TEXT, associated_message_range_location INTEGER DEFAULT 0, associated_message_range_length INTEGER DEFAULT 0, time_expressive_send_played INTEGER, message_summary_info BLOB, ck_sync_state INTEGER DEFAULT 0, ck_record_id TEXT, ck_record_change_tag TEXT, destination_caller_id TEXT, is_corrupt INTEGER DEFAULT 0, reply_to_guid TEXT, sort_id INTEGER, is_spam INTEGER DEFAULT 0, has_unseen_mention INTEGER DEFAULT 0, thread_originator_guid TEXT, thread_originator_part TEXT, syndication_ranges TEXT DEFAULT NULL, synced_syndication_ranges TEXT DEFAULT NULL, was_delivered_quietly INTEGER DEFAULT 0, did_notify_recipient INTEGER DEFAULT 0, date_retracted INTEGER, date_edited INTEGER, was_detonated INTEGER DEFAULT 0, part_count INTEGER, is_stewie INTEGER DEFAULT 0, is_kt_verified INTEGER DEFAULT 0, is_sos INTEGER DEFAULT 0, is_critical INTEGER DEFAULT 0, bia_reference_id TEXT DEFAULT NULL, fallback_hash TEXT DEFAULT NULL, associated_message_emoji TEXT DEFAULT NULL, is_pending_satellite_send INTEGER DEFAULT 0, needs_relay INTEGER DEFAULT 0, schedule_type INTEGER DEFAULT 0, schedule_state INTEGER DEFAULT 0, sent_or_received_off_grid INTEGER DEFAULT 0);
CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER, state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, room_name TEXT, account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT, display_name TEXT, group_id TEXT, is_filtered INTEGER DEFAULT 0, successful_query INTEGER, engram_id TEXT, server_change_token TEXT, ck_sync_state INTEGER DEFAULT 0, original_group_id TEXT, last_read_message_timestamp INTEGER DEFAULT 0, cloudkit_record_id TEXT, last_addressed_sim_id TEXT, is_blackholed INTEGER DEFAULT 0, syndication_date INTEGER DEFAULT 0, syndication_type INTEGER DEFAULT 0, is_recovered INTEGER DEFAULT 0, is_deleting_incoming_messages INTEGER DEFAULT 0);
CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT, transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, transfer_name TEXT, total_bytes INTEGER DEFAULT 0, is_sticker INTEGER DEFAULT 0, sticker_user_info BLOB, attribution_info BLOB, hide_attachment INTEGER DEFAULT 0, ck_sync_state INTEGER DEFAULT 0, ck_server_change_token_blob BLOB, ck_record_id TEXT, original_guid TEXT UNIQUE NOT NULL, sr_ck_sync_state INTEGER DEFAULT 0, sr_ck_server_change_token_blob BLOB, sr_ck_record_id TEXT, is_commsafety_sensitive INTEGER DEFAULT 0, emoji_image_content_identifier TEXT DEFAULT NULL, emoji_image_short_description TEXT DEFAULT NULL, preview_generation_state INTEGER DEFAULT 0);
CREATE TABLE chat_recoverable_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, delete_date INTEGER, ck_sync_state INTEGER DEFAULT 0, PRIMARY KEY (chat_id, message_id), CHECK (delete_date != 0));
CREATE TABLE recoverable_message_part (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE, message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, part_index INTEGER, delete_date INTEGER, part_text BLOB NOT NULL, ck_sync_state INTEGER DEFAULT 0, PRIMARY KEY (chat_id, message_id, part_index), CHECK (delete_date != 0));
CREATE TABLE scheduled_messages_pending_cloudkit_delete (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT NOT NULL, recordID TEXT, UNIQUE (guid));
CREATE TABLE unsynced_removed_recoverable_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, chat_guid TEXT NOT NULL, message_guid TEXT NOT NULL, part_index INTEGER, UNIQUE (chat_guid, message_guid, part_index));
CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id);
CREATE INDEX message_attachment_join_idx_message_id ON message_attachment_join(message_id);
CREATE INDEX chat_handle_join_idx_handle_id ON chat_handle_join(handle_id);
CREATE INDEX message_attachment_join_idx_attachment_id ON message_attachment_join(attachment_id);
CREATE INDEX chat_message_join_idx_message_date_id_chat_id ON chat_message_join(chat_id, message_date, message_id);
CREATE INDEX message_idx_is_read ON message(is_read, is_from_me, is_finished);
CREATE INDEX message_idx_failed ON message(is_finished, is_from_me, error);
CREATE INDEX message_idx_handle ON message(handle_id, date);
CREATE INDEX message_idx_handle_id ON message(handle_id);
CREATE INDEX message_idx_other_handle ON message(other_handle);
CREATE INDEX message_idx_was_downgraded ON message(was_downgraded);
CREATE INDEX message_idx_associated_message2 ON message(associated_message_guid) WHERE associated_message_guid IS NOT NULL;
CREATE INDEX message_idx_expire_state ON message(expire_state);
CREATE INDEX message_idx_cache_has_attachments ON message(cache_has_attachments);
CREATE INDEX message_idx_thread_originator_guid ON message(thread_originator_guid);
CREATE INDEX message_idx_undelivered_one_to_one_imessage ON message(cache_roomnames, service, is_sent, is_delivered, was_downgraded, item_type) WHERE cache_roomnames IS NULL AND service = 'iMessage' AND is_sent = 1 AND is_delivered = 0 AND was_downgraded = 0 AND item_type == 0;
CREATE INDEX message_idx_date ON message(date);
CREATE INDEX message_idx_is_sent_is_from_me_error ON message(is_sent, is_from_me, error);
CREATE INDEX message_idx_schedule_state ON message(schedule_state) WHERE schedule_state IS NOT NULL;
CREATE INDEX chat_idx_chat_identifier_service_name ON chat(chat_identifier, service_name);
CREATE INDEX chat_idx_chat_identifier ON chat(chat_identifier);
CREATE INDEX chat_idx_chat_room_name_service_name ON chat(room_name, service_name);
CREATE INDEX chat_idx_group_id ON chat(group_id);
CREATE INDEX chat_idx_is_archived ON chat(is_archived);
CREATE INDEX attachment_idx_is_sticker ON attachment(is_sticker);
CREATE INDEX attachment_idx_purged_attachments_v2 ON attachment(hide_attachment,ck_sync_state,transfer_state) WHERE hide_attachment=0 AND (ck_sync_state=1 OR ck_sync_state=4) AND transfer_state=0;
CREATE INDEX chat_recoverable_message_join_message_id_idx ON chat_recoverable_message_join(message_id);
CREATE INDEX recoverable_message_part_message_id_idx ON recoverable_message_part(message_id);
)SQL";

[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

void run(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error("chat.db fixture: " + message);
    }
}

// Bound values only; the statement is finalized on every path.
class Insert
{
public:
    Insert(sqlite3 *db, const QByteArray &sql)
        : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            fail(db, "chat.db fixture: prepare");
    }
    ~Insert() { sqlite3_finalize(m_stmt); }
    Insert &text(const std::optional<QString> &v)
    {
        ++m_index;
        if (v) {
            const QByteArray u = v->toUtf8();
            sqlite3_bind_text(m_stmt, m_index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(m_stmt, m_index);
        }
        return *this;
    }
    Insert &blob(const std::optional<QByteArray> &v)
    {
        ++m_index;
        if (v)
            sqlite3_bind_blob(m_stmt, m_index, v->constData(), int(v->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(m_stmt, m_index);
        return *this;
    }
    Insert &integer(const std::optional<qint64> &v)
    {
        ++m_index;
        if (v)
            sqlite3_bind_int64(m_stmt, m_index, *v);
        else
            sqlite3_bind_null(m_stmt, m_index);
        return *this;
    }
    qint64 run()
    {
        if (sqlite3_step(m_stmt) != SQLITE_DONE)
            fail(m_db, "chat.db fixture: insert");
        return sqlite3_last_insert_rowid(m_db);
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    int m_index = 0;
};

} // namespace

QByteArray ChatDbFixture::schema(Shape shape)
{
    switch (shape) {
    case Shape::Small: return kSmallSchema;
    case Shape::Full: return kFullSchema;
    case Shape::Old: return kOldSchema;
    }
    return kSmallSchema;
}

ChatDbFixture::ChatDbFixture(QString path, Shape shape)
    : m_path(std::move(path))
    , m_shape(shape)
{
    QFile::remove(m_path);
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        const std::string why = m_db ? sqlite3_errmsg(m_db) : "open failed";
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw std::runtime_error("chat.db fixture: " + why);
    }
    sqlite3_busy_timeout(m_db, 2000);
    run(m_db, schema(shape).constData());
}

ChatDbFixture::~ChatDbFixture()
{
    sqlite3_close_v2(m_db);
}

bool ChatDbFixture::hasMessageColumn(const char *name) const
{
    if (m_shape != Shape::Old)
        return true;
    const QByteArray n(name);
    return n != "associated_message_type" && n != "item_type" && n != "thread_originator_guid";
}

qint64 ChatDbFixture::addHandle(const QString &id, const QString &service)
{
    return Insert(m_db, "INSERT INTO handle (id, service) VALUES (?, ?)").text(id).text(service).run();
}

qint64 ChatDbFixture::addChat(const FixtureChat &chat, const QList<qint64> &handleIds)
{
    qint64 rowid;
    if (m_shape == Shape::Old) {
        rowid = Insert(m_db, "INSERT INTO chat (guid, chat_identifier, style, display_name) VALUES (?, ?, ?, ?)")
                    .text(chat.guid)
                    .text(chat.chatIdentifier)
                    .integer(chat.style)
                    .text(chat.displayName)
                    .run();
    } else {
        rowid = Insert(m_db, "INSERT INTO chat (guid, chat_identifier, style, service_name, display_name) "
                             "VALUES (?, ?, ?, ?, ?)")
                    .text(chat.guid)
                    .text(chat.chatIdentifier)
                    .integer(chat.style)
                    .text(chat.serviceName)
                    .text(chat.displayName)
                    .run();
    }
    for (qint64 handle : handleIds)
        Insert(m_db, "INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?, ?)")
            .integer(rowid)
            .integer(handle)
            .run();
    return rowid;
}

qint64 ChatDbFixture::addMessage(const FixtureMessage &m)
{
    const QString guid = m.guid.value_or(QStringLiteral("fixture-%1").arg(m_nextGuid++));
    QByteArray sql = "INSERT INTO message (guid, text, attributedBody, date, date_delivered, service, "
                     "is_from_me, handle_id, account, error";
    QByteArray values = "?, ?, ?, ?, ?, ?, ?, ?, ?, ?";
    const bool newer = hasMessageColumn("item_type");
    if (newer) {
        sql += ", associated_message_type, item_type, thread_originator_guid";
        values += ", ?, ?, ?";
    }
    sql += ") VALUES (" + values + ")";
    Insert insert(m_db, sql);
    insert.text(guid)
        .text(m.text)
        .blob(m.attributedBody)
        .integer(m.date)
        .integer(m.dateDelivered)
        .text(m.service)
        .integer(m.fromMe ? 1 : 0)
        .integer(m.handleId)
        .text(m.account)
        .integer(m.error);
    if (newer)
        insert.integer(m.associatedType).integer(m.itemType).text(m.threadOriginator);
    const qint64 rowid = insert.run();
    if (m.chatId > 0) {
        if (m_shape == Shape::Full) {
            Insert(m_db, "INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?, ?, ?)")
                .integer(m.chatId)
                .integer(rowid)
                .integer(m.date)
                .run();
        } else {
            Insert(m_db, "INSERT INTO chat_message_join (chat_id, message_id) VALUES (?, ?)")
                .integer(m.chatId)
                .integer(rowid)
                .run();
        }
    }
    return rowid;
}

void ChatDbFixture::setDelivered(const QString &guid, qint64 dateDelivered)
{
    Insert(m_db, "UPDATE message SET date_delivered = ? WHERE guid = ?").integer(dateDelivered).text(guid).run();
}

void ChatDbFixture::exec(const QString &sql)
{
    run(m_db, sql.toUtf8().constData());
}

void ChatDbFixture::lockExclusive()
{
    run(m_db, "BEGIN EXCLUSIVE");
}

void ChatDbFixture::unlock()
{
    run(m_db, "COMMIT");
}

namespace typedStream {

namespace {
// A literal's bytes, embedded zeros included, without the terminating zero.
template<std::size_t N>
QByteArray raw(const char (&s)[N])
{
    return QByteArray(s, qsizetype(N - 1));
}
} // namespace

QByteArray lengthField(quint32 length)
{
    QByteArray out;
    if (length < 0x80) {
        out.append(char(length));
    } else if (length <= 0xFFFF) {
        out.append(char(0x81));
        out.append(char(length & 0xFF));
        out.append(char((length >> 8) & 0xFF));
    } else {
        out.append(char(0x82));
        for (int i = 0; i < 4; ++i)
            out.append(char((length >> (8 * i)) & 0xFF));
    }
    return out;
}

QByteArray attributedBody(const QByteArray &utf8)
{
    // Stream header, then the class chain NSAttributedString → NSObject, then
    // the NSString holding the plain text, then one attribute run.
    QByteArray out = raw("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01\x40\x84\x84\x84\x12");
    out += raw("NSAttributedString\x00");
    out += raw("\x84\x84\x08NSObject\x00\x85\x92\x84\x84\x84\x08NSString\x01\x94\x84\x01\x2b");
    out += lengthField(quint32(utf8.size()));
    out += utf8;
    out += raw("\x86\x84\x02iI\x01");
    out += lengthField(quint32(QString::fromUtf8(utf8).size()));
    out += raw("\x92\x84\x84\x84\x0cNSDictionary\x00\x94\x84\x01i\x01\x92\x84\x96\x96\x1d__"
               "kIMMessagePartAttributeName\x86\x92\x84\x84\x84\x08NSNumber\x00\x84\x84\x07NSValue\x00\x94\x84\x01*"
               "\x84\x99\x99\x00\x86\x86\x86");
    return out;
}

} // namespace typedStream
