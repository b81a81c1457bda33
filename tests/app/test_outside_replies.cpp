// Every text field of every reply from outside, fed the worst texts: each
// comes out of its decoder held to its field's length in UTF-16 units, with
// nothing that must never be shown, no wall of lines, and, where it is a
// sentence for the user, something to see or nothing at all.

#include "account/Access.h"
#include "account/Auth.h"
#include "agent/StepProtocol.h"
#include "app/Bridge.h"
#include "app/Updater.h"
#include "base/Outside.h"
#include "base/Text.h"
#include "bringback/ReviveAPI.h"
#include "messages/Line.h"
#include "messages/RelayAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// How one field is read: the reply made around the text, decoded, and the
// field's value (nothing when the reply or the field could not be read).
struct Probe
{
    std::function<std::optional<QString>(const QString &)> read;
    outside::Field field;
    bool sentence = false; // shown as a sentence of its own: something to see, or none
};

QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A step reply whose action is `kind` with `key` holding the text.
std::optional<ScreenAction> action(const QString &key, const QString &text)
{
    QJsonObject act{{u"kind"_s, u"ask"_s}};
    act.insert(key, text);
    const auto reply = StepReply::decode(bytes({{u"action"_s, act}}));
    return reply ? reply->action : std::nullopt;
}

Probe actionField(std::optional<QString> ScreenAction::*member, const QString &key, outside::Field field)
{
    return {[member, key](const QString &s) -> std::optional<QString> {
                const auto a = action(key, s);
                return a ? (*a).*member : std::nullopt;
            },
            field};
}

std::optional<QString> sessionEmail(const QString &email)
{
    const QJsonObject reply{{u"access_token"_s, u"a"_s},
                            {u"refresh_token"_s, u"r"_s},
                            {u"expires_in"_s, 3600},
                            {u"user"_s, QJsonObject{{u"id"_s, u"u1"_s}, {u"email"_s, email}}}};
    return Auth::tokenSession(bytes(reply)).email;
}

std::optional<QString> storedEmail(const QString &email)
{
    Session s{u"a"_s, u"r"_s, QDateTime::currentDateTimeUtc(), u"u1"_s, email};
    const auto back = Session::fromJson(s.toJson());
    return back ? std::optional(back->email) : std::nullopt;
}

std::optional<ReviveAPI::Reply> drafts(const QJsonObject &draft, const QJsonObject &extra = {})
{
    QJsonObject reply = extra;
    reply.insert(u"drafts"_s, QJsonArray{draft});
    return ReviveAPI::Reply::fromJson(bytes(reply));
}

std::optional<BridgeMessage> notify(const QString &title, const QString &body)
{
    return Bridge::parse(QJsonObject{{u"type"_s, u"notify"_s}, {u"title"_s, title}, {u"body"_s, body}});
}

std::optional<UpdateInfo> feed(const QString &key, const QString &text)
{
    QJsonObject o{{u"version"_s, u"2.1"_s}, {u"url"_s, u"https://zib.example/z.dmg"_s}, {u"sha256"_s, u"ab"_s}};
    o.insert(key, text);
    return UpdateInfo::fromJson(bytes(o));
}

std::optional<QString> updateField(QString UpdateInfo::*member, const QString &key, const QString &s)
{
    const auto info = feed(key, s);
    return info ? std::optional((*info).*member) : std::nullopt;
}

const std::map<QString, Probe> &probes()
{
    static const std::map<QString, Probe> table = [] {
        std::map<QString, Probe> t;
        // The step service.
        t[u"step error"_s] = {[](const QString &s) {
                                  const auto r = StepReply::decode(bytes({{u"error"_s, s}}));
                                  return r ? r->error : std::nullopt;
                              },
                              StepReply::errorField, true};
        t[u"step refused"_s] = {[](const QString &s) {
                                    const auto r = StepReply::decode(
                                        bytes({{u"action"_s, QJsonObject{{u"kind"_s, u"done"_s}}}, {u"refused"_s, s}}));
                                    return r ? r->refused : std::nullopt;
                                },
                                StepReply::refusedField};
        t[u"action kind"_s] = {[](const QString &s) -> std::optional<QString> {
                                   const auto r = StepReply::decode(bytes({{u"action"_s, QJsonObject{{u"kind"_s, s}}}}));
                                   return r && r->action ? std::optional(r->action->kind) : std::nullopt;
                               },
                               ScreenAction::kindField};
        t[u"action say"_s] = actionField(&ScreenAction::say, u"say"_s, ScreenAction::sayField);
        t[u"action url"_s] = actionField(&ScreenAction::url, u"url"_s, ScreenAction::urlField);
        t[u"action text"_s] = actionField(&ScreenAction::text, u"text"_s, ScreenAction::textField);
        t[u"action value"_s] = actionField(&ScreenAction::value, u"value"_s, ScreenAction::valueField);
        t[u"action direction"_s] = actionField(&ScreenAction::direction, u"direction"_s, ScreenAction::directionField);
        t[u"action query"_s] = actionField(&ScreenAction::query, u"query"_s, ScreenAction::crmField);
        t[u"action contactId"_s] = actionField(&ScreenAction::contactId, u"contactId"_s, ScreenAction::crmField);
        t[u"action title"_s] = actionField(&ScreenAction::title, u"title"_s, ScreenAction::crmField);
        t[u"action dueAt"_s] = actionField(&ScreenAction::dueAt, u"dueAt"_s, ScreenAction::crmField);
        t[u"action name"_s] = actionField(&ScreenAction::name, u"name"_s, ScreenAction::crmField);
        t[u"action email"_s] = actionField(&ScreenAction::email, u"email"_s, ScreenAction::crmField);
        t[u"action phone"_s] = actionField(&ScreenAction::phone, u"phone"_s, ScreenAction::crmField);
        t[u"action note"_s] = actionField(&ScreenAction::note, u"note"_s, ScreenAction::noteField);
        t[u"action question"_s] = actionField(&ScreenAction::question, u"question"_s, ScreenAction::questionField);
        t[u"action summary"_s] = actionField(&ScreenAction::summary, u"summary"_s, ScreenAction::summaryField);
        t[u"crm result"_s] = {[](const QString &s) {
                                  const auto r = CrmReply::decode(bytes({{u"result"_s, s}}));
                                  return r ? r->result : std::nullopt;
                              },
                              CrmReply::resultField};
        t[u"crm error"_s] = {[](const QString &s) {
                                 const auto r = CrmReply::decode(bytes({{u"error"_s, s}}));
                                 return r ? r->error : std::nullopt;
                             },
                             CrmReply::errorField, true};
        // The draft service.
        t[u"draft error"_s] = {[](const QString &s) {
                                   const auto r = ReviveAPI::Reply::fromJson(bytes({{u"error"_s, s}}));
                                   return r ? r->error : std::nullopt;
                               },
                               ReviveAPI::Reply::errorField, true};
        t[u"draft code"_s] = {[](const QString &s) {
                                  const auto r = ReviveAPI::Reply::fromJson(bytes({{u"code"_s, s}}));
                                  return r ? r->code : std::nullopt;
                              },
                              ReviveAPI::Reply::codeField};
        t[u"draft text"_s] = {[](const QString &s) -> std::optional<QString> {
                                  const auto r = drafts({{u"id"_s, u"0"_s}, {u"texts"_s, QJsonArray{s}}});
                                  if (!r || r->drafts->front().texts.isEmpty())
                                      return std::nullopt;
                                  return r->drafts->front().texts.front();
                              },
                              ReviveAPI::Reply::textField};
        // The link and the relay.
        t[u"link token"_s] = {[](const QString &s) {
                                  const auto r = ConnectReply::fromJson(bytes({{u"token"_s, s}}));
                                  return r ? r->token : std::nullopt;
                              },
                              ConnectReply::tokenField};
        t[u"link handle"_s] = {[](const QString &s) {
                                   const auto r = ConnectReply::fromJson(bytes({{u"handle"_s, s}}));
                                   return r ? r->handle : std::nullopt;
                               },
                               ConnectReply::handleField};
        t[u"link error"_s] = {[](const QString &s) {
                                  const auto r = ConnectReply::fromJson(bytes({{u"error"_s, s}}));
                                  return r ? r->error : std::nullopt;
                              },
                              ConnectReply::errorField, true};
        t[u"heartbeat status"_s] = {[](const QString &s) {
                                        const auto r = HeartbeatAnswer::fromJson(QJsonObject{{u"channel_status"_s, s}});
                                        return r ? r->channel_status : std::nullopt;
                                    },
                                    HeartbeatAnswer::statusField};
        t[u"heartbeat cursor"_s] = {[](const QString &s) {
                                        const auto r = HeartbeatAnswer::fromJson(QJsonObject{{u"inbound_cursor"_s, s}});
                                        return r ? r->inbound_cursor : std::nullopt;
                                    },
                                    HeartbeatAnswer::cursorField};
        // The sign-in and account service.
        t[u"session email"_s] = {sessionEmail, Session::emailField};
        t[u"stored session email"_s] = {storedEmail, Session::emailField};
        using Row = AccessCheck::Row;
        const auto account = [](const QString &key, const QString &s) -> std::optional<Row::Account> {
            QJsonObject a{{u"id"_s, u"a1"_s}, {u"name"_s, u"Acme"_s}, {u"status"_s, u"active"_s}};
            a.insert(key, s);
            const auto row = Row::fromJson(
                QJsonObject{{u"status"_s, u"active"_s}, {u"account_id"_s, u"a1"_s}, {u"accounts"_s, a}});
            return row ? row->accounts : std::nullopt;
        };
        t[u"account name"_s] = {[account](const QString &s) -> std::optional<QString> {
                                    const auto a = account(u"name"_s, s);
                                    return a ? std::optional(a->name) : std::nullopt;
                                },
                                Row::Account::nameField, true};
        t[u"account status"_s] = {[account](const QString &s) -> std::optional<QString> {
                                      const auto a = account(u"status"_s, s);
                                      return a ? std::optional(a->status) : std::nullopt;
                                  },
                                  Row::Account::statusField};
        // The update feed.
        t[u"update version"_s] = {[](const QString &s) { return updateField(&UpdateInfo::version, u"version"_s, s); },
                                  UpdateInfo::versionField};
        t[u"update url"_s] = {[](const QString &s) { return updateField(&UpdateInfo::url, u"url"_s, s); },
                              UpdateInfo::urlField};
        t[u"update sha256"_s] = {[](const QString &s) { return updateField(&UpdateInfo::sha256, u"sha256"_s, s); },
                                 UpdateInfo::sha256Field};
        // The dashboard bridge.
        t[u"notification title"_s] = {[](const QString &s) -> std::optional<QString> {
                                          const auto m = notify(s, u"body"_s);
                                          return m ? std::optional(m->title) : std::nullopt;
                                      },
                                      BridgeMessage::titleField, true};
        t[u"notification body"_s] = {[](const QString &s) -> std::optional<QString> {
                                         const auto m = notify(u"Title"_s, s);
                                         return m ? std::optional(m->body) : std::nullopt;
                                     },
                                     BridgeMessage::bodyField};
        // A sentence of the platform.
        t[u"platform sentence"_s] = {[](const QString &s) { return text::readable(s); }, outside::sentenceField, true};
        return t;
    }();
    return table;
}

// The worst texts a field can be handed.
QList<std::pair<QString, QString>> worst()
{
    QList<std::pair<QString, QString>> out{
        {u"a million letters"_s, QString(1'000'000, u'a')},
        {u"a letter with 400,000 marks"_s, u"e"_s + QString(400'000, QChar(0x0301))},
        {u"a wall of lines"_s, u"x\n"_s.repeated(200)},
        {u"line feeds and an override"_s, QString(400, u'\n') + u"\u202Eevil"_s},
        {u"a C1 escape"_s, u"\u009B2J\u009D0;title\u009C"_s},
        {u"lone surrogates"_s, QString(400, QChar(0xD800))},
        {u"marks without a letter"_s, QString(400, QChar(0x0301))},
    };
    for (const char16_t c : {0x0000, 0x0001, 0x001C, 0x3164, 0x2800, 0x115F, 0xFE0F, 0x034F, 0xFFFC})
        out.append({u"400 x U+%1"_s.arg(unsigned(c), 4, 16, QChar(u'0')).toUpper(), QString(400, QChar(c))});
    return out;
}

bool mustNeverShow(char32_t c)
{
    return c < 0x09 || (c > 0x0A && c < 0x20) || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || (c >= 0xD800 && c <= 0xDFFF);
}

} // namespace

class TestOutsideReplies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyField_data();
    void everyField();
};

void TestOutsideReplies::everyField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("input");
    for (const auto &[field, probe] : probes()) {
        for (const auto &[name, input] : worst())
            QTest::addRow("%s: %s", qPrintable(field), qPrintable(name)) << field << input;
    }
}

void TestOutsideReplies::everyField()
{
    QFETCH(QString, field);
    QFETCH(QString, input);
    const Probe &probe = probes().at(field);
    const std::optional<QString> read = probe.read(input);
    if (!read)
        return; // the field, or the reply, reads as absent: nothing reaches a view
    QVERIFY2(read->size() <= probe.field.limit, qPrintable(u"%1 units"_s.arg(read->size())));
    QVERIFY(read->count(u'\n') < probe.field.lines);
    for (qsizetype i = 0; i < read->size(); ++i) {
        const QChar c = read->at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < read->size() && read->at(i + 1).isLowSurrogate();
        QVERIFY2(!mustNeverShow(pair ? QChar::surrogateToUcs4(c, read->at(i + 1)) : c.unicode()),
                 qPrintable(u"U+%1 at %2"_s.arg(c.unicode(), 4, 16, QChar(u'0')).arg(i)));
        i += pair ? 1 : 0;
    }
    // A sentence of its own shows something, or the standard one stands in.
    if (probe.sentence && !read->isEmpty() && *read != u"Your account"_s)
        QVERIFY2(outside::shows(*read), qPrintable(*read));
}

QTEST_GUILESS_MAIN(TestOutsideReplies)
#include "test_outside_replies.moc"
