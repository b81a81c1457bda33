#pragma once

// What became of the sends this Mac claimed, and the reporting of it. One
// record for each send of which something went out (or may have: it is
// recorded before Messages gets it), kept in the standard defaults so that a
// quit, a restart, a sign-out or a new link loses none of it. A claim that
// hands such a send back, whatever lease, line, handle or account it came
// through, is answered with the kept outcome: the text is never sent again.
// While the service has not taken the report, the record also keeps the
// lease it was claimed under, and later cycles of a line of the same account
// report it. Records go after 14 days, and past the 1000 latest.

#include "base/Clock.h"
#include "messages/ClaimedSend.h"
#include "messages/Line.h"
#include "messages/RelayAPI.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace RelayOutcomes {

inline constexpr std::chrono::hours keptFor{14 * 24};
inline constexpr int mostKept = 1000;

// The one question before a claimed send goes to Messages: when something
// of it went out before, the report of that outcome under this claim's lease.
std::optional<RelayAPI::ReportBody> sentBefore(const ClaimedSend &send);

// Recorded just before the send goes to Messages: should Zib stop before its
// outcome is known, the send counts as possibly delivered and is never sent again.
void sending(const LineInfo &line, const ClaimedSend &send, const QDateTime &now);

// Reports with up to four attempts (waits of 2, 5, 8 and 11 s on the clock).
// An outcome of which something went out is kept before the first attempt;
// one of which nothing did is forgotten (the send may be handed out again and
// sent). A refusal of the report (below 500) ends the attempts, and the record
// stays. Throws the failure that ended it.
QCoro::Task<void> reportRetrying(const LineInfo &line, Clock &clock, RelayAPI::ReportBody body);

// One attempt for each outcome the service was not told of, under the line of
// the account it was claimed for; `taken` hears of each the service took. The
// first that fails without an answer leaves the rest for the next cycle.
QCoro::Task<void> reportKept(const LineInfo &line, std::function<void(const RelayAPI::ReportBody &)> taken);

// The signed-in account is forgotten: the leases of reports still owed go
// with it. What went out stays, so that no link sends it again.
void forgetLeases();

// Every kept record, oldest first, as stored (for tests and diagnostics).
struct Record
{
    RelayAPI::ReportBody report; // leaseToken empty once the service needs no report
    QString accountId;
    QDateTime at; // when it went out

    bool owed() const { return !report.leaseToken.isEmpty(); }
    bool operator==(const Record &) const = default;
};
std::vector<Record> records();

} // namespace RelayOutcomes
