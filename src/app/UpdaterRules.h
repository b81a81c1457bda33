#pragma once

// Pure rules of self-update: comparing versions, trusting a download address,
// fingerprinting a downloaded image.

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace UpdateRules {

// The numbers of a dotted version ("1.10.2" gives 1, 10, 2), or an empty list
// when any piece is not a whole decimal number (an optional sign, then digits).
QList<qint64> parts(const QString &version);

// Whether `candidate` is a later version than `than`; never when either is not
// dotted numbers. Missing trailing numbers count as 0, so 1.2 equals 1.2.0.
bool isNewer(const QString &candidate, const QString &than);

// Public downloads are stored under hosts "<name>" followed by this suffix.
inline const QString downloadStorageSuffix = QStringLiteral(".public.blob.zib.app");

// Whether an update may be downloaded from `url`: https only, from the service's
// own host (built in or `site`'s, each also with "www.") or from the download storage.
bool trustedDownload(const QUrl &url, const QUrl &site);

// The lower-case hexadecimal SHA-256 of the file's bytes, read in 1 MiB
// chunks; nothing when the file cannot be opened.
std::optional<QString> sha256(const QString &file);

} // namespace UpdateRules
