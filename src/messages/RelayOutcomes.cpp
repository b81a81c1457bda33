#include "messages/RelayOutcomes.h"

#include "platform/Defaults.h"

#include <QJsonArray>

#include <exception>

namespace {

constexpr int reportAttempts = 4;

QString key(const LineInfo &line)
{
    return QStringLiteral("relayUnreported.") + line.accountId + u'.' + line.handle;
}

void save(const LineInfo &line, const std::vector<RelayAPI::ReportBody> &bodies)
{
    if (bodies.empty()) {
        Defaults::standard().remove(key(line));
        return;
    }
    QJsonArray list;
    for (const RelayAPI::ReportBody &b : bodies)
        list.append(b.toJson());
    Defaults::standard().setList(key(line), list);
}

// Whether the service refused the report itself: the send is unknown or
// already settled there. A 401 is no such answer: the line's token is gone,
// and the outcome is kept unless the service retired the line.
bool refusedForGood(const RelayFailure &f)
{
    return f.kind == RelayFailure::Kind::refused && f.status < 500;
}

} // namespace

namespace RelayOutcomes {

std::vector<RelayAPI::ReportBody> load(const LineInfo &line)
{
    std::vector<RelayAPI::ReportBody> out;
    for (const QJsonValue &v : Defaults::standard().list(key(line)).value_or(QJsonArray())) {
        if (auto body = RelayAPI::ReportBody::fromJson(v))
            out.push_back(std::move(*body));
    }
    return out;
}

std::optional<RelayAPI::ReportBody> find(const LineInfo &line, const QString &outboxId)
{
    for (RelayAPI::ReportBody &b : load(line)) {
        if (b.outboxId == outboxId)
            return std::move(b);
    }
    return std::nullopt;
}

void drop(const LineInfo &line, const QString &outboxId)
{
    std::vector<RelayAPI::ReportBody> bodies = load(line);
    if (std::erase_if(bodies, [&](const auto &b) { return b.outboxId == outboxId; }) > 0)
        save(line, bodies);
}

void keep(const LineInfo &line, const RelayAPI::ReportBody &body)
{
    std::vector<RelayAPI::ReportBody> bodies = load(line);
    std::erase_if(bodies, [&](const auto &b) { return b.outboxId == body.outboxId; });
    bodies.push_back(body);
    save(line, bodies);
}

void forgetUnsent(const LineInfo &line)
{
    std::vector<RelayAPI::ReportBody> bodies = load(line);
    if (std::erase_if(bodies, [](const auto &b) { return b.state == QLatin1String("queued"); }) > 0)
        save(line, bodies);
}

QCoro::Task<void> reportRetrying(const LineInfo &line, Clock &clock, RelayAPI::ReportBody body)
{
    // Kept before the first attempt and until one succeeds: a quit or an
    // unlink while the retries wait must not lose that the text went out.
    keep(line, body);
    std::exception_ptr last;
    for (int attempt = 0; attempt < reportAttempts; ++attempt) {
        try {
            co_await RelayAPI::report(line.token, body);
            drop(line, body.outboxId);
            co_return;
        } catch (const RelayFailure &f) {
            // A 401 or a refusal of the report itself won't change on retry.
            if (refusedForGood(f))
                drop(line, body.outboxId);
            if (refusedForGood(f) || f.kind == RelayFailure::Kind::retired)
                throw;
            last = std::current_exception();
        } catch (...) {
            last = std::current_exception();
        }
        co_await clock.sleep(std::chrono::seconds(2 + 3 * attempt));
    }
    // The service never heard: the outcome stays kept and is reported again in later cycles.
    std::rethrow_exception(last);
}

QCoro::Task<void> reportKept(const LineInfo &line, std::function<void(const RelayAPI::ReportBody &)> taken)
{
    for (const RelayAPI::ReportBody &body : load(line)) {
        try {
            co_await RelayAPI::report(line.token, body);
            drop(line, body.outboxId);
            taken(body);
        } catch (const RelayFailure &f) {
            if (!refusedForGood(f))
                throw;
            drop(line, body.outboxId); // unknown or settled at the service
        }
    }
}

} // namespace RelayOutcomes
