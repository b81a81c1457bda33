#include "control/AgentMCP.h"

#include "account/Config.h"
#include "base/Json.h"
#include "control/AgentCLI.h"
#include "control/AgentClient.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace AgentMCP {

namespace {

const QString defaultProtocol = QStringLiteral("2024-11-05");

QJsonObject textResult(const QString &text, bool isError)
{
    return {{QStringLiteral("content"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}},
            {QStringLiteral("isError"), isError}};
}

// An error reply; its keys in sorted order around the raw id.
QByteArray errorLine(const QByteArray &id, int code, const QString &message)
{
    const QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    return "{\"error\":" + AgentSocket::encode(error) + ",\"id\":" + id + ",\"jsonrpc\":\"2.0\"}";
}

// Where a line's top-level "id" values stand, found without a JSON reader:
// a reader turns big numbers into doubles and lone surrogates into "?", and
// refuses numbers out of range, while the id must come back as it was sent.
struct Ids
{
    std::optional<QByteArray> last; // the value in force (the last, as readers take it), raw
    bool lastIsValid = false;       // a string, a number or null
    bool lastNotUtf8 = false;       // a string in form whose bytes are not UTF-8
    bool method = false;            // the object has a "method", whatever its value
    QByteArray readable;      // the line with each plain id value written as null, for the reader
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The JSON number grammar, with no limit on size.
bool isNumber(QByteArrayView t)
{
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < t.size() && isDigit(t[i]))
            ++i;
        return i > from;
    };
    if (i < t.size() && t[i] == '-')
        ++i;
    if (i < t.size() && t[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == t.size();
}

bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The JSON string grammar, strictly: the reader lets unknown escapes through.
// Its bytes may still not be UTF-8.
bool isStringForm(const QByteArray &t)
{
    if (t.size() < 2 || !t.startsWith('"') || !t.endsWith('"'))
        return false;
    for (qsizetype i = 1; i < t.size() - 1; ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c < 0x20 || c == '"')
            return false;
        if (c != '\\')
            continue;
        if (++i >= t.size() - 1)
            return false;
        if (t[i] == 'u') {
            if (i + 4 >= t.size() - 1 || !std::all_of(t.begin() + i + 1, t.begin() + i + 5, isHex))
                return false;
            i += 4;
        } else if (!QByteArrayView("\"\\/bfnrt").contains(t[i])) {
            return false;
        }
    }
    return true;
}

bool isString(const QByteArray &t)
{
    return isStringForm(t) && t.isValidUtf8();
}

// A text as the reader takes it, for keys; nothing when malformed.
std::optional<QString> text(QByteArrayView raw)
{
    const std::optional<QJsonArray> wrapped = json::parseArray("[" + raw.toByteArray() + "]");
    if (!wrapped || wrapped->size() != 1 || !wrapped->at(0).isString())
        return std::nullopt;
    return wrapped->at(0).toString();
}

class IdScanner
{
public:
    explicit IdScanner(const QByteArray &line)
        : m_t(line)
    {}

    std::optional<Ids> scan()
    {
        Ids ids;
        ids.readable = m_t;
        qsizetype shift = 0; // how much shorter `readable` is than the line so far
        if (!take('{'))
            return std::nullopt;
        if (!take('}')) {
            do {
                const qsizetype keyFrom = spaced();
                if (!skipString())
                    return std::nullopt;
                const QByteArrayView key(m_t.constData() + keyFrom, m_i - keyFrom);
                const bool escaped = key.contains('\\');
                const bool isId = key == "\"id\"" || (escaped && text(key) == QLatin1String("id"));
                if (key == "\"method\"" || (escaped && text(key) == QLatin1String("method")))
                    ids.method = true;
                if (!take(':'))
                    return std::nullopt;
                const qsizetype from = spaced();
                if (!skipValue())
                    return std::nullopt;
                if (!isId)
                    continue;
                const QByteArray value = m_t.mid(from, m_i - from);
                ids.last = value;
                ids.lastIsValid = value == "null" || isString(value) || isNumber(value);
                ids.lastNotUtf8 = !ids.lastIsValid && isStringForm(value);
                if (value.startsWith('{') || value.startsWith('['))
                    continue; // left in place for the reader to judge
                if (!ids.lastIsValid && !ids.lastNotUtf8 && value != "true" && value != "false")
                    return std::nullopt; // not JSON
                ids.readable.replace(from - shift, value.size(), "null");
                shift += value.size() - 4;
            } while (take(','));
            if (!take('}'))
                return std::nullopt;
        }
        spaced();
        if (m_i != m_t.size())
            return std::nullopt;
        return ids;
    }

private:
    qsizetype spaced()
    {
        while (m_i < m_t.size() && (m_t[m_i] == ' ' || m_t[m_i] == '\t' || m_t[m_i] == '\n' || m_t[m_i] == '\r'))
            ++m_i;
        return m_i;
    }

    bool take(char c)
    {
        spaced();
        if (m_i < m_t.size() && m_t[m_i] == c) {
            ++m_i;
            return true;
        }
        return false;
    }

    bool skipString()
    {
        if (m_i >= m_t.size() || m_t[m_i] != '"')
            return false;
        for (++m_i; m_i < m_t.size(); ++m_i) {
            if (m_t[m_i] == '\\')
                ++m_i;
            else if (m_t[m_i] == '"')
                return ++m_i, true;
        }
        return false;
    }

    // Any value, nested ones by their brackets; what lies inside is for the reader to judge.
    bool skipValue()
    {
        qsizetype depth = 0;
        const qsizetype from = m_i;
        while (m_i < m_t.size()) {
            const char c = m_t[m_i];
            if (c == '"') {
                if (!skipString())
                    return false;
            } else if (c == '{' || c == '[') {
                ++depth;
                ++m_i;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    break;
                --depth;
                ++m_i;
            } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
                break;
            } else {
                ++m_i;
            }
            if (depth == 0 && (c == '"' || c == '}' || c == ']'))
                break;
        }
        return depth == 0 && m_i > from;
    }

    const QByteArray &m_t;
    qsizetype m_i = 0;
};

// Lines of a stream, each at most a cap long. Of a longer line no more than
// the cap is ever held: the rest is read and dropped up to its line feed.
class LineReader
{
public:
    struct Line
    {
        QByteArray text; // without its line feed; empty when too long
        bool tooLong = false;
    };

    LineReader(int fd, qsizetype cap)
        : m_fd(fd)
        , m_cap(cap)
    {}

    // The next line (an unterminated last one counts); nothing at the end of the stream.
    std::optional<Line> next()
    {
        bool skipping = false;
        for (;;) {
            const qsizetype feed = m_buffer.indexOf('\n', m_scanned);
            if (feed >= 0) {
                Line line = lineOf(feed, skipping);
                m_buffer.remove(0, feed + 1);
                m_scanned = 0;
                return line;
            }
            m_scanned = m_buffer.size();
            if (m_buffer.size() > m_cap) {
                skipping = true;
                m_buffer.clear();
                m_scanned = 0;
            }
            char chunk[65536];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) { // the end, or a stream that cannot be read on
                if (m_buffer.isEmpty() && !skipping)
                    return std::nullopt;
                Line line = lineOf(m_buffer.size(), skipping);
                m_buffer.clear();
                m_scanned = 0;
                return line;
            }
            m_buffer.append(chunk, n);
        }
    }

private:
    Line lineOf(qsizetype length, bool skipping) const
    {
        if (skipping || length > m_cap)
            return {QByteArray(), true};
        return {m_buffer.left(length), false};
    }

    int m_fd;
    qsizetype m_cap;
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // how much of the buffer holds no line feed
};

std::optional<Ids> scanIds(const QByteArray &line)
{
    return IdScanner(line).scan();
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

std::optional<QByteArray> handle(const QByteArray &line, const Call &call)
{
    // A byte-order mark some writers put first is no part of the message.
    const QByteArray text = line.startsWith("\xEF\xBB\xBF") ? line.mid(3) : line;
    const std::optional<Ids> ids = scanIds(text);
    if (!ids)
        return std::nullopt; // not a JSON object
    const std::optional<QByteArray> &id = ids->last;
    // A notification, or an answer to a request: never answered, read or not.
    if (!ids->method || !id)
        return std::nullopt;
    const std::optional<QJsonObject> message = json::parseObject(ids->readable);
    // A request this reader cannot take (a number out of range, bytes that are
    // not UTF-8, say) is still answered once; an id it cannot take, with null.
    if (!message || ids->lastNotUtf8)
        return errorLine(ids->lastIsValid ? *id : QByteArray("null"), -32700,
                         QStringLiteral("Parse error: Zib couldn't read that message."));
    if (!ids->lastIsValid)
        return errorLine("null", -32600, QStringLiteral("Invalid request: an id is a string, a number or null."));
    const QJsonValue method = message->value(QStringLiteral("method"));
    if (!method.isString())
        return errorLine(*id, -32600, QStringLiteral("Invalid request: the method must be a text."));
    const QString name = method.toString();

    QJsonObject result;
    if (name == QLatin1String("initialize")) {
        const QJsonValue asked =
            objectMember(*message, QStringLiteral("params")).value(QStringLiteral("protocolVersion"));
        result = {{QStringLiteral("protocolVersion"), asked.isString() ? asked.toString() : defaultProtocol},
                  {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject()}}},
                  {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("zib")},
                                                             {QStringLiteral("version"), Config::appVersion()}}}};
    } else if (name == QLatin1String("ping")) {
        result = QJsonObject();
    } else if (name == QLatin1String("tools/list")) {
        result = {{QStringLiteral("tools"), toolList()}};
    } else if (name == QLatin1String("tools/call")) {
        result = callTool(*message, call);
    } else {
        return errorLine(*id, -32601, QStringLiteral("Unknown method ") + AgentCLI::named(name));
    }
    return "{\"id\":" + *id + ",\"jsonrpc\":\"2.0\",\"result\":" + AgentSocket::encode(result) + '}';
}

void serveLines(int in, std::FILE *out, const Call &call, qsizetype maxLine)
{
    LineReader reader(in, maxLine);
    while (const std::optional<LineReader::Line> line = reader.next()) {
        // An over-long line is dropped like any other that cannot be read:
        // it gets no answer, and serving goes on.
        const std::optional<QByteArray> reply = line->tooLong ? std::nullopt : handle(line->text, call);
        if (!reply)
            continue;
        const QByteArray bytes = *reply + '\n';
        std::fwrite(bytes.constData(), 1, bytes.size(), out);
        std::fflush(out);
    }
}

void serve()
{
    const Call call = [](const AgentRequest &request, bool launchIfNeeded) {
        return AgentClient::send(request, AgentSocket::path(), launchIfNeeded);
    };
    serveLines(STDIN_FILENO, stdout, call);
    std::exit(0);
}

} // namespace AgentMCP
