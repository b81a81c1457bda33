#include "ModelFakes.h"

#include "account/Config.h"
#include "account/Keychain.h"
#include "support/ChatDbFixture.h"

#include <QDir>
#include <QJsonArray>

using namespace Qt::StringLiterals;

ModelFakes::ModelFakes()
{
    Config::overrideSupabaseKey(u"test-publishable-key"_s);
    Config::overrideSupabaseURL(server.url());
    Defaults::setStandard(&defaults);
    defaults.setText(QLatin1String(Config::siteOverrideKey), server.url().toString());
    SecretStore::setStandard(&secrets);
    LoginItem::setStandard(&login);
    SystemEvents::setStandard(&events);
    notifier.allow = false;
    Notifier::setStandard(&notifier);
    const QJsonArray members{QJsonObject{
        {u"status"_s, u"active"_s},
        {u"account_id"_s, u"acc-1"_s},
        {u"accounts"_s, QJsonObject{{u"id"_s, u"acc-1"_s}, {u"name"_s, u"Acme"_s}, {u"status"_s, u"active"_s}}}}};
    server.script("GET", u"/rest/v1/account_members"_s, {ScriptedReply::json(200, members)});
    server.script("DELETE", u"/api/mac/line"_s, {ScriptedReply::json(200, QByteArray("{}"))});
    server.script("POST", u"/auth/v1/logout"_s, {ScriptedReply::json(204, QByteArray())});
}

ModelFakes::~ModelFakes()
{
    Notifier::setStandard(nullptr);
    SystemEvents::setStandard(nullptr);
    LoginItem::setStandard(nullptr);
    SecretStore::setStandard(nullptr);
    Defaults::setStandard(nullptr);
}

Session ModelFakes::session(const QDateTime &now) const
{
    return {u"acc-tok"_s, u"ref-tok"_s, now.addSecs(3600), u"user-1"_s, u"ana@zib.test"_s};
}

LineInfo ModelFakes::line() const
{
    // Another user's line stays stored but never starts the relay.
    return {u"+15550001111"_s, u"line-tok"_s, u"acc-1"_s, u"user-2"_s};
}

void ModelFakes::storeSession(const QDateTime &now)
{
    Keychain::save(session(now));
}

void ModelFakes::storeLine()
{
    Keychain::saveItem(u"line"_s, line().toJson());
}

void ModelFakes::addMessages(const QString &home)
{
    QDir().mkpath(home + u"/Library/Messages"_s);
    ChatDbFixture chat(home + u"/Library/Messages/chat.db"_s);
    const qint64 h = chat.addHandle(u"+15552010001"_s);
    const qint64 c = chat.addChat({u"iMessage;-;+15552010001"_s}, {h});
    chat.addMessage(
        {.text = u"Thanks for today, talk soon!"_s, .date = 700000000, .fromMe = true, .handleId = h, .chatId = c});
}

AppModel::Environment ModelFakes::environment(const QString &home) const
{
    AppModel::Environment env;
    env.arguments = {u"zib"_s};
    env.bundlePath = u"/opt/Zib.app"_s;
    env.home = home;
    env.makeLoop = [](LineInfo line, RelayLoop::Report report, RelayLoop::Stopped stopped) {
        qFatal("no relay runs here");
        return std::make_unique<RelayLoop>(std::move(line), std::move(report), std::move(stopped));
    };
    env.clearWebSignIn = []() -> QCoro::Task<void> { co_return; };
    return env;
}
