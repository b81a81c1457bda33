#include "app/Updater.h"

#include "account/Config.h"
#include "app/Install.h"
#include "app/UpdaterFetch.h"
#include "app/UpdaterInstaller.h"
#include "app/UpdaterRules.h"
#include "base/Clock.h"
#include "base/Http.h"
#include "base/Json.h"
#include "platform/Host.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {

constexpr auto firstCheckAfter = 10s;
constexpr auto checkEvery = 21600s;
// The whole check, from asking to the last byte.
constexpr auto feedDeadline = 20s;
// The answer is a few hundred bytes.
constexpr qint64 feedLimit = 64 * 1024;
const QString feedPath = QStringLiteral("api/mac/latest");

} // namespace

std::optional<UpdateInfo> UpdateInfo::fromJson(const QByteArray &body)
{
    const std::optional<QJsonObject> object = json::parseObject(body);
    if (!object)
        return std::nullopt;
    json::Reader r(*object);
    UpdateInfo info{r.whole(QStringLiteral("version"), versionField), r.whole(QStringLiteral("url"), urlField),
                    r.whole(QStringLiteral("sha256"), sha256Field),
                    r.optBoolean(QStringLiteral("signed")), r.optBoolean(QStringLiteral("notarized"))};
    if (!r.ok())
        return std::nullopt;
    return info;
}

Updater::Environment Updater::Environment::process()
{
    Environment env;
    env.bundlePath = Install::bundlePath();
    env.home = Host::standard().home();
    env.version = Config::appVersion();
    env.relaunch = [](const QString &bundlePath) { return UpdateInstaller::relaunch(bundlePath); };
    return env;
}

Updater::Updater(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{}

Updater::~Updater()
{
    m_leaving.wake();
}

void Updater::start()
{
    if (m_started)
        return;
    m_started = true;
    // Each wait is cut short only when the updater goes away.
    [](QPointer<Updater> self, Wakeup *leaving) -> QCoro::Task<void> {
        co_await Clock::standard().sleep(firstCheckAfter, leaving);
        if (self)
            co_await self->check(false);
    }(QPointer<Updater>(this), &m_leaving);
    // Every firing starts a check of its own, on a fixed rhythm from now.
    [](QPointer<Updater> self, Wakeup *leaving) -> QCoro::Task<void> {
        for (;;) {
            co_await Clock::standard().sleep(checkEvery, leaving);
            if (!self)
                co_return;
            self->check(false);
        }
    }(QPointer<Updater>(this), &m_leaving);
}

QCoro::Task<void> Updater::check(bool asked)
{
    if (m_state.busy())
        co_return;
    setState(State::of(State::Kind::checking));
    setNote(std::nullopt);

    QPointer<Updater> self(this);
    QNetworkRequest request(http::join(Config::siteURL(), feedPath));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QByteArray body;
    const auto take = [&body](const QByteArray &piece) {
        body += piece;
        return true;
    };
    // Made before it is awaited: a capturing lambda inside a co_await expression
    // is destroyed twice by this compiler.
    QCoro::Task<UpdateFetch::Outcome> fetching = UpdateFetch::get(request, feedDeadline, feedLimit, take);
    const UpdateFetch::Outcome fetched = co_await std::move(fetching);
    std::optional<UpdateInfo> info;
    if (fetched == UpdateFetch::Outcome::ok)
        info = UpdateInfo::fromJson(body);
    if (!self)
        co_return;

    if (!info) {
        if (asked)
            setNote(QStringLiteral("Zib couldn't check for updates. Check your connection and try again."));
    } else if (UpdateRules::isNewer(info->version, m_env.version)) {
        setAvailable(std::move(info));
    } else {
        setAvailable(std::nullopt);
        if (asked)
            setNote(QStringLiteral("Zib is up to date (version %1).").arg(m_env.version));
    }
    if (m_state.is(State::Kind::checking))
        setState(State::of(State::Kind::idle));
}

void Updater::setAvailable(std::optional<UpdateInfo> info)
{
    if (m_available == info)
        return;
    m_available = std::move(info);
    Q_EMIT availableChanged();
}

void Updater::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void Updater::setNote(std::optional<QString> note)
{
    if (m_note == note)
        return;
    m_note = std::move(note);
    Q_EMIT noteChanged();
}
