#include "app/UpdaterFetch.h"

#include "base/Http.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace UpdateFetch {

QCoro::Task<Outcome> get(QNetworkRequest request, std::chrono::milliseconds deadline, qint64 limit,
                         std::function<bool(const QByteArray &piece)> take,
                         std::function<bool(const QUrl &target)> follow)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, follow ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                          : QNetworkRequest::NoLessSafeRedirectPolicy);
    // deleteLater, never delete: the awaiter resumes inside the reply's own finished().
    const auto later = [](QNetworkReply *r) { r->deleteLater(); };
    std::unique_ptr<QNetworkReply, decltype(later)> reply(http::manager().get(request), later);
    QNetworkReply *r = reply.get();
    // A server faster than `take` is slowed to its pace instead of piling up here.
    r->setReadBufferSize(readBuffer);
    QObject connections; // ends them when this call does, whatever the reply does later
    bool untrusted = false;
    bool stopped = false;
    qint64 received = 0;
    const auto stop = [r, &stopped] {
        stopped = true;
        r->abort();
    };
    const auto drain = [r, &stopped, &received, &take, &stop, limit] {
        if (stopped || !r->isOpen()) // an abandoned reply is closed
            return;
        const QByteArray piece = r->readAll();
        received += piece.size();
        if (received > limit || !take(piece))
            stop();
    };
    if (follow) {
        QObject::connect(r, &QNetworkReply::redirected, &connections, [r, &follow, &untrusted](const QUrl &target) {
            if (follow(target)) {
                Q_EMIT r->redirectAllowed();
            } else {
                untrusted = true;
                r->abort();
            }
        });
    }
    // A body announced as too large is refused before it comes.
    QObject::connect(r, &QNetworkReply::metaDataChanged, &connections, [r, &stopped, &stop, limit] {
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (!stopped && length.isValid() && length.toLongLong() > limit)
            stop();
    });
    QObject::connect(r, &QNetworkReply::readyRead, &connections, drain);

    const http::Deadline overall(r, deadline);
    co_await r;
    if (untrusted)
        co_return Outcome::untrusted;
    drain(); // what arrived with the end of the reply
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool whole = !stopped && r->error() == QNetworkReply::NoError && status.isValid() && status.toInt() == 200;
    co_return whole ? Outcome::ok : Outcome::failed;
}

} // namespace UpdateFetch
