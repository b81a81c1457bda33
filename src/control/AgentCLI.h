#pragma once

// The executable as the command-line tool "zib": its command table, the
// parser shared with the MCP server, the help text and the run that prints
// the application's reply and exits with a code scripts can test.

#include "control/AgentSocket.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

struct AgentCommand
{
    QString name;
    QString summary;
    QString usage;
    bool destructive = false;
};

namespace AgentCLI {

struct Parsed
{
    enum class Kind { request, usage, help, version, mcp };
    Kind kind = Kind::help;
    AgentRequest request; // request only
    QString message;      // usage only
    bool operator==(const Parsed &) const = default;
};

const std::vector<AgentCommand> &commands();
// The pages "open" shows, in this order.
const QStringList &pages();
// The first arguments that make the executable the tool.
const QSet<QString> &words();

// 1 to 64 bytes of lower-case ASCII letters, digits and "-".
bool isComboName(const QString &name);

// The arguments after the program path.
Parsed parse(const QStringList &arguments);

QString helpText();

// What a reply says of a word it did not understand: its first few dozen
// characters, then "…" when there was more. A client is never sent back the
// whole of what it sent.
inline constexpr qsizetype namedLength = 40;
QString named(const QString &word);
// "Unknown command " with the command named, then ". Run zib help.".
QString unknownCommand(const QString &command);

// Acts on the arguments after the program path and exits the process; needs
// no display and no QCoreApplication.
[[noreturn]] void runAndExit(int argc, char **argv);

} // namespace AgentCLI

namespace AgentJSON {

// Pretty, keys sorted, "\/" for the slash; "{}" when it cannot be encoded.
QString pretty(const QJsonObject &reply);

} // namespace AgentJSON
