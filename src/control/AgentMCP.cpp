#include "control/AgentMCP.h"

#include "account/Config.h"
#include "base/Json.h"
#include "base/SortedJson.h"
#include "control/AgentCLI.h"
#include "control/AgentClient.h"

#include <cstdio>
#include <cstdlib>

namespace AgentMCP {

namespace {

const QString defaultProtocol = QStringLiteral("2024-11-05");

QJsonObject textResult(const QString &text, bool isError)
{
    return {{QStringLiteral("content"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}},
            {QStringLiteral("isError"), isError}};
}

QJsonObject objectMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isObject() ? value.toObject() : QJsonObject();
}

QJsonObject callTool(const QJsonObject &message, const Call &call)
{
    const QJsonObject params = objectMember(message, QStringLiteral("params"));
    const QJsonObject arguments = objectMember(params, QStringLiteral("arguments"));
    const QJsonValue name = params.value(QStringLiteral("name"));
    const Tool *tool = nullptr;
    for (const Tool &t : tools())
        if (name.isString() && name.toString() == t.name)
            tool = &t;
    if (!tool)
        return textResult(QStringLiteral("No tool by that name."), true);

    QStringList list{tool->command};
    if (tool->command == QLatin1String("combos"))
        list.append(QStringLiteral("open"));
    if (tool->command == QLatin1String("sending"))
        list.append(QStringLiteral("off"));
    if (tool->arg) {
        const QJsonValue value = arguments.value(*tool->arg);
        list.append(value.isString() ? value.toString() : QString());
    }
    if (arguments.value(QStringLiteral("yes")) == QJsonValue(true))
        list.append(QStringLiteral("--yes"));

    const AgentCLI::Parsed parsed = AgentCLI::parse(list);
    QJsonObject reply;
    switch (parsed.kind) {
    case AgentCLI::Parsed::Kind::request:
        reply = call(parsed.request, parsed.request.value(QStringLiteral("command")) != QLatin1String("status"));
        break;
    case AgentCLI::Parsed::Kind::usage:
        reply = {{QStringLiteral("ok"), false}, {QStringLiteral("error"), parsed.message}};
        break;
    default: reply = {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("That tool can't run.")}};
    }
    return textResult(AgentJSON::pretty(reply), reply.value(QStringLiteral("ok")) != QJsonValue(true));
}

} // namespace

const std::vector<Tool> &tools()
{
    static const std::vector<Tool> table{
        {QStringLiteral("status"),
         QStringLiteral("Zib for Mac's state: running, signed in, setup left, permissions, sending, update ready."),
         QStringLiteral("status"), std::nullopt, false},
        {QStringLiteral("open_page"),
         QStringLiteral("Show a page in Zib's window. page: bring-back, dashboard, agent, settings or combos."),
         QStringLiteral("open"), QStringLiteral("page"), false},
        {QStringLiteral("open_combo"),
         QStringLiteral("Open a combo's page in Zib's dashboard so it can be installed. slug: like speed-to-lead."),
         QStringLiteral("combos"), QStringLiteral("slug"), false},
        {QStringLiteral("check_updates"),
         QStringLiteral("Ask ") + Config::builtInSiteURL().host() + QStringLiteral(" whether a newer Zib is out."),
         QStringLiteral("check-updates"), std::nullopt, false},
        {QStringLiteral("update"), QStringLiteral("Install the newer Zib and reopen it. Needs yes: true."),
         QStringLiteral("update"), std::nullopt, true},
        {QStringLiteral("sending_off"), QStringLiteral("Turn sending from this Mac off. Needs yes: true."),
         QStringLiteral("sending"), std::nullopt, true},
        {QStringLiteral("sign_out"),
         QStringLiteral("Sign out of Zib on this Mac and clear what it kept. Needs yes: true."),
         QStringLiteral("sign-out"), std::nullopt, true},
    };
    return table;
}

QJsonArray toolList()
{
    QJsonArray list;
    for (const Tool &tool : tools()) {
        QJsonObject properties;
        QJsonArray required;
        if (tool.arg) {
            properties.insert(*tool.arg, QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}});
            required.append(*tool.arg);
        }
        if (tool.destructive)
            properties.insert(QStringLiteral("yes"), QJsonObject{{QStringLiteral("type"), QStringLiteral("boolean")},
                                                                 {QStringLiteral("description"),
                                                                  QStringLiteral("Must be true to really do it.")}});
        list.append(
            QJsonObject{{QStringLiteral("name"), tool.name},
                        {QStringLiteral("description"), tool.description},
                        {QStringLiteral("inputSchema"), QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                                                                    {QStringLiteral("properties"), properties},
                                                                    {QStringLiteral("required"), required}}}});
    }
    return list;
}

std::optional<QJsonObject> handle(const QJsonObject &message, const Call &call)
{
    const QJsonValue method = message.value(QStringLiteral("method"));
    if (!method.isString() || !message.contains(QStringLiteral("id")))
        return std::nullopt; // notifications are never answered
    const QJsonValue id = message.value(QStringLiteral("id"));
    const QString name = method.toString();
    QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}};

    QJsonObject result;
    if (name == QLatin1String("initialize")) {
        const QJsonValue asked =
            objectMember(message, QStringLiteral("params")).value(QStringLiteral("protocolVersion"));
        result = {{QStringLiteral("protocolVersion"), asked.isString() ? asked.toString() : defaultProtocol},
                  {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject()}}},
                  {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("zib")},
                                                             {QStringLiteral("version"), Config::appVersion()}}}};
    } else if (name == QLatin1String("ping")) {
        result = QJsonObject();
    } else if (name == QLatin1String("tools/list")) {
        result = {{QStringLiteral("tools"), toolList()}};
    } else if (name == QLatin1String("tools/call")) {
        result = callTool(message, call);
    } else {
        reply.insert(QStringLiteral("error"),
                     QJsonObject{{QStringLiteral("code"), -32601},
                                 {QStringLiteral("message"), QStringLiteral("Unknown method ") + name}});
        return reply;
    }
    reply.insert(QStringLiteral("result"), result);
    return reply;
}

void serve()
{
    const Call call = [](const AgentRequest &request, bool launchIfNeeded) {
        return AgentClient::send(request, AgentSocket::path(), launchIfNeeded);
    };
    char *buffer = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    while ((length = ::getline(&buffer, &capacity, stdin)) >= 0) {
        QByteArray line(buffer, length);
        if (line.endsWith('\n'))
            line.chop(1);
        const std::optional<QJsonObject> message = json::parseObject(line);
        if (!message)
            continue; // not a JSON object: no answer, no error
        const std::optional<QJsonObject> reply = handle(*message, call);
        if (!reply)
            continue;
        const QByteArray out = json::sorted(*reply).value_or(QByteArrayLiteral("{}")) + '\n';
        std::fwrite(out.constData(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    std::free(buffer);
    std::exit(0);
}

} // namespace AgentMCP
