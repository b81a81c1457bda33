#include "app/Updater.h"

#include "account/Config.h"
#include "account/Service.h"
#include "app/Install.h"
#include "app/UpdaterInstaller.h"
#include "app/UpdaterRules.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "platform/Host.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {

constexpr auto firstCheckAfter = 10s;
constexpr auto checkEvery = 21600s;
constexpr auto feedTimeout = 20s;
const QString feedPath = QStringLiteral("api/mac/latest");

} // namespace

std::optional<UpdateInfo> UpdateInfo::fromJson(const QByteArray &body)
{
    const std::optional<QJsonObject> object = json::parseObject(body);
    if (!object)
        return std::nullopt;
    json::Reader r(*object);
    UpdateInfo info{r.text(QStringLiteral("version")), r.text(QStringLiteral("url")), r.text(QStringLiteral("sha256")),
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

void Updater::start()
{
    if (m_started)
        return;
    m_started = true;
    [](QPointer<Updater> self) -> QCoro::Task<void> {
        co_await Clock::standard().sleep(firstCheckAfter); // cut short or not, the check follows
        if (self)
            co_await self->check(false);
    }(QPointer<Updater>(this));
    // Every firing starts a check of its own, on a fixed rhythm from now.
    [](QPointer<Updater> self) -> QCoro::Task<void> {
        for (;;) {
            co_await Clock::standard().sleep(checkEvery);
            if (!self)
                co_return;
            self->check(false);
        }
    }(QPointer<Updater>(this));
}

QCoro::Task<void> Updater::check(bool asked)
{
    if (m_state.busy())
        co_return;
    setState(State::of(State::Kind::checking));
    setNote(std::nullopt);

    QPointer<Updater> self(this);
    http::Request request = Service::request("GET", feedPath, feedTimeout);
    request.bypassCache = true;
    std::optional<UpdateInfo> info;
    try {
        const http::Reply reply = co_await http::send(std::move(request));
        if (reply.status == 200)
            info = UpdateInfo::fromJson(reply.body);
    } catch (const Failure &) {
        // No answer at all: the same as an unreadable one.
    }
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
