#pragma once

// Outcomes of claimed sends that the service has not taken yet, kept per line
// in the standard defaults so that a restart keeps them, and the reporting of
// outcomes. A send kept here may come back from a claim once its lease runs
// out; when something of it went out, it is reported, never sent again.

#include "base/Clock.h"
#include "messages/Line.h"
#include "messages/RelayAPI.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace RelayOutcomes {

std::vector<RelayAPI::ReportBody> load(const LineInfo &line);
std::optional<RelayAPI::ReportBody> find(const LineInfo &line, const QString &outboxId);
// Keeps the latest outcome of a send, in place of any earlier one.
void keep(const LineInfo &line, const RelayAPI::ReportBody &body);
void drop(const LineInfo &line, const QString &outboxId);
// Forgets the outcomes of sends of which nothing went out; those are sent
// afresh when a claim hands them back. What went out stays until the service
// hears of it, also from a later link of the same account and handle.
void forgetUnsent(const LineInfo &line);

// Reports with up to four attempts (waits of 2, 5, 8 and 11 s on the clock).
// The outcome is kept from before the first attempt until one succeeds; a
// refusal of the report itself drops it. Throws the failure that ended it.
QCoro::Task<void> reportRetrying(const LineInfo &line, Clock &clock, RelayAPI::ReportBody body);

// One attempt for each kept outcome; `taken` hears of each the service took.
// The first that fails without an answer leaves the rest for the next cycle.
QCoro::Task<void> reportKept(const LineInfo &line, std::function<void(const RelayAPI::ReportBody &)> taken);

} // namespace RelayOutcomes
