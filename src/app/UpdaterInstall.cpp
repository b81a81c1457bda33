// Installing an offered update: download, verify, install, reopen.

#include "account/Config.h"
#include "app/Install.h"
#include "app/Updater.h"
#include "app/UpdaterFetch.h"
#include "app/UpdaterInstaller.h"
#include "app/UpdaterRules.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent>

#include <chrono>

namespace {

const QString notInApplications = QStringLiteral("Move Zib to Applications first, then update.");
const QString untrusted = QStringLiteral("That update didn't come from Zib, so Zib didn't install it.");
const QString notDownloaded = QStringLiteral("Zib couldn't download the update. Check your connection and try again.");
const QString noMatch = QStringLiteral("The download didn't match, so Zib didn't install it. Try again.");
// The application was replaced but could not be reopened; this copy keeps running.
const QString notReopened = QStringLiteral("Quit Zib, then open it again.");

// The whole download, from asking to the last byte: a few minutes even on a
// slow connection, and no longer than that however a server paces its bytes.
constexpr auto downloadDeadline = std::chrono::minutes(10);
// The longest silence a download may keep, as the platform's sessions allow.
constexpr auto downloadSilence = std::chrono::seconds(60);

struct Download
{
    UpdateFetch::Outcome outcome = UpdateFetch::Outcome::failed;
    QString sha256; // of what was written, in lower case
};

// Streams `url` into a new file at `path`, digesting it as it comes. Every
// redirect must land where a download is trusted too; the file is left for the
// caller to remove.
QCoro::Task<Download> fetch(QUrl url, QUrl site, QString path, qint64 limit)
{
    QFile file(path);
    // A new file only, readable by this user only: the temporary folder is shared.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        co_return Download{};

    QNetworkRequest request(url);
    request.setTransferTimeout(int(std::chrono::milliseconds(downloadSilence).count()));
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const auto take = [&file, &digest](const QByteArray &piece) {
        digest.addData(piece);
        return file.write(piece) == piece.size();
    };
    const auto follow = [site](const QUrl &target) { return UpdateRules::trustedDownload(target, site); };
    // Made before it is awaited: a capturing lambda inside a co_await expression
    // is destroyed twice by this compiler.
    QCoro::Task<UpdateFetch::Outcome> fetching = UpdateFetch::get(request, downloadDeadline, limit, take, follow);
    const UpdateFetch::Outcome outcome = co_await std::move(fetching);
    const bool written = file.flush();
    file.close();
    co_return Download{written ? outcome : UpdateFetch::Outcome::failed, QString::fromLatin1(digest.result().toHex())};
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
    const Download download = co_await fetch(url, site, image, m_env.downloadLimit);
    if (!self || download.outcome != UpdateFetch::Outcome::ok) {
        QFile::remove(image);
        if (self)
            setState(
                State::failedWith(download.outcome == UpdateFetch::Outcome::untrusted ? untrusted : notDownloaded));
        co_return;
    }

    setState(State::of(State::Kind::installing));
    // The image is opened only once its fingerprint is the one the feed gave.
    if (download.sha256 != offer.sha256.toLower()) {
        setState(State::failedWith(noMatch));
        QFile::remove(image);
        co_return;
    }
    // Made before it is awaited: a capturing lambda inside a co_await expression
    // is destroyed twice by this compiler.
    QFuture<std::optional<QString>> work = QtConcurrent::run([image, version = offer.version, bundleId, bundlePath] {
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
