#include "messages/MessagesDB.h"

#include <atomic>

#include "base/Failure.h"
#include "base/Text.h"
#include "messages/AppleTime.h"
#include "messages/Sqlite.h"
#include "platform/FileProbe.h"

#include <QByteArrayView>
#include <QDir>
#include <QMutex>
#include <QSet>

#include <sqlite3.h>

#include <array>
#include <cstring>

namespace MessagesDB {

namespace {

std::atomic<int> g_busyTimeout{busyTimeoutMs};
QMutex g_overrideMutex;
std::optional<QString> g_override;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const unsigned char *s, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        while (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (i + extra >= n)
            return false; // truncated sequence
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (int k = 2; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// Index of the first occurrence of `pattern` in `bytes`, or nothing.
std::optional<qsizetype> find(QByteArrayView pattern, QByteArrayView bytes)
{
    const void *at = ::memmem(bytes.data(), size_t(bytes.size()), pattern.data(), size_t(pattern.size()));
    if (!at)
        return std::nullopt;
    return qsizetype(static_cast<const char *>(at) - bytes.data());
}

qint64 count(const sqlite::Connection &db, const char *sql)
{
    sqlite::Statement st = db.prepare(sql);
    if (!st || st.step() != SQLITE_ROW)
        return 0;
    return st.int64(0);
}

std::optional<std::vector<Row>> rows(const sqlite::Connection &db, const char *sql)
{
    sqlite::Statement st = db.prepare(sql);
    if (!st)
        return std::nullopt;
    std::vector<Row> out;
    // A step error ends the reading with the rows read so far.
    while (st.step() == SQLITE_ROW) {
        QString text;
        const bool textNull = st.isNull(0);
        if (!textNull)
            text = st.text(0);
        if (textNull || !text::hasVisibleText(text)) {
            if (!st.isNull(1)) {
                auto fromBody = textFromAttributedBody(st.blobView(1));
                if (!fromBody)
                    continue;
                text = std::move(*fromBody);
            } else if (textNull) {
                continue;
            }
        }
        out.push_back(Row{std::move(text), appleTime::moment(st.int64(2)), st.text(3)});
    }
    return out;
}

const std::array<QString, 8> &reactionPrefixes()
{
    static const std::array<QString, 8> prefixes = {
        QStringLiteral("Loved \u201C"),      QStringLiteral("Liked \u201C"),      QStringLiteral("Disliked \u201C"),
        QStringLiteral("Laughed at \u201C"), QStringLiteral("Emphasized \u201C"), QStringLiteral("Questioned \u201C"),
        QStringLiteral("Reacted "),          QStringLiteral("Removed a "),
    };
    return prefixes;
}

constexpr int maxSamples = 300;
constexpr qsizetype sampleLimit = 500;

} // namespace

QString messagesFolder()
{
    return QDir::homePath() + QStringLiteral("/Library/Messages");
}

QString path()
{
    {
        QMutexLocker lock(&g_overrideMutex);
        if (g_override)
            return *g_override;
    }
    return messagesFolder() + QStringLiteral("/chat.db");
}

std::optional<QString> pathOverride()
{
    QMutexLocker lock(&g_overrideMutex);
    return g_override;
}

void setPathOverride(const std::optional<QString> &path)
{
    QMutexLocker lock(&g_overrideMutex);
    g_override = path;
}

void setBusyTimeoutForTests(int milliseconds)
{
    g_busyTimeout.store(milliseconds);
}

MessagesAccess access()
{
    const FileProbe &fs = FileProbe::standard();
    const QString folder = messagesFolder();
    if (!fs.isDirectory(folder))
        return MessagesAccess::noMessages;

    const QString db = path();
    sqlite::Connection conn;
    if (fs.readable(db))
        conn = sqlite::Connection::openReadOnly(db);
    if (!conn) {
        const auto listing = fs.list(folder);
        if (!listing)
            return MessagesAccess::needsFullDiskAccess;
        return fs.exists(db) ? MessagesAccess::needsFullDiskAccess : MessagesAccess::noMessages;
    }

    conn.setBusyTimeout(g_busyTimeout.load());
    sqlite::Statement st = conn.prepare("SELECT COUNT(*) FROM (SELECT 1 FROM message LIMIT 1)");
    if (st && st.step() == SQLITE_ROW)
        return MessagesAccess::ok;
    return MessagesAccess::needsFullDiskAccess;
}

MessagesScan scan()
{
    sqlite::Connection conn = sqlite::Connection::openReadOnly(path());
    if (!conn)
        throw ZibError(QStringLiteral("Zib can't open your Messages yet. Turn on Full Disk Access."), 0);

    MessagesScan result;
    result.conversations = count(conn, "SELECT COUNT(*) FROM chat");
    result.messages = count(conn, "SELECT COUNT(*) FROM message");
    result.sent = count(conn, "SELECT COUNT(*) FROM message WHERE is_from_me = 1");

    auto read = rows(conn, "SELECT text, attributedBody, date, COALESCE(service, '') FROM message\n"
                           "WHERE is_from_me = 1 AND associated_message_type = 0 AND item_type = 0\n"
                           "ORDER BY date DESC LIMIT 3000");
    if (!read) {
        read = rows(conn, "SELECT text, attributedBody, date, COALESCE(service, '') FROM message "
                          "WHERE is_from_me = 1 ORDER BY date DESC LIMIT 3000");
    }
    if (read)
        result.samples = pickSamples(*read);
    return result;
}

std::optional<QString> textFromAttributedBody(const QByteArray &value)
{
    const qsizetype size = value.size();
    if (size <= 8)
        return std::nullopt;
    const auto marker = find(QByteArrayView("NSString", 8), QByteArrayView(value));
    if (!marker)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const unsigned char *>(value.constData());
    const qsizetype p = *marker + 8;

    // The length byte follows the first "+" within 16 bytes of the marker.
    const qsizetype windowEnd = std::min(p + 16, size);
    qsizetype c = windowEnd + 1;
    for (qsizetype i = p; i < windowEnd; ++i) {
        if (bytes[i] == 0x2B) {
            c = i + 1;
            break;
        }
    }
    if (c >= size)
        return std::nullopt;

    qint64 length;
    qsizetype start;
    const unsigned char b = bytes[c];
    if (b == 0x81) {
        start = c + 3;
        if (start > size)
            return std::nullopt;
        length = qint64(bytes[c + 1]) | (qint64(bytes[c + 2]) << 8);
    } else if (b == 0x82) {
        // A four-byte little-endian length: reading only three would corrupt
        // every text of 65,536 bytes or more.
        start = c + 5;
        if (start > size)
            return std::nullopt;
        length = qint64(bytes[c + 1]) | (qint64(bytes[c + 2]) << 8) | (qint64(bytes[c + 3]) << 16) |
                 (qint64(bytes[c + 4]) << 24);
    } else {
        start = c + 1;
        length = b;
    }
    if (length == 0 || start + length > size)
        return std::nullopt;
    if (!isValidUtf8(bytes + start, length))
        return std::nullopt;
    return QString::fromUtf8(value.constData() + start, length);
}

std::vector<Sample> pickSamples(const std::vector<Row> &rows)
{
    std::vector<Sample> samples;
    QSet<QString> taken;
    for (const Row &row : rows) {
        if (samples.size() >= maxSamples)
            break;
        QString cleaned = row.text;
        cleaned.remove(QChar(0xFFFC));
        cleaned = cleaned.trimmed();
        if (text::graphemeCount(cleaned) <= 1)
            continue;

        const QString canonical = cleaned.normalized(QString::NormalizationForm_C);
        bool reaction = false;
        for (const QString &prefix : reactionPrefixes()) {
            if (canonical.startsWith(prefix)) {
                reaction = true;
                break;
            }
        }
        if (reaction)
            continue;

        const QString cut = clippedUTF16(masked(cleaned), sampleLimit);
        const QString key = cut.toLower().normalized(QString::NormalizationForm_C);
        if (taken.contains(key))
            continue;
        taken.insert(key);
        samples.push_back(Sample{cut, row.moment, row.service});
    }
    return samples;
}

const QRegularExpression &email()
{
    static const QRegularExpression re(QStringLiteral("[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &phone()
{
    static const QRegularExpression re(QStringLiteral("\\+?\\(?\\d[\\d\\s().-]{6,}\\d"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString masked(const QString &text)
{
    QString out = text;
    out.replace(email(), QStringLiteral("[email]"));
    out.replace(phone(), QStringLiteral("[number]"));
    return out;
}

} // namespace MessagesDB

QString clippedUTF16(const QString &text, qsizetype limit)
{
    return text::prefixWithinUtf16(text, limit);
}
