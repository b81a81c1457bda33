#include "base/Http.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThreadStorage>

#include <memory>

namespace http {

QUrl join(const QUrl &base, const QString &path, const std::optional<QString> &query)
{
    QUrl url = base;
    QString basePath = url.path(QUrl::FullyEncoded);
    QString tail = path;
    if (basePath.endsWith(u'/') && tail.startsWith(u'/'))
        tail.remove(0, 1);
    else if (!basePath.endsWith(u'/') && !tail.startsWith(u'/'))
        basePath += u'/';
    url.setPath(basePath + tail, QUrl::TolerantMode);
    if (query)
        url.setQuery(*query, QUrl::StrictMode);
    else
        url.setQuery(QString());
    return url;
}

void Request::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QByteArray> Request::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return std::nullopt;
}

void Request::setJsonBody(QByteArray json)
{
    body = std::move(json);
    setHeader("Content-Type", "application/json");
}

QNetworkAccessManager &manager()
{
    static QThreadStorage<QNetworkAccessManager *> perThread;
    if (!perThread.hasLocalData()) {
        perThread.setLocalData(new QNetworkAccessManager);
    }
    return *perThread.localData();
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &u) {
        return u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

Deadline::Deadline(QNetworkReply *reply, std::chrono::milliseconds limit)
{
    Clock::standard().limit(limit, reply, [passed = m_passed, reply] {
        if (!reply->isFinished()) {
            *passed = true;
            reply->abort();
        }
    });
}

QCoro::Task<Reply> send(Request request)
{
    co_return co_await send(std::move(request), manager());
}

QCoro::Task<Reply> send(Request request, QNetworkAccessManager &nam)
{
    QNetworkRequest req(request.url);
    // A call that carries a credential follows a redirect only within its own origin:
    // anywhere else the token would go to a host it was never meant for.
    const bool credentialed = request.header("Authorization") || request.header("apikey");
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, credentialed
                                                                   ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                   : QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    req.setTransferTimeout(int(request.timeout.count()));
    if (request.bypassCache) {
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }

    // deleteLater, never delete: the awaiter resumes inside the reply's own finished()
    // signal, and on a time-out Qt goes on using the reply after emitting it.
    const auto later = [](QNetworkReply *r) { r->deleteLater(); };
    std::unique_ptr<QNetworkReply, decltype(later)> reply(
        request.body ? nam.sendCustomRequest(req, request.method, *request.body)
                     : nam.sendCustomRequest(req, request.method),
        later);
    if (request.cancel) {
        QNetworkReply *r = reply.get();
        if (request.cancel->woken())
            r->abort();
        else
            QObject::connect(request.cancel, &Wakeup::woken_, r, [r] { r->abort(); });
    }
    // The context of every watch below that writes to this frame: Qt can go on
    // signalling on the reply after it finished, when this frame is gone.
    QObject watches;
    bool refusedRedirect = false;
    if (credentialed) {
        QNetworkReply *r = reply.get();
        const QUrl origin = request.url;
        QObject::connect(r, &QNetworkReply::redirected, &watches, [r, origin, &refusedRedirect](const QUrl &target) {
            if (sameOrigin(origin, target)) {
                Q_EMIT r->redirectAllowed();
            } else {
                refusedRedirect = true;
                r->abort();
            }
        });
    }
    bool tooLarge = false;
    if (request.maxBody) {
        QNetworkReply *r = reply.get();
        const qint64 limit = *request.maxBody;
        // Checked as the headers and each piece of the body arrive, so a long
        // body is never held whole.
        const auto check = [r, limit, &tooLarge] {
            const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
            if (!tooLarge && ((length.isValid() && length.toLongLong() > limit) || r->bytesAvailable() > limit)) {
                tooLarge = true;
                r->abort();
            }
        };
        QObject::connect(r, &QNetworkReply::metaDataChanged, &watches, check);
        QObject::connect(r, &QNetworkReply::readyRead, &watches, check);
    }
    const Deadline deadline(reply.get(), request.deadline.value_or(request.timeout));
    co_await reply.get();
    if (deadline.passed())
        throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The server took too long to answer."), true);
    if (tooLarge) {
        Reply out;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        out.status = status.isValid() ? status.toInt() : 0;
        out.tooLarge = true;
        co_return out;
    }
    if (refusedRedirect)
        throw TransportError(QNetworkReply::InsecureRedirectError,
                             QStringLiteral("The server redirected the call to another host."), false);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Qt reports HTTP error statuses as errors too; those are replies. A failure of the
    // network layer (codes below 100) is a transport failure even after a status line
    // arrived: the body was cut short, and it must not pass for a whole reply.
    const bool networkFailure = error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
    if ((!status.isValid() && error != QNetworkReply::NoError) || networkFailure) {
        const bool timedOut = error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
        throw TransportError(error, reply->errorString(), timedOut);
    }

    Reply out;
    out.status = status.isValid() ? status.toInt() : 0;
    out.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        out.headers.append(pair);
    co_return out;
}

} // namespace http
