#pragma once

// Delivers one claimed send of the relay: each part as its own text through
// the send script, then a search of the Messages database for each sent text,
// then the outcome reported to the service. Everything here blocks, so it
// runs on a background task.

#include "messages/ClaimedSend.h"
#include "messages/RelayDB.h"
#include "messages/Script.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace Sender {

struct Outcome
{
    QString state;   // "queued", "sent_unverified" or "delivery_unknown"
    QStringList ids; // Messages guids of the parts found, in order, up to the first not found
    std::optional<QString> error;
    bool notAllowed = false; // Messages refused this application
    bool operator==(const Outcome &) const = default;
};

struct Delivery
{
    Outcome outcome;
    std::optional<QString> chatGuid; // the chat a sent part was found in
    bool operator==(const Delivery &) const = default;
};

// What a send needs from the world; tests shorten the waits.
struct Environment
{
    std::function<Script::Result(const QStringList &args, double timeoutSeconds)> runScript;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<QDateTime()> now; // real time: it is compared with the dates Messages writes
    double scriptTimeoutSeconds = 45;
    int searchAttempts = 24;
    std::chrono::milliseconds searchPause{500};

    static Environment standard();
};

inline constexpr auto notAllowedError = "Zib isn't allowed to control Messages on this Mac";
inline constexpr auto notSentError = "not sent";
inline constexpr auto notShownError = "sent, but Messages didn't show it yet";

// A part the script's argv can't carry whole (a NUL, a lone surrogate) is
// refused like a part that failed before Messages took it.
Delivery send(const ClaimedSend &send, const Environment &environment = Environment::standard());

// One list of the send script's four arguments per part, in part order.
std::vector<QStringList> arguments(const ClaimedSend &send);

// The newest sent row at or after `since` (Apple-time nanoseconds) holding
// `text` in this send's chat or to its recipient, passing over `skip`.
std::optional<ChatRow> findSent(const QString &text, const ClaimedSend &send, qint64 since, const QSet<QString> &skip,
                                const Environment &environment = Environment::standard());

// Whether one row of the search is the part sent.
bool matches(const ChatRow &row, const QString &text, const ClaimedSend &send, const QSet<QString> &skip);

Outcome outcome(int parts, int sent, const std::vector<std::optional<QString>> &ids, std::optional<QString> error,
                bool notAllowed, bool unsure);

} // namespace Sender
