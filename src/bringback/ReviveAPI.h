#pragma once

// The service call that writes a reply, in the user's voice, for each chosen
// quiet conversation. The conversations leave the Mac masked and cut.

#include "account/Session.h"
#include "base/Clock.h"
#include "base/Outside.h"
#include "bringback/QuietScan.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace ReviveAPI {

inline constexpr auto noWriterCode = "no_writer"; // the service's writer is off for this user
// The longest reply read: far above any real one, short enough to read at once.
inline constexpr qint64 replyLimit = 1 << 20;

struct Body
{
    struct Lead
    {
        QString id;                  // the lead's position in the request, in decimal
        std::optional<QString> name; // the first word of the contact's name
        int quietDays = 0;
        std::vector<QuietLine> conversation; // masked and cut, oldest first
        bool operator==(const Lead &) const = default;
    };
    QString accountId;
    std::vector<Lead> leads;
    bool operator==(const Body &) const = default;

    static Body from(const std::vector<QuietLead> &leads, const QString &accountId);
    // Keys in the order declared: "account_id", "leads"; each lead "id", "name", "quiet_days", "conversation".
    QByteArray toJson() const;
};

struct Reply
{
    // What the service may write, through the outside gate. A text of a draft
    // goes out as the card shows it: a longer one is no text, never a cut
    // one, and its lines (each a text of its own) are a message's few.
    static constexpr outside::Field textField{20'000, 10};
    static constexpr outside::Field codeField{64, 1};
    static constexpr outside::Field errorField = outside::sentenceField;

    struct Draft
    {
        QString id;
        QStringList texts; // none when one of them could not be read whole, or sent
        bool operator==(const Draft &) const = default;
    };
    std::optional<std::vector<Draft>> drafts;
    std::optional<QString> error;
    std::optional<QString> code;
    bool operator==(const Reply &) const = default;

    // Nothing when the body is not such an object (a draft without a text "id" or "texts", say).
    static std::optional<Reply> fromJson(const QByteArray &body);
};

// A text as it leaves the Mac: addresses and numbers masked, then cut to 600 UTF-16 units.
QString maskedLine(const QString &text);

// Lead id (chat guid) -> drafted texts in sending order; a lead without a usable draft has no entry.
using Drafts = std::map<QString, QStringList>;

// Posts the leads to "api/mac/revive" under the session. Throws ZibError for
// every failure, with the service's status and its code when it gave one.
// Waking `cancel` ends the call as a lost connection does.
QCoro::Task<Drafts> drafts(std::vector<QuietLead> leads, QString accountId, Session session,
                           QPointer<Wakeup> cancel = nullptr);

} // namespace ReviveAPI
