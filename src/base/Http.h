#pragma once

// Service-call plumbing shared by both back ends: address joining, requests
// with their headers, time-out, deadline and size cap, and replies that keep
// transport failures apart from HTTP failures.

#include "base/Clock.h"
#include "base/Failure.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace http {

using Header = std::pair<QByteArray, QByteArray>;

// `path` appended to `base` as a path component with exactly one "/" between
// them; `query`, when given, set verbatim as the already-encoded query.
QUrl join(const QUrl &base, const QString &path, const std::optional<QString> &query = std::nullopt);

// Far above any answer the services give, and small enough to read on the main thread.
inline constexpr qint64 defaultMaxBody = qint64(1) << 20;

struct Request
{
    QByteArray method = "GET";
    QUrl url;
    QList<Header> headers;
    std::optional<QByteArray> body;
    // The longest the server may stay silent.
    std::chrono::milliseconds timeout{20000};
    // The longest the whole call may take, however the server paces its bytes;
    // past it the call fails as a time-out. On the standard clock. None: the time-out.
    std::optional<std::chrono::milliseconds> deadline;
    bool bypassCache = false;
    // A reply body longer than this is refused as it arrives: the call stops
    // and its reply says so (Reply::tooLarge). None: any length.
    std::optional<qint64> maxBody = defaultMaxBody;
    // Woken, it aborts the call (a transport failure): its owner is going away.
    QPointer<Wakeup> cancel;

    void setHeader(const QByteArray &name, const QByteArray &value);
    std::optional<QByteArray> header(const QByteArray &name) const; // case-insensitive
    void setJsonBody(QByteArray json);                              // also sets Content-Type
};

struct Reply
{
    int status = 0; // 0: the reply was not an HTTP reply
    QByteArray body;
    QList<Header> headers;
    bool tooLarge = false; // the body passed the request's maxBody; it is left empty

    bool ok() const { return status >= 200 && status <= 299; }
};

// No HTTP reply at all: no connection, a time-out, a cancelled call.
class TransportError : public Failure
{
public:
    TransportError(QNetworkReply::NetworkError code, QString text, bool timedOut)
        : code(code)
        , text(std::move(text))
        , timedOut(timedOut)
    {}
    QString description() const override { return text; }

    QNetworkReply::NetworkError code;
    QString text;
    bool timedOut;
};

// Same scheme, host and port (a missing port is the scheme's default).
bool sameOrigin(const QUrl &a, const QUrl &b);

// Sends the request on this thread's network manager. Any HTTP reply, whatever
// its status, is returned (one whose body passes maxBody without it); a
// failure of the transport, or the deadline passing first, throws TransportError.
// A request carrying "Authorization" or "apikey" follows redirects within its
// origin only; a redirect elsewhere is a transport failure.
QCoro::Task<Reply> send(Request request);
// The same on a given manager (a call that needs its own cookie jar).
QCoro::Task<Reply> send(Request request, QNetworkAccessManager &nam);

// The network manager of the calling thread (created on first use).
QNetworkAccessManager &manager();

// Aborts a reply still under way once `limit` has passed on the standard
// clock. The limit lives as long as the reply does.
class Deadline
{
public:
    Deadline(QNetworkReply *reply, std::chrono::milliseconds limit);
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    // Whether it passed and aborted the reply.
    bool passed() const { return *m_passed; }

private:
    std::shared_ptr<bool> m_passed = std::make_shared<bool>(false); // shared with the limit, which may outlive this object
};

} // namespace http
