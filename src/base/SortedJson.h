#pragma once

// The one JSON writer of local control and the status file: keys sorted at
// every level, a slash inside a string written as "\/", text as UTF-8. The
// pretty layout puts each member on its own line, indents by two blanks and
// sets a blank on each side of the colon.

#include <QByteArray>
#include <QJsonValue>

#include <optional>

namespace json {

enum class Layout { compact, pretty };

// Nothing when the value holds a number that is not finite.
std::optional<QByteArray> sorted(const QJsonValue &value, Layout layout = Layout::compact);

} // namespace json
