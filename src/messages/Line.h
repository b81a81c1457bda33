#pragma once

// Linking this Mac as a sending line.

#include <QString>

#include <optional>

namespace Line {

// A usable handle from a Messages `account` value ("E:someone@example.com",
// "P:+1 555 201 0009"), or nothing.
std::optional<QString> handleFromAccount(const QString &account);

} // namespace Line
