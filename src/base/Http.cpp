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

QCoro::Task<Reply> send(Request request)
{
    QNetworkRequest req(request.url);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    req.setTransferTimeout(int(request.timeout.count()));
    if (request.bypassCache) {
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }

    QNetworkAccessManager &nam = manager();
    std::unique_ptr<QNetworkReply> reply(request.body ? nam.sendCustomRequest(req, request.method, *request.body)
                                                      : nam.sendCustomRequest(req, request.method));
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() && reply->error() != QNetworkReply::NoError) {
        const bool timedOut =
            reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
        throw TransportError(reply->error(), reply->errorString(), timedOut);
    }

    Reply out;
    out.status = status.isValid() ? status.toInt() : 0;
    out.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        out.headers.append(pair);
    co_return out;
}

} // namespace http
