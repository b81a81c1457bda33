#include "control/AgentCommands.h"

#include "app/Updater.h"

#include "app/Router.h"

#include "app/Bridge.h"

#include "agent/AX.h"

#include "account/Config.h"
#include "app/AppModel.h"
#include "control/AgentCLI.h"

#include <QPointer>
#include <QTimer>

namespace AgentCommands {

namespace {

const QString okKey = QStringLiteral("ok");
const QString errorKey = QStringLiteral("error");
const QString noteKey = QStringLiteral("note");

QJsonObject failure(const QString &sentence)
{
    return {{okKey, false}, {errorKey, sentence}};
}

QJsonObject needsYes(const QString &wouldDo)
{
    return {{okKey, false},
            {QStringLiteral("needsYes"), true},
            {QStringLiteral("wouldDo"), wouldDo},
            {QStringLiteral("hint"), QStringLiteral("Add --yes to really do it.")}};
}

QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonObject closing()
{
    return failure(QStringLiteral("Zib is closing."));
}

void show(AppModel &model, const Parts &parts, const QString &path)
{
    if (const std::optional<QString> safe = parts.appPath(path)) {
        model.setTab(Tab::dashboard);
        model.dash()->go(*safe);
    }
}

void raise(const Parts &parts)
{
    parts.openMain();
    parts.activate();
}

QJsonObject open(AppModel &model, const Parts &parts, const QString &page)
{
    if (!AgentCLI::pages().contains(page))
        return failure(QStringLiteral("Say which page: ") + AgentCLI::pages().join(QStringLiteral(", ")));
    if (page == QLatin1String("bring-back"))
        model.setTab(Tab::reveal);
    else if (page == QLatin1String("dashboard"))
        model.setTab(Tab::dashboard);
    else if (page == QLatin1String("agent"))
        model.setTab(Tab::agent);
    else if (page == QLatin1String("settings"))
        model.setTab(Tab::mac);
    else
        show(model, parts, QStringLiteral("/app/combos"));
    raise(parts);
    return {{okKey, true}, {QStringLiteral("opened"), page}};
}

QJsonObject combos(AppModel &model, const Parts &parts, const QString &name)
{
    if (!AgentCLI::isComboName(name))
        return failure(QStringLiteral("That isn't a combo name."));
    if (!model.screen().is(Screen::Kind::ready))
        return failure(QStringLiteral("Sign in to Zib and finish setup first."));
    const QString path = QStringLiteral("/app/combos/") + name;
    show(model, parts, path);
    raise(parts);
    return {{okKey, true},
            {QStringLiteral("opened"), path},
            {QStringLiteral("next"), QStringLiteral("Install it on that page.")}};
}

QJsonObject update(AppModel &model, const Parts &parts, bool confirmed)
{
    const std::optional<QString> version = parts.availableVersion();
    if (!version)
        return failure(QStringLiteral("No update is ready. Run zib check-updates first."));
    if (!confirmed)
        return needsYes(QStringLiteral("Install Zib ") + *version + QStringLiteral(" and reopen Zib."));
    // The reply goes out first; the install reports through the updater's own state.
    QTimer::singleShot(0, &model, [install = parts.installUpdate] { install(); });
    return {{okKey, true},
            {QStringLiteral("installing"), *version},
            {noteKey, QStringLiteral("Zib reopens by itself in a few seconds.")}};
}

} // namespace

QCoro::Task<QJsonObject> handle(AppModel &model, Parts parts, AgentRequest request)
{
    QPointer<AppModel> self(&model);
    const QString command = request.value(QStringLiteral("command"));
    const QString arg = request.value(QStringLiteral("arg"));
    const bool confirmed = request.value(QStringLiteral("yes")) == QLatin1String("1");

    if (command == QLatin1String("status"))
        co_return QJsonObject{
            {okKey, true}, {QStringLiteral("running"), true}, {QStringLiteral("status"), status(model, parts)}};
    if (command == QLatin1String("open"))
        co_return open(model, parts, arg);
    if (command == QLatin1String("combos"))
        co_return combos(model, parts, arg);
    if (command == QLatin1String("check-updates")) {
        co_await parts.checkForUpdates();
        if (!self)
            co_return closing();
        const std::optional<QString> version = parts.availableVersion();
        QJsonObject reply{{okKey, true},
                          {QStringLiteral("current"), Config::appVersion()},
                          {QStringLiteral("updateAvailable"), textOrNull(version)}};
        if (!version)
            reply.insert(noteKey, parts.updateNote().value_or(QString()));
        co_return reply;
    }
    if (command == QLatin1String("update"))
        co_return update(model, parts, confirmed);
    if (command == QLatin1String("sending")) {
        // Whatever the argument: this command only ever turns sending off,
        // also while "Turn on sending" waits for its link.
        const bool linking = !model.line() && model.connectUnderWay();
        if (!model.line() && !linking)
            co_return QJsonObject{{okKey, true},
                                  {QStringLiteral("sending"), false},
                                  {noteKey, QStringLiteral("Sending was already off.")}};
        if (!confirmed)
            co_return needsYes(QStringLiteral("Turn sending from this Mac off."));
        co_await model.disconnectLine();
        if (!self)
            co_return closing();
        QJsonObject reply{{okKey, true}, {QStringLiteral("sending"), self->line().has_value()}};
        if (linking)
            reply.insert(noteKey, QStringLiteral("Zib stopped the link that was turning sending on."));
        co_return reply;
    }
    if (command == QLatin1String("sign-out")) {
        if (!model.session())
            co_return QJsonObject{{okKey, true}, {noteKey, QStringLiteral("Zib was already signed out.")}};
        if (!confirmed)
            co_return needsYes(QStringLiteral("Sign out of Zib on this Mac and clear what it kept."));
        co_await model.signOut();
        if (!self)
            co_return closing();
        co_return QJsonObject{{okKey, true}, {QStringLiteral("signedIn"), false}};
    }
    co_return failure(AgentCLI::unknownCommand(command));
}

QJsonObject status(const AppModel &model, const Parts &parts)
{
    const Readiness readiness = model.readiness();
    const bool namesAllowed = model.reveal()->namesAllowed();
    const RelayStatus &relay = model.relay();
    return {
        {QStringLiteral("version"), Config::appVersion()},
        {QStringLiteral("screen"), screenName(model.screen())},
        {QStringLiteral("signedIn"), model.session().has_value()},
        {QStringLiteral("account"), model.accountName()},
        {QStringLiteral("setupLeft"), model.setupLeft()},
        {QStringLiteral("permissions"),
         QJsonObject{{QStringLiteral("fullDiskAccess"), readiness.fullDiskAccess},
                     {QStringLiteral("messagesAutomation"), readiness.messagesAutomation},
                     {QStringLiteral("notifications"), readiness.notifications},
                     {QStringLiteral("contacts"), namesAllowed}}},
        {QStringLiteral("sending"), QJsonObject{{QStringLiteral("on"), model.line().has_value()},
                                                {QStringLiteral("running"), relay.running},
                                                {QStringLiteral("problem"), textOrNull(relay.problem)}}},
        {QStringLiteral("updateAvailable"), textOrNull(parts.availableVersion())},
        {QStringLiteral("screenControl"), QJsonObject{{QStringLiteral("accessibility"), parts.accessibilityTrusted()}}},
    };
}

QString screenName(const Screen &screen)
{
    switch (screen.kind) {
    case Screen::Kind::paused: return QStringLiteral("paused");
    case Screen::Kind::fullDiskAccess: return QStringLiteral("full-disk-access");
    case Screen::Kind::loading: return QStringLiteral("loading");
    case Screen::Kind::signIn: return QStringLiteral("sign-in");
    case Screen::Kind::revoked: return QStringLiteral("revoked");
    case Screen::Kind::offline: return QStringLiteral("offline");
    case Screen::Kind::moveToApplications: return QStringLiteral("move-to-applications");
    case Screen::Kind::ready: return QStringLiteral("ready");
    }
    return QString();
}

AgentServer::Handler handlerFor(AppModel &model, Parts parts)
{
    QPointer<AppModel> weak(&model);
    return [weak, parts = std::move(parts)](AgentRequest request) -> QCoro::Task<QJsonObject> {
        // Copies: the coroutine outlives this call's closure.
        return [](QPointer<AppModel> weak, Parts parts, AgentRequest request) -> QCoro::Task<QJsonObject> {
            if (!weak)
                co_return closing();
            co_return co_await handle(*weak, std::move(parts), std::move(request));
        }(weak, parts, std::move(request));
    };
}

Parts partsFor(AppModel &model)
{
    Parts parts;
    parts.accessibilityTrusted = [] { return AX::trusted(false); };
    parts.openMain = [] {
        if (Router::openMain)
            Router::openMain();
    };
    parts.activate = [] {
        if (Router::activate)
            Router::activate();
    };
    parts.appPath = [](const QString &path) { return Bridge::appPath(path); };
    QPointer<Updater> updater = model.updater();
    parts.checkForUpdates = [updater]() -> QCoro::Task<void> {
        if (updater)
            co_await updater->check(true);
    };
    parts.availableVersion = [updater]() -> std::optional<QString> {
        if (!updater || !updater->available())
            return std::nullopt;
        return updater->available()->version;
    };
    parts.updateNote = [updater] { return updater ? updater->note() : std::nullopt; };
    parts.installUpdate = [updater]() -> QCoro::Task<void> {
        if (updater)
            co_await updater->install();
    };
    return parts;
}

std::function<void(AppModel &)> starter(std::function<Parts(AppModel &)> partsOf)
{
    return [partsOf = std::move(partsOf)](AppModel &model) {
        AgentServer::shared().start(AgentSocket::path(), handlerFor(model, partsOf ? partsOf(model) : Parts{}));
    };
}

} // namespace AgentCommands
