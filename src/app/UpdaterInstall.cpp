// Installing an offered update: download, verify, install, reopen.

#include "account/Config.h"
#include "app/Install.h"
#include "app/Updater.h"
#include "app/UpdaterInstaller.h"
#include "app/UpdaterRules.h"
#include "base/Http.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent>

#include <memory>

namespace {

const QString notInApplications = QStringLiteral("Move Zib to Applications first, then update.");
const QString untrusted = QStringLiteral("That update didn't come from Zib, so Zib didn't install it.");
const QString notDownloaded = QStringLiteral("Zib couldn't download the update. Check your connection and try again.");
const QString noMatch = QStringLiteral("The download didn't match, so Zib didn't install it. Try again.");
// The application was replaced but could not be reopened; this copy keeps running.
const QString notReopened = QStringLiteral("Quit Zib, then open it again.");

enum class Fetched { ok, failed, untrusted };

// Streams `url` into a new file at `path`. Every redirect must land where a
// download is trusted too; the file is left for the caller to remove.
QCoro::Task<Fetched> fetch(QUrl url, QUrl site, QString path)
{
    QFile file(path);
    // A new file only, readable by this user only: the temporary folder is shared.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        co_return Fetched::failed;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(60000); // the longest silence a download may keep
    const auto later = [](QNetworkReply *r) { r->deleteLater(); };
    std::unique_ptr<QNetworkReply, decltype(later)> reply(http::manager().get(request), later);
    QNetworkReply *r = reply.get();
    bool redirectRefused = false;
    bool writeFailed = false;
    QObject::connect(r, &QNetworkReply::redirected, r, [r, site, &redirectRefused](const QUrl &target) {
        if (UpdateRules::trustedDownload(target, site)) {
            Q_EMIT r->redirectAllowed();
        } else {
            redirectRefused = true;
            r->abort();
        }
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, &file, &writeFailed] {
        if (!writeFailed && file.write(r->readAll()) < 0) {
            writeFailed = true;
            r->abort();
        }
    });
    co_await r;
    if (redirectRefused)
        co_return Fetched::untrusted;
    if (!writeFailed && r->bytesAvailable() > 0 && file.write(r->readAll()) < 0)
        writeFailed = true;
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool ok = r->error() == QNetworkReply::NoError && status.isValid() && status.toInt() == 200 && !writeFailed &&
                    file.flush();
    file.close();
    co_return ok ? Fetched::ok : Fetched::failed;
}

QString freshName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QCoro::Task<void> Updater::install()
{
    if (!m_available || m_state.busy())
        co_return;
    const QString bundlePath = m_env.bundlePath;
    if (!Install::inApplications(bundlePath, m_env.home)) {
        setState(State::failedWith(notInApplications));
        co_return;
    }
    const UpdateInfo offer = *m_available;
    const QUrl url(offer.url, QUrl::StrictMode);
    const QUrl site = Config::siteURL();
    if (!url.isValid() || !UpdateRules::trustedDownload(url, site)) {
        setState(State::failedWith(untrusted));
        co_return;
    }
    const std::optional<QString> bundleId = Install::bundleIdentifier(bundlePath);
    const QString image = QDir::tempPath() + QLatin1String("/Zib-update-") + freshName() + QLatin1String(".dmg");

    setState(State::of(State::Kind::downloading));
    QPointer<Updater> self(this);
    const Fetched fetched = co_await fetch(url, site, image);
    if (!self || fetched != Fetched::ok) {
        QFile::remove(image);
        if (self)
            setState(State::failedWith(fetched == Fetched::untrusted ? untrusted : notDownloaded));
        co_return;
    }

    setState(State::of(State::Kind::installing));
    const QString expected = offer.sha256.toLower();
    // Made before it is awaited: a capturing lambda inside a co_await expression
    // is destroyed twice by this compiler.
    QFuture<std::optional<QString>> work =
        QtConcurrent::run([image, expected, version = offer.version, bundleId, bundlePath] {
            // The image is opened only once its fingerprint is the one the feed gave.
            if (UpdateRules::sha256(image) != expected)
                return std::optional<QString>(noMatch);
            return UpdateInstaller::install(image, version, bundleId, bundlePath);
        });
    const std::optional<QString> answer = co_await work;
    if (self) {
        if (answer)
            setState(State::failedWith(*answer));
        else if (!m_env.relaunch(bundlePath))
            setState(State::failedWith(notReopened));
    }
    QFile::remove(image);
}
