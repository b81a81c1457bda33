#include "bringback/ReviveAPI.h"

#include "account/Service.h"
#include "base/Json.h"
#include "base/Tasks.h"
#include "base/Text.h"
#include "bringback/RevealCards.h"
#include "messages/MessagesDB.h"

#include <QRegularExpression>

namespace ReviveAPI {

namespace {

std::optional<Reply::Draft> readDraft(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader r(value.toObject());
    // The id is never shown: it is a position, read strictly below.
    Reply::Draft draft{r.text(QStringLiteral("id")), {}};
    bool whole = true;
    for (const QJsonValue &text : r.array(QStringLiteral("texts"))) {
        if (!text.isString())
            return std::nullopt;
        // What no text can carry (a NUL, half of a surrogate pair) makes the
        // draft none, rather than one the gate has changed.
        const std::optional<QString> kept = outside::whole(text.toString(), Reply::textField);
        whole = whole && kept && sendableDraft(text.toString());
        draft.texts << kept.value_or(QString());
    }
    if (!whole)
        draft.texts.clear();
    if (!r.ok())
        return std::nullopt;
    return draft;
}

// A draft's position: a decimal integer with an optional sign, and nothing
// more ("$" alone would let a final line feed through).
std::optional<qint64> position(const QString &id)
{
    static const QRegularExpression decimal(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (!decimal.match(id).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = id.toLongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

ZibError failure(int status, const std::optional<Reply> &reply)
{
    return ZibError(text::sentenceOr(reply ? reply->error : std::nullopt,
                                     QStringLiteral("Zib couldn't write these just now (%1). Try again in a minute.")
                                         .arg(status)),
                    status, reply ? reply->code : std::nullopt);
}

} // namespace

QString maskedLine(const QString &text)
{
    return clippedUTF16(MessagesDB::masked(text), QuietScan::lineLimit);
}

Body Body::from(const std::vector<QuietLead> &leads, const QString &accountId)
{
    Body body{accountId, {}};
    for (size_t i = 0; i < leads.size(); ++i) {
        const QuietLead &lead = leads[i];
        Lead out{QString::number(i), std::nullopt, lead.quietDays, {}};
        if (lead.name) {
            const QStringList words = lead.name->split(u' ', Qt::SkipEmptyParts);
            if (!words.isEmpty())
                out.name = words.front();
        }
        for (const QuietLine &line : lead.lines)
            out.conversation.push_back({maskedLine(line.text), line.fromMe});
        body.leads.push_back(std::move(out));
    }
    return body;
}

QByteArray Body::toJson() const
{
    std::vector<json::OrderedObject> leadObjects;
    for (const Lead &lead : leads) {
        std::vector<json::OrderedObject> lines;
        for (const QuietLine &line : lead.conversation)
            lines.push_back(json::OrderedObject()
                                .add(QStringLiteral("text"), line.text)
                                .add(QStringLiteral("fromMe"), line.fromMe));
        json::OrderedObject object;
        object.add(QStringLiteral("id"), lead.id);
        if (lead.name)
            object.add(QStringLiteral("name"), *lead.name);
        object.add(QStringLiteral("quiet_days"), lead.quietDays).add(QStringLiteral("conversation"), lines);
        leadObjects.push_back(std::move(object));
    }
    return json::OrderedObject()
        .add(QStringLiteral("account_id"), accountId)
        .add(QStringLiteral("leads"), leadObjects)
        .toJson();
}

std::optional<Reply> Reply::fromJson(const QByteArray &body)
{
    const auto object = json::parseObject(body);
    if (!object)
        return std::nullopt;
    json::Reader r(*object);
    Reply reply;
    if (const auto drafts = r.optArray(QStringLiteral("drafts"))) {
        reply.drafts = json::readList<Draft>(*drafts, readDraft);
        if (!reply.drafts)
            return std::nullopt;
    }
    reply.error = r.optSentence(QStringLiteral("error"), errorField);
    reply.code = r.optShown(QStringLiteral("code"), codeField);
    if (!r.ok())
        return std::nullopt;
    return reply;
}

QCoro::Task<Drafts> drafts(std::vector<QuietLead> leads, QString accountId, Session session, QPointer<Wakeup> cancel)
{
    // Masking the texts and reading the reply take time with long texts:
    // both happen on the thread pool, away from the window.
    auto build = [leads, accountId] { return Body::from(leads, accountId).toJson(); };
    http::Request req = Service::request("POST", Service::macRevive, Service::longTimeout, session.accessToken);
    req.setJsonBody(co_await offThread(std::move(build)));
    req.maxBody = replyLimit;
    req.cancel = cancel;

    http::Reply reply;
    try {
        reply = co_await http::send(std::move(req));
    } catch (const http::TransportError &) {
        throw ZibError(QStringLiteral("Zib couldn't reach the internet. Check your connection."), 0);
    }

    // A reply too long to be drafts counts as one that cannot be read.
    if (reply.tooLarge)
        throw failure(reply.status, std::nullopt);
    auto read = [body = std::move(reply.body)] { return Reply::fromJson(body); };
    const std::optional<Reply> decoded = co_await offThread(std::move(read));
    if (!reply.ok() || !decoded || !decoded->drafts)
        throw failure(reply.status, decoded);

    Drafts result;
    for (const Reply::Draft &draft : *decoded->drafts) {
        const auto at = position(draft.id);
        if (!at || *at < 0 || *at >= qint64(leads.size()))
            continue;
        result[leads[size_t(*at)].id] = draft.texts;
    }
    co_return result;
}

} // namespace ReviveAPI
