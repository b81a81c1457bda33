#pragma once

// Builds chat.db files for tests with SQLite: the small schema (the tables and
// columns the readers use, plus chat_handle_join), the full column set and
// indexes of a current Messages database, or an older one that lacks the
// newer columns. Rows are added through prepared statements only.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct sqlite3;

struct FixtureChat
{
    QString guid; // "iMessage;-;+15552010009"
    std::optional<QString> chatIdentifier = std::nullopt;
    qint64 style = 45; // 45: one-to-one
    std::optional<QString> serviceName = QStringLiteral("iMessage");
    std::optional<QString> displayName = std::nullopt;
};

struct FixtureMessage
{
    std::optional<QString> guid = std::nullopt; // a fresh one when absent
    std::optional<QString> text = std::nullopt;
    std::optional<QByteArray> attributedBody = std::nullopt;
    qint64 date = 0; // Apple time as stored
    std::optional<qint64> dateDelivered = 0;
    std::optional<QString> service = QStringLiteral("iMessage");
    bool fromMe = false;
    std::optional<qint64> associatedType = 0;
    std::optional<qint64> itemType = 0;
    qint64 handleId = 0;
    std::optional<QString> account = std::nullopt;
    std::optional<qint64> error = 0;
    std::optional<QString> threadOriginator = std::nullopt;
    qint64 chatId = 0; // joined to this chat when above 0
};

class ChatDbFixture
{
public:
    enum class Shape {
        Small, // what the readers need, plus chat_handle_join
        Full,  // every column and index of a current Messages database
        Old,   // without associated_message_type, item_type, thread_originator_guid, service_name
    };

    // Creates the file (replacing any) with the given shape. Throws std::runtime_error on failure.
    explicit ChatDbFixture(QString path, Shape shape = Shape::Small);
    ~ChatDbFixture();
    ChatDbFixture(const ChatDbFixture &) = delete;
    ChatDbFixture &operator=(const ChatDbFixture &) = delete;

    const QString &path() const { return m_path; }
    Shape shape() const { return m_shape; }

    qint64 addHandle(const QString &id, const QString &service = QStringLiteral("iMessage"));
    // Adds the chat; each handle id given is joined to it in chat_handle_join.
    qint64 addChat(const FixtureChat &chat, const QList<qint64> &handleIds = {});
    // Adds the message and, when chatId is set, its chat_message_join row. Returns its ROWID.
    qint64 addMessage(const FixtureMessage &message);
    void setDelivered(const QString &guid, qint64 dateDelivered);

    // Runs statements as given (test set-up only: dropping a table, say).
    void exec(const QString &sql);

    // Holds an exclusive lock until unlock(), so readers meet a busy database.
    void lockExclusive();
    void unlock();

    // The schema text of each shape, for the benchmark's generator too.
    static QByteArray schema(Shape shape);

private:
    bool hasMessageColumn(const char *name) const;
    QString m_path;
    Shape m_shape;
    sqlite3 *m_db = nullptr;
    qint64 m_nextGuid = 1;
};

// Hand-written `attributedBody` values in the typed-stream form.
namespace typedStream {

// The length field as the format writes it: one byte below 0x80, 0x81 with two
// bytes little-endian, 0x82 with four bytes little-endian.
QByteArray lengthField(quint32 length);

// An archived attributed string holding `utf8` as its plain text.
QByteArray attributedBody(const QByteArray &utf8);

} // namespace typedStream
