#pragma once

// "zib mcp": a Model Context Protocol server over standard input and output,
// newline-delimited JSON-RPC 2.0. Each tool is one command of the tool, parsed
// by the same parser and sent over the same socket with the same fall-backs.

#include "control/AgentSocket.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace AgentMCP {

struct Tool
{
    QString name;
    QString description;
    QString command;
    std::optional<QString> arg; // the name of its one input, which becomes the command's argument
    bool destructive = false;   // offers the "yes" input
};

const std::vector<Tool> &tools();
QJsonArray toolList();

// Sends a parsed request to the application: (request, launch if needed) -> reply.
using Call = std::function<QJsonObject(const AgentRequest &, bool)>;

// The reply line (without its line feed) to one line of input: nothing for
// notifications, messages without a method and lines that are not a JSON
// object. The id comes back exactly as its JSON arrived.
std::optional<QByteArray> handle(const QByteArray &line, const Call &call);

// The longest line read, without its line feed: far above any real message.
inline constexpr qsizetype maxLineBytes = qsizetype(4) << 20;

// Answers the lines of `in` onto `out` until `in` ends. A line longer than
// `maxLine` gets no answer, like any malformed line, and is skipped to its
// line feed without being kept.
void serveLines(int in, std::FILE *out, const Call &call, qsizetype maxLine = maxLineBytes);

// Answers standard input line by line until it ends, then exits with 0.
[[noreturn]] void serve();

} // namespace AgentMCP
