#include "agent/StepProtocol.h"

#include "agent/Cut.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

QString key(const char *name)
{
    return QLatin1String(name);
}

void addText(json::OrderedObject &o, const char *name, const std::optional<QString> &v)
{
    if (v)
        o.add(key(name), *v);
}

template<typename T>
std::optional<QList<T>> readRecords(const QJsonArray &array)
{
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue &v : array) {
        auto item = T::fromJson(v);
        if (!item)
            return std::nullopt;
        out.append(std::move(*item));
    }
    return out;
}

} // namespace

// ScreenElement

json::OrderedObject ScreenElement::toJson() const
{
    json::OrderedObject o;
    o.add(key("ref"), ref).add(key("role"), role).add(key("label"), label);
    addText(o, "value", value);
    addText(o, "href", href);
    return o;
}

std::optional<ScreenElement> ScreenElement::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader r(value.toObject());
    ScreenElement e;
    e.ref = r.integer(key("ref"));
    e.role = r.text(key("role"));
    e.label = r.text(key("label"));
    e.value = r.optText(key("value"));
    e.href = r.optText(key("href"));
    if (!r.ok())
        return std::nullopt;
    return e;
}

// ScreenPage

json::OrderedObject ScreenPage::toJson() const
{
    std::vector<json::OrderedObject> list;
    list.reserve(elements.size());
    for (const ScreenElement &e : elements)
        list.push_back(e.toJson());
    json::OrderedObject o;
    o.add(key("tab"), tab).add(key("url"), url).add(key("title"), title).add(key("text"), text);
    o.add(key("elements"), list);
    return o;
}

std::optional<ScreenPage> ScreenPage::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader r(value.toObject());
    ScreenPage p;
    p.tab = r.integer(key("tab"));
    p.url = r.text(key("url"));
    p.title = r.text(key("title"));
    p.text = r.text(key("text"));
    const QJsonArray list = r.array(key("elements"));
    if (!r.ok())
        return std::nullopt;
    auto elements = readRecords<ScreenElement>(list);
    if (!elements)
        return std::nullopt;
    p.elements = std::move(*elements);
    return p;
}

// StepRequest

StepRequest::TabInfo StepRequest::TabInfo::of(qint64 tab, const QString &appName, const QString &windowTitle)
{
    const QString title = windowTitle.isEmpty() ? appName : appName + QStringLiteral(": ") + windowTitle;
    return {tab, agent::cut(QStringLiteral("app:") + appName, urlLimit), agent::cut(title, titleLimit)};
}

StepRequest::Done StepRequest::Done::of(const QString &described, const QString &result)
{
    return {agent::cut(described, actionLimit), agent::cut(result, resultLimit)};
}

QString StepRequest::timestamp(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODate);
}

json::OrderedObject StepRequest::toJson() const
{
    std::vector<json::OrderedObject> tabList;
    for (const TabInfo &t : tabs) {
        json::OrderedObject o;
        o.add(key("tab"), t.tab).add(key("url"), t.url).add(key("title"), t.title);
        tabList.push_back(std::move(o));
    }
    std::vector<json::OrderedObject> doneList;
    const qsizetype first = std::max<qsizetype>(0, history.size() - historyLimit);
    for (qsizetype i = first; i < history.size(); ++i) {
        json::OrderedObject o;
        o.add(key("action"), history[i].action).add(key("result"), history[i].result);
        doneList.push_back(std::move(o));
    }

    json::OrderedObject o;
    o.add(key("surface"), QStringLiteral("screen"));
    o.add(key("goal"), goal).add(key("step"), step).add(key("tabs"), tabList);
    if (page)
        o.add(key("page"), page->toJson());
    else
        o.add(key("page"), QJsonValue(QJsonValue::Null));
    o.add(key("history"), doneList).add(key("tz"), tz).add(key("now"), now);
    return o;
}

// ScreenAction

QString ScreenAction::described() const
{
    const auto textOf = [](const std::optional<QString> &v) { return v.value_or(QString()); };
    const auto quoted = [&](const std::optional<QString> &v) { return u'"' + textOf(v) + u'"'; };
    const QString refText = QString::number(ref.value_or(0));
    const QString tabText = QString::number(tab.value_or(-1));

    if (kind == u"open" || kind == u"navigate")
        return kind + u' ' + textOf(url);
    if (kind == u"switch" || kind == u"close")
        return kind + QStringLiteral(" app ") + tabText;
    if (kind == u"click")
        return QStringLiteral("click [") + refText + u']';
    if (kind == u"type") {
        QString s = QStringLiteral("type into [") + refText + u']';
        if (submit.value_or(false))
            s += QStringLiteral(" and submit");
        return s;
    }
    if (kind == u"select")
        return QStringLiteral("select ") + quoted(value) + QStringLiteral(" in [") + refText + u']';
    if (kind == u"scroll")
        return QStringLiteral("scroll ") + direction.value_or(QStringLiteral("down"));
    if (kind == u"crm_find")
        return QStringLiteral("find ") + quoted(query) + QStringLiteral(" in the CRM");
    if (kind == u"crm_note")
        return QStringLiteral("note on ") + textOf(contactId);
    if (kind == u"crm_task")
        return QStringLiteral("task ") + quoted(title) + QStringLiteral(" on ") + textOf(contactId);
    if (kind == u"crm_lead")
        return QStringLiteral("lead ") + textOf(name);
    if (kind == u"ask")
        return QStringLiteral("ask: ") + textOf(question);
    return kind;
}

json::OrderedObject ScreenAction::toJson() const
{
    json::OrderedObject o;
    o.add(key("kind"), kind);
    addText(o, "say", say);
    addText(o, "url", url);
    if (tab)
        o.add(key("tab"), *tab);
    if (ref)
        o.add(key("ref"), *ref);
    addText(o, "text", text);
    if (submit)
        o.add(key("submit"), *submit);
    addText(o, "value", value);
    addText(o, "direction", direction);
    addText(o, "query", query);
    addText(o, "contactId", contactId);
    addText(o, "title", title);
    addText(o, "dueAt", dueAt);
    addText(o, "name", name);
    addText(o, "email", email);
    addText(o, "phone", phone);
    addText(o, "note", note);
    addText(o, "question", question);
    addText(o, "summary", summary);
    return o;
}

std::optional<ScreenAction> ScreenAction::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader r(value.toObject());
    ScreenAction a;
    a.kind = r.shown(key("kind"), kindField);
    a.say = r.optShown(key("say"), sayField);
    a.url = r.optShown(key("url"), urlField);
    a.tab = r.optInteger(key("tab"));
    a.ref = r.optInteger(key("ref"));
    a.text = r.optShown(key("text"), textField);
    a.submit = r.optBoolean(key("submit"));
    a.value = r.optShown(key("value"), valueField);
    a.direction = r.optShown(key("direction"), directionField);
    a.query = r.optShown(key("query"), crmField);
    a.contactId = r.optShown(key("contactId"), crmField);
    a.title = r.optShown(key("title"), crmField);
    a.dueAt = r.optShown(key("dueAt"), crmField);
    a.name = r.optShown(key("name"), crmField);
    a.email = r.optShown(key("email"), crmField);
    a.phone = r.optShown(key("phone"), crmField);
    a.note = r.optShown(key("note"), noteField);
    a.question = r.optShown(key("question"), questionField);
    a.summary = r.optShown(key("summary"), summaryField);
    if (!r.ok())
        return std::nullopt;
    return a;
}

QByteArray ScreenAction::crmBody() const
{
    ScreenAction copy = *this;
    copy.say.reset();
    return copy.toJson().toJson();
}

// StepReply

std::optional<StepReply> StepReply::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader r(value.toObject());
    StepReply reply;
    const std::optional<QJsonValue> action =
        r.has(key("action")) ? std::optional<QJsonValue>(r.object().value(key("action"))) : std::nullopt;
    reply.refused = r.optShown(key("refused"), refusedField);
    reply.error = r.optSentence(key("error"), errorField);
    if (!r.ok())
        return std::nullopt;
    if (action) {
        reply.action = ScreenAction::fromJson(*action);
        if (!reply.action)
            return std::nullopt;
    }
    return reply;
}

std::optional<StepReply> StepReply::decode(const QByteArray &body)
{
    const auto object = json::parseObject(body);
    return object ? fromJson(*object) : std::nullopt;
}

// CrmReply

std::optional<CrmReply> CrmReply::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader r(value.toObject());
    CrmReply reply;
    reply.ok = r.optBoolean(key("ok"));
    reply.result = r.optShown(key("result"), resultField);
    reply.error = r.optSentence(key("error"), errorField);
    if (!r.ok())
        return std::nullopt;
    return reply;
}

std::optional<CrmReply> CrmReply::decode(const QByteArray &body)
{
    const auto object = json::parseObject(body);
    return object ? fromJson(*object) : std::nullopt;
}
