#include "control/AgentCLI.h"

#include "account/Config.h"
#include "base/SortedJson.h"
#include "control/AgentClient.h"
#include "control/AgentMCP.h"

#include <cstdio>
#include <cstdlib>

namespace AgentCLI {

namespace {

constexpr qsizetype usageColumn = 36;

const QString yesWord = QStringLiteral("--yes");
const QString shortYesWord = QStringLiteral("-y");

Parsed usage(QString message)
{
    return {Parsed::Kind::usage, {}, std::move(message)};
}

Parsed request(const QString &command, const QString &arg, const QString &yes)
{
    return {Parsed::Kind::request,
            {{QStringLiteral("command"), command}, {QStringLiteral("arg"), arg}, {QStringLiteral("yes"), yes}},
            {}};
}

QString column(const QString &usage)
{
    return usage.left(usageColumn).leftJustified(usageColumn, QLatin1Char(' '));
}

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, bytes.size(), stream);
    std::fflush(stream);
}

} // namespace

const std::vector<AgentCommand> &commands()
{
    static const std::vector<AgentCommand> table = [] {
        const QString domain = Config::builtInSiteURL().host();
        return std::vector<AgentCommand>{
            {QStringLiteral("status"),
             QStringLiteral("Is Zib running, signed in, set up, sending; is an update ready."),
             QStringLiteral("zib status"), false},
            {QStringLiteral("open"),
             QStringLiteral("Show a page in Zib's window: bring-back, dashboard, agent, settings or combos."),
             QStringLiteral("zib open dashboard"), false},
            {QStringLiteral("combos"), QStringLiteral("Open a combo's page in the dashboard to install it."),
             QStringLiteral("zib combos open speed-to-lead"), false},
            {QStringLiteral("check-updates"), QStringLiteral("Ask ") + domain + QStringLiteral(" for a newer Zib."),
             QStringLiteral("zib check-updates"), false},
            {QStringLiteral("update"), QStringLiteral("Install the newer Zib and reopen it."),
             QStringLiteral("zib update --yes"), true},
            {QStringLiteral("sending"),
             QStringLiteral("Turn sending from this Mac off. (Turning it on needs the consent box in the app.)"),
             QStringLiteral("zib sending off --yes"), true},
            {QStringLiteral("sign-out"), QStringLiteral("Sign out and clear what Zib kept on this Mac."),
             QStringLiteral("zib sign-out --yes"), true},
        };
    }();
    return table;
}

const QStringList &pages()
{
    static const QStringList list{QStringLiteral("bring-back"), QStringLiteral("dashboard"), QStringLiteral("agent"),
                                  QStringLiteral("settings"), QStringLiteral("combos")};
    return list;
}

const QSet<QString> &words()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const AgentCommand &c : commands())
            s.insert(c.name);
        for (const char *word : {"help", "--help", "-h", "version", "--version", "mcp"})
            s.insert(QLatin1String(word));
        return s;
    }();
    return set;
}

bool isComboName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-'))
            return false;
    }
    return true;
}

Parsed parse(const QStringList &arguments)
{
    QStringList rest;
    bool yes = false;
    for (const QString &argument : arguments) {
        if (argument == yesWord || argument == shortYesWord)
            yes = true;
        else
            rest.append(argument);
    }
    const QString yesText = yes ? QStringLiteral("1") : QStringLiteral("0");
    if (rest.isEmpty())
        return {Parsed::Kind::help, {}, {}};

    const QString command = rest.takeFirst();
    const QStringList &words = rest;
    if (command == QLatin1String("help") || command == QLatin1String("--help") || command == QLatin1String("-h"))
        return {Parsed::Kind::help, {}, {}};
    if (command == QLatin1String("version") || command == QLatin1String("--version"))
        return {Parsed::Kind::version, {}, {}};
    if (command == QLatin1String("mcp"))
        return {Parsed::Kind::mcp, {}, {}};
    if (command == QLatin1String("status") || command == QLatin1String("check-updates") ||
        command == QLatin1String("update") || command == QLatin1String("sign-out")) {
        if (!words.isEmpty())
            return usage(command + QStringLiteral(" takes no arguments."));
        return request(command, QString(), yesText);
    }
    if (command == QLatin1String("open")) {
        if (words.size() != 1 || !pages().contains(words.first()))
            return usage(QStringLiteral("Say which page: zib open ") + pages().join(QLatin1Char('|')));
        return request(command, words.first(), yesText);
    }
    if (command == QLatin1String("combos")) {
        if (words.size() != 2 || words.first() != QLatin1String("open") || !isComboName(words.last()))
            return usage(QStringLiteral("Say which combo: zib combos open <slug>, like zib combos open speed-to-lead"));
        return request(command, words.last(), yesText);
    }
    if (command == QLatin1String("sending")) {
        if (words == QStringList{QStringLiteral("off")})
            return request(command, QStringLiteral("off"), yesText);
        if (words == QStringList{QStringLiteral("on")})
            return usage(
                QStringLiteral("Turn sending on in Zib (Settings, Send from this Mac): it needs your consent box."));
        return usage(QStringLiteral("zib sending off --yes"));
    }
    return usage(unknownCommand(command));
}

QString named(const QString &word)
{
    if (word.size() <= namedLength)
        return word;
    // Cut between whole code points, in UTF-16 units.
    const qsizetype kept = word.at(namedLength).isLowSurrogate() ? namedLength - 1 : namedLength;
    return word.left(kept) + u'\u2026';
}

QString unknownCommand(const QString &command)
{
    return QStringLiteral("Unknown command ") + named(command) + QStringLiteral(". Run zib help.");
}

QString helpText()
{
    QString text =
        QStringLiteral("zib: drive the running Zib for Mac (version ") + Config::appVersion() + QStringLiteral(")\n\n");
    for (const AgentCommand &c : commands())
        text += QStringLiteral("  ") + column(c.usage) + c.summary + QLatin1Char('\n');
    text += QStringLiteral("  ") + column(QStringLiteral("zib mcp")) +
            QStringLiteral("The same commands as an MCP server (stdio).\n");
    text += QStringLiteral("\nOutput is JSON. Exit codes: 0 ok, 1 failed, 2 usage, 3 needs --yes.\n");
    text += QStringLiteral("Destructive commands only say what they would do until you add --yes.\n");
    return text;
}

void runAndExit(int argc, char **argv)
{
    // No QCoreApplication: the tool needs no event loop, and making one costs a start-up.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    const Parsed parsed = parse(arguments);
    switch (parsed.kind) {
    case Parsed::Kind::usage: print(stderr, parsed.message + QLatin1Char('\n')); std::exit(2);
    case Parsed::Kind::help: print(stdout, helpText() + QLatin1Char('\n')); std::exit(0);
    case Parsed::Kind::version: print(stdout, Config::appVersion() + QLatin1Char('\n')); std::exit(0);
    case Parsed::Kind::mcp: AgentMCP::serve();
    case Parsed::Kind::request: break;
    }
    const bool launchIfNeeded = parsed.request.value(QStringLiteral("command")) != QLatin1String("status");
    const QJsonObject reply = AgentClient::send(parsed.request, AgentSocket::path(), launchIfNeeded);
    print(stdout, AgentJSON::pretty(reply) + QLatin1Char('\n'));
    std::exit(AgentClient::exitCode(reply));
}

} // namespace AgentCLI

namespace AgentJSON {

QString pretty(const QJsonObject &reply)
{
    return QString::fromUtf8(json::sorted(reply, json::Layout::pretty).value_or(QByteArrayLiteral("{}")));
}

} // namespace AgentJSON
