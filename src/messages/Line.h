#pragma once

// Linking this Mac as a sending line: the stored link, the link and unlink
// calls, and the id of this Mac.

#include "account/Session.h"
#include "base/Outside.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

// The link of this Mac to an account.
struct LineInfo
{
    QString handle;    // the phone number or e-mail address that sends
    QString token;     // the line token; bearer of every relay call
    QString accountId; // the account the line belongs to
    QString userId;    // the user who linked

    bool operator==(const LineInfo &) const = default;

    // Keys are the field names: {"handle", "token", "accountId", "userId"}.
    QJsonObject toJson() const;
    // Needs all four keys as text; unknown keys are ignored.
    static std::optional<LineInfo> fromJson(const QJsonObject &object);
};

// The service's answer to a link. Its texts pass the outside gate: the
// token and the handle whole or not at all, as a cut one would be another.
struct ConnectReply
{
    static constexpr outside::Field tokenField{4096, 1};
    static constexpr outside::Field handleField{320, 1};
    static constexpr outside::Field errorField = outside::sentenceField;

    std::optional<QString> token;
    std::optional<QString> handle;
    std::optional<QString> error;

    // Nothing when the body is not a JSON object or a known key has the wrong kind.
    static std::optional<ConnectReply> fromJson(const QByteArray &body);
};

namespace Line {

// Links this Mac under the session and stores the link in the secret item "line".
// Throws ZibError with a sentence for the user.
QCoro::Task<LineInfo> connect(QString handle, QString accountId, Session session);
// The same link, stored nowhere: a caller whose session may end while the call
// is under way stores it itself, and only while it is still wanted.
QCoro::Task<LineInfo> link(QString handle, QString accountId, Session session);
// Stores a link in the secret item "line".
void store(const LineInfo &line);

// The stored link, or nothing when it is missing or does not decode.
std::optional<LineInfo> load();
// Starts reading the stored link off this thread, ready for the first load.
void readAhead();

// The unlink this Mac owes the service ("lineUnlinkPending"). Each link or
// unlink that leaves owes it anew and takes a mark; an answer settles the debt
// only when nothing was owed since its own request left, so a late answer to
// an older request never forgets a newer link.
using DebtMark = quint64;
// Whether an unlink is owed.
bool unlinkOwed();
// Sets the flag; the mark of this debt.
DebtMark oweUnlink();
// The mark of what is owed now.
DebtMark unlinkMark();
// Removes the flag unless something was owed after `mark`.
void settleUnlink(DebtMark mark);

// Tells the service this Mac was unlinked when "lineUnlinkPending" is set and a
// session is given; a 2xx or 401 answer settles what was owed when it left. Never throws.
QCoro::Task<void> retryPendingDisconnect(std::optional<Session> session);

// A usable handle from a Messages `account` value ("E:someone@example.com",
// "P:+1 555 201 0009"), or nothing.
std::optional<QString> handleFromAccount(const QString &account);

} // namespace Line

namespace Device {

// The id of this Mac, kept under "deviceId"; made once.
QString id();

} // namespace Device

// Secret items of this application by account name; only "line" is used.
namespace Secrets {

void save(const QByteArray &data, const QString &account);
std::optional<QByteArray> load(const QString &account);
void clear(const QString &account);
// Starts reading the item off this thread, ready for its first load.
void readAhead(const QString &account);

} // namespace Secrets
