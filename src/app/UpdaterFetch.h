#pragma once

// The updater's reads from the network: one GET with an overall deadline on the
// injectable clock and a cap on its body, which is handed over as it arrives,
// so that neither a slow server nor a large answer can hold the updater.

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>
#include <functional>

namespace UpdateFetch {

enum class Outcome {
    ok,        // a whole reply with status 200, within the deadline and the cap
    failed,    // no reply, another status, cut short, too late, too large, or refused by `take`
    untrusted, // a redirect led where `follow` refused to go
};

// What a reply may hold that `take` has not had yet.
inline constexpr qint64 readBuffer = 1 << 20;

// Sends `request` as a GET on this thread's network manager and hands each piece
// of the body to `take` as it arrives; `take` answers false to stop. The reply
// is abandoned once `deadline` has passed since the call or its body (as
// announced or as received) passes `limit` bytes. A redirect is followed when
// `follow` accepts its target; without `follow`, unless it leaves https for http.
QCoro::Task<Outcome> get(QNetworkRequest request, std::chrono::milliseconds deadline, qint64 limit,
                         std::function<bool(const QByteArray &piece)> take,
                         std::function<bool(const QUrl &target)> follow = {});

} // namespace UpdateFetch
