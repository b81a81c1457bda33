#include "messages/RelayOutcomes.h"

#include "base/Json.h"
#include "platform/Defaults.h"

#include <QJsonArray>

#include <algorithm>
#include <exception>

namespace RelayOutcomes {

namespace {

constexpr int reportAttempts = 4;
const QString storeKey = QStringLiteral("relaySent");
const QString accountKey = QStringLiteral("accountId");
const QString atKey = QStringLiteral("at");

std::optional<Record> fromJson(const QJsonValue &value)
{
    std::optional<RelayAPI::ReportBody> report = RelayAPI::ReportBody::fromJson(value);
    if (!report || report->outboxId.isEmpty())
        return std::nullopt;
    json::Reader r(value.toObject());
    Record record{std::move(*report), r.text(accountKey), QDateTime::fromString(r.text(atKey), Qt::ISODateWithMs)};
    if (!r.ok() || !record.at.isValid())
        return std::nullopt;
    return record;
}

QJsonObject toJson(const Record &record)
{
    QJsonObject o = record.report.toJson();
    o.insert(accountKey, record.accountId);
    o.insert(atKey, record.at.toUTC().toString(Qt::ISODateWithMs));
    return o;
}

void save(std::vector<Record> records)
{
    if (records.empty()) {
        Defaults::standard().remove(storeKey);
        return;
    }
    QJsonArray list;
    for (const Record &r : records)
        list.append(toJson(r));
    Defaults::standard().setList(storeKey, list);
}

// Keeps a send's latest outcome in place of any earlier one, within the bounds.
void keep(const LineInfo &line, const RelayAPI::ReportBody &report, const QDateTime &now)
{
    std::vector<Record> all = records();
    QDateTime at = now;
    if (const auto it = std::find_if(all.begin(), all.end(),
                                     [&](const Record &r) { return r.report.outboxId == report.outboxId; });
        it != all.end()) {
        at = it->at; // when it went out, not when it was last reported
        all.erase(it);
    }
    all.push_back({report, line.accountId, at});
    std::erase_if(all, [&](const Record &r) { return r.at.msecsTo(now) > std::chrono::milliseconds(keptFor).count(); });
    std::stable_sort(all.begin(), all.end(), [](const Record &a, const Record &b) { return a.at < b.at; });
    if (all.size() > size_t(mostKept))
        all.erase(all.begin(), all.end() - mostKept);
    save(std::move(all));
}

void erase(const QString &outboxId)
{
    std::vector<Record> all = records();
    if (std::erase_if(all, [&](const Record &r) { return r.report.outboxId == outboxId; }) > 0)
        save(std::move(all));
}

// The service answered the report made under `lease`: nothing is owed for it
// any more. A later lease of the same send is left owed.
void settle(const QString &outboxId, const QString &lease)
{
    std::vector<Record> all = records();
    bool changed = false;
    for (Record &r : all) {
        if (r.report.outboxId == outboxId && r.report.leaseToken == lease && !lease.isEmpty()) {
            r.report.leaseToken.clear();
            changed = true;
        }
    }
    if (changed)
        save(std::move(all));
}

// Whether the service refused the report itself (the lease was lost, the send
// is unknown or settled there): asking again won't change that. A 401 is no
// such answer: the line's token is gone, and the report stays owed.
bool refusedForGood(const RelayFailure &f)
{
    return f.kind == RelayFailure::Kind::refused && f.status < 500;
}

} // namespace

std::vector<Record> records()
{
    std::vector<Record> out;
    for (const QJsonValue &v : Defaults::standard().list(storeKey).value_or(QJsonArray())) {
        if (std::optional<Record> r = fromJson(v))
            out.push_back(std::move(*r));
    }
    return out;
}

std::optional<RelayAPI::ReportBody> sentBefore(const ClaimedSend &send)
{
    for (Record &r : records()) {
        if (r.report.outboxId == send.outboxId) {
            r.report.leaseToken = send.leaseToken;
            return std::move(r.report);
        }
    }
    return std::nullopt;
}

void sending(const LineInfo &line, const ClaimedSend &send, const QDateTime &now)
{
    keep(line,
         {send.outboxId, send.leaseToken, QStringLiteral("delivery_unknown"), {},
          QStringLiteral("Zib stopped while this text was being sent"), std::nullopt},
         now);
}

QCoro::Task<void> reportRetrying(const LineInfo &line, Clock &clock, RelayAPI::ReportBody body)
{
    // Kept before the first attempt: a quit, an unlink or a refusal while the
    // retries run must not lose that the text went out.
    if (body.state == QLatin1String("queued"))
        erase(body.outboxId); // nothing went out: it may be handed out and sent again
    else
        keep(line, body, clock.now());
    std::exception_ptr last;
    for (int attempt = 0; attempt < reportAttempts; ++attempt) {
        try {
            co_await RelayAPI::report(line.token, body);
            settle(body.outboxId, body.leaseToken);
            co_return;
        } catch (const RelayFailure &f) {
            if (refusedForGood(f))
                settle(body.outboxId, body.leaseToken);
            if (refusedForGood(f) || f.kind == RelayFailure::Kind::retired)
                throw;
            last = std::current_exception();
        } catch (...) {
            last = std::current_exception();
        }
        co_await clock.sleep(std::chrono::seconds(2 + 3 * attempt));
    }
    // The service never heard: the report stays owed for later cycles.
    std::rethrow_exception(last);
}

QCoro::Task<void> reportKept(const LineInfo &line, std::function<void(const RelayAPI::ReportBody &)> taken)
{
    for (const Record &record : records()) {
        if (!record.owed() || record.accountId != line.accountId)
            continue;
        try {
            co_await RelayAPI::report(line.token, record.report);
            settle(record.report.outboxId, record.report.leaseToken);
            taken(record.report);
        } catch (const RelayFailure &f) {
            if (!refusedForGood(f))
                throw;
            // Refused: the record stays, and answers the claim that hands the send back.
            settle(record.report.outboxId, record.report.leaseToken);
        }
    }
}

void forgetLeases()
{
    std::vector<Record> all = records();
    bool changed = false;
    for (Record &r : all) {
        changed = changed || r.owed();
        r.report.leaseToken.clear();
    }
    if (changed)
        save(std::move(all));
}

} // namespace RelayOutcomes
