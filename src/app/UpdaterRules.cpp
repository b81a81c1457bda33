#include "app/UpdaterRules.h"

#include "account/Config.h"

#include <QCryptographicHash>
#include <QFile>

#include <limits>

namespace UpdateRules {

namespace {

// A whole decimal number with at most one leading sign, in the signed 64-bit range.
std::optional<qint64> wholeNumber(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulated as a negative number, whose range is one larger.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return std::nullopt;
    return -value;
}

bool storageHost(const QString &host)
{
    if (host.split(u'.', Qt::SkipEmptyParts).size() != 5 || !host.endsWith(downloadStorageSuffix))
        return false;
    const QStringView name = QStringView(host).left(host.size() - downloadStorageSuffix.size());
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!c.isLetterOrNumber() && c != u'-')
            return false;
    }
    return true;
}

} // namespace

QList<qint64> parts(const QString &version)
{
    QList<qint64> out;
    for (const QStringView piece : QStringView(version).split(u'.')) {
        const std::optional<qint64> n = wholeNumber(piece);
        if (!n)
            return {};
        out.append(*n);
    }
    return out;
}

bool isNewer(const QString &candidate, const QString &than)
{
    const QList<qint64> a = parts(candidate);
    const QList<qint64> b = parts(than);
    if (a.isEmpty() || b.isEmpty())
        return false;
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

bool trustedDownload(const QUrl &url, const QUrl &site)
{
    if (url.scheme().toLower() != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    const QString www = QStringLiteral("www.");
    const QString builtIn = Config::builtInSiteURL().host().toLower();
    if (host == builtIn || host == www + builtIn)
        return true;
    const QString siteHost = site.host().toLower();
    if (!siteHost.isEmpty() && (host == siteHost || host == www + siteHost))
        return true;
    return storageHost(host);
}

std::optional<QString> sha256(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // A failed read ends the reading like the end of the file does.
    constexpr qint64 chunk = 1 << 20;
    for (QByteArray bytes = in.read(chunk); !bytes.isEmpty(); bytes = in.read(chunk))
        digest.addData(bytes);
    return QString::fromLatin1(digest.result().toHex());
}

} // namespace UpdateRules
