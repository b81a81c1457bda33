// Self-update: version rules, the feed and its checks on virtual time, bundle
// copies, and installs from generated update archives served over loopback.

#include "account/Config.h"
#include "app/Install.h"
#include "app/Updater.h"
#include "app/UpdaterFetch.h"
#include "app/UpdaterInstaller.h"
#include "app/UpdaterRules.h"
#include "base/Clock.h"
#include "base/Http.h"
#include "platform/Defaults.h"
#include "platform/DiskImage.h"
#include "platform/Tree.h"
#include "support/Await.h"
#include "support/PlatformFakes.h"
#include "support/TestServer.h"
#include "support/UpdateArchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString bundleId = u"app.zib.mac"_s;
const QString imagePath = u"/zib.dmg"_s;
const QString feedPath = u"/api/mac/latest"_s;
const QString uuid = u"[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"_s; // upper case, as temporary names use

QByteArray feed(const QString &version, const QString &url = u"https://zib.app/zib.dmg"_s,
                const QString &sha256 = QString(64, u'a'))
{
    return QJsonDocument(QJsonObject{{u"version"_s, version}, {u"url"_s, url}, {u"sha256"_s, sha256}}).toJson();
}

QString installedVersion(const QString &bundle)
{
    const auto info = Bundle::read(bundle);
    return info ? info->versionText().value_or(QString()) : QString();
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tls;
    QSslConfiguration m_serverTls;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<MemoryDefaults> m_defaults;
    std::unique_ptr<TestServer> m_feed;
    std::unique_ptr<TestServer> m_files;
    std::unique_ptr<RecordingDiskImage> m_images;
    QStringList m_relaunched;
    QByteArray m_previousTmp;

    QString tmp() const { return m_root->filePath(u"tmp"_s); }
    QString home() const { return m_root->filePath(u"home"_s); }
    QString applications() const { return Install::userApplications(home()); }
    QString installed() const { return applications() + u"/Zib.app"_s; }

    Updater::Environment environment(const QString &bundle = {})
    {
        Updater::Environment env;
        env.bundlePath = bundle.isEmpty() ? installed() : bundle;
        env.home = home();
        env.version = u"1.0"_s;
        env.relaunch = [this](const QString &path) {
            m_relaunched << path;
            return true;
        };
        return env;
    }

    // Offers `archive` at the file server's image path with its own digest, or `digest`.
    void offer(const QByteArray &archive, const QString &version = u"9.9.9"_s, const QString &digest = {})
    {
        m_files->script("GET", imagePath, {ScriptedReply::text(200, archive)});
        const QString sha =
            digest.isEmpty()
                ? QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex())
                : digest;
        m_feed->script("GET", feedPath, {ScriptedReply::json(200, feed(version, imageUrl(), sha.toUpper()))});
    }
    QString imageUrl() const { return m_files->url().toString() + imagePath; }

    // An updater that found 9.9.9 on offer.
    std::unique_ptr<Updater> offered(const QString &bundle = {}) { return offered(environment(bundle)); }
    std::unique_ptr<Updater> offered(Updater::Environment env)
    {
        auto updater = std::make_unique<Updater>(std::move(env));
        await(updater->check(false));
        return updater;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A certificate for the loopback address, trusted by this process only.
        const QString key = m_tls.filePath(u"key.pem"_s);
        const QString cert = m_tls.filePath(u"cert.pem"_s);
        QProcess openssl;
        openssl.start(u"openssl"_s,
                      {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                       u"-nodes"_s, u"-keyout"_s, key, u"-out"_s, cert, u"-days"_s, u"2"_s, u"-subj"_s,
                       u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s});
        QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
        QFile certFile(cert), keyFile(key);
        QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        const QSslCertificate certificate(&certFile, QSsl::Pem);
        m_serverTls = QSslConfiguration::defaultConfiguration();
        m_serverTls.setLocalCertificate(certificate);
        m_serverTls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
        QSslConfiguration client = QSslConfiguration::defaultConfiguration();
        client.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(client);
        m_previousTmp = qgetenv("TMPDIR");
    }

    void cleanupTestCase()
    {
        qputenv("TMPDIR", m_previousTmp);
        // Closed now, while the TLS backend is still loaded.
        http::manager().clearConnectionCache();
    }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(tmp()) && QDir().mkpath(applications()));
        qputenv("TMPDIR", QFile::encodeName(tmp()));
        QVERIFY(makeBundle(installed(), bundleId, u"1.0"_s));
        m_feed = std::make_unique<TestServer>();
        m_files = std::make_unique<TestServer>(m_serverTls);
        m_defaults = std::make_unique<MemoryDefaults>();
        Defaults::setStandard(m_defaults.get());
        m_defaults->setText(QLatin1String(Config::siteOverrideKey), m_feed->url().toString());
        m_images = std::make_unique<RecordingDiskImage>();
        DiskImage::setStandard(m_images.get());
        m_relaunched.clear();
    }

    void cleanup()
    {
        // Waits cut short resume from the event loop: let them end here.
        QCoreApplication::sendPostedEvents();
        Clock::setStandard(nullptr);
        DiskImage::setStandard(nullptr);
        Defaults::setStandard(nullptr);
        m_files.reset();
        m_feed.reset();
        m_root.reset();
    }

    // Versions.

    void parts_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QList<qint64>>("parts");
        QTest::newRow("dotted") << u"1.10.2"_s << QList<qint64>{1, 10, 2};
        QTest::newRow("signs") << u"+1.-2"_s << QList<qint64>{1, -2};
        QTest::newRow("largest") << u"9223372036854775807"_s << QList<qint64>{std::numeric_limits<qint64>::max()};
        QTest::newRow("smallest") << u"-9223372036854775808"_s << QList<qint64>{std::numeric_limits<qint64>::min()};
        QTest::newRow("too large") << u"9223372036854775808"_s << QList<qint64>{};
        QTest::newRow("empty") << u""_s << QList<qint64>{};
        QTest::newRow("empty piece") << u"1..2"_s << QList<qint64>{};
        QTest::newRow("letter") << u"1.2.x"_s << QList<qint64>{};
        QTest::newRow("space") << u"1. 2"_s << QList<qint64>{};
        QTest::newRow("sign alone") << u"1.+"_s << QList<qint64>{};
        QTest::newRow("word") << u"dev"_s << QList<qint64>{};
    }

    void parts()
    {
        QFETCH(QString, version);
        QFETCH(QList<qint64>, parts);
        QCOMPARE(UpdateRules::parts(version), parts);
    }

    void isNewer_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1.10 > 1.9") << u"1.10"_s << u"1.9"_s << true;
        QTest::newRow("1.9 < 1.10") << u"1.9"_s << u"1.10"_s << false;
        QTest::newRow("2 > 1.99.99") << u"2"_s << u"1.99.99"_s << true;
        QTest::newRow("1.2.0 = 1.2") << u"1.2.0"_s << u"1.2"_s << false;
        QTest::newRow("1.2 = 1.2.0") << u"1.2"_s << u"1.2.0"_s << false;
        QTest::newRow("1.2.1 > 1.2") << u"1.2.1"_s << u"1.2"_s << true;
        QTest::newRow("1.2.x never newer") << u"1.2.x"_s << u"1.0"_s << false;
        QTest::newRow("nothing newer than 1.2.x") << u"9"_s << u"1.2.x"_s << false;
        QTest::newRow("+1 reads as 1") << u"+1.1"_s << u"1"_s << true;
        QTest::newRow("negative is older") << u"-1"_s << u"0"_s << false;
        QTest::newRow("nothing newer than dev") << u"99"_s << u"dev"_s << false;
    }

    void isNewer()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(UpdateRules::isNewer(candidate, current), newer);
    }

    void trustedDownload_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("trusted");
        const QString site = u"https://zib.app"_s;
        QTest::newRow("site") << u"https://zib.app/zib.dmg"_s << site << true;
        QTest::newRow("www") << u"https://www.zib.app/zib.dmg"_s << site << true;
        QTest::newRow("plain http") << u"http://zib.app/zib.dmg"_s << site << false;
        QTest::newRow("scheme in capitals") << u"HTTPS://ZIB.APP/zib.dmg"_s << site << true;
        QTest::newRow("no scheme") << u"zib.app/zib.dmg"_s << site << false;
        QTest::newRow("other host") << u"https://zib.app.evil.test/zib.dmg"_s << site << false;
        QTest::newRow("storage, 5 labels") << u"https://abc-123.public.blob.zib.app/z.dmg"_s << site << true;
        QTest::newRow("storage, 4 labels") << u"https://public.blob.zib.app/z.dmg"_s << site << false;
        QTest::newRow("storage, 6 labels") << u"https://a.b.public.blob.zib.app/z.dmg"_s << site << false;
        QTest::newRow("storage, underscore") << u"https://a_b.public.blob.zib.app/z.dmg"_s << site << false;
        QTest::newRow("storage over http") << u"http://abc.public.blob.zib.app/z.dmg"_s << site << false;
        QTest::newRow("override's host") << u"https://staging.example/z.dmg"_s << u"https://staging.example"_s << true;
        QTest::newRow("override's www") << u"https://www.staging.example/z.dmg"_s << u"https://staging.example"_s
                                        << true;
        QTest::newRow("built-in beside override") << u"https://zib.app/z.dmg"_s << u"https://staging.example"_s << true;
        QTest::newRow("override elsewhere") << u"https://staging.example/z.dmg"_s << site << false;
    }

    void trustedDownload()
    {
        QFETCH(QString, url);
        QFETCH(QString, site);
        QFETCH(bool, trusted);
        QCOMPARE(UpdateRules::trustedDownload(QUrl(url), QUrl(site)), trusted);
    }

    void sha256MatchesTheSystemTool()
    {
        // Larger than one read, and not a whole number of them.
        QByteArray bytes(2 * (1 << 20) + 12345, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        const QString path = m_root->filePath(u"fixture.bin"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        QProcess tool;
        tool.start(u"sha256sum"_s, {path});
        QVERIFY(tool.waitForFinished(10000));
        const QString expected = QString::fromLatin1(tool.readAllStandardOutput().left(64));
        QCOMPARE(UpdateRules::sha256(path), expected);
        QCOMPARE(UpdateRules::sha256(m_root->filePath(u"missing"_s)), std::nullopt);
    }

    // The feed.

    void feedRecord_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QVariant>("notarized");
        const auto record = [](const char *more) {
            return QByteArray("{\"version\":\"2.0\",\"url\":\"https://zib.app/z.dmg\",\"sha256\":\"ab\"") + more + '}';
        };
        QTest::newRow("required only") << record("") << true << QVariant();
        QTest::newRow("optionals null") << record(",\"signed\":null,\"notarized\":null") << true << QVariant();
        QTest::newRow("notarized") << record(",\"signed\":true,\"notarized\":false") << true << QVariant(false);
        QTest::newRow("extra keys") << record(",\"size\":12,\"notes\":[1]") << true << QVariant();
        QTest::newRow("notarized as a text") << record(",\"notarized\":\"yes\"") << false << QVariant();
        QTest::newRow("signed as a number") << record(",\"signed\":1") << false << QVariant();
        QTest::newRow("missing sha256")
            << QJsonDocument(QJsonObject{{u"version"_s, u"2.0"_s}, {u"url"_s, u"u"_s}}).toJson() << false << QVariant();
        QTest::newRow("null sha256") << QJsonDocument(QJsonObject{{u"version"_s, u"2.0"_s},
                                                                  {u"url"_s, u"u"_s},
                                                                  {u"sha256"_s, QJsonValue::Null}})
                                            .toJson()
                                     << false << QVariant();
        QTest::newRow("version a number")
            << QJsonDocument(QJsonObject{{u"version"_s, 2}, {u"url"_s, u"u"_s}, {u"sha256"_s, u"ab"_s}}).toJson()
            << false << QVariant();
        QTest::newRow("an array") << QByteArray("[]") << false << QVariant();
    }

    void feedRecord()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        QFETCH(QVariant, notarized);
        const std::optional<UpdateInfo> info = UpdateInfo::fromJson(body);
        QCOMPARE(info.has_value(), readable);
        if (info) {
            QCOMPARE(info->version, u"2.0"_s);
            QCOMPARE(info->sha256, u"ab"_s);
            QCOMPARE(info->notarizedValue(), notarized);
        }
    }

    // Each check starts from an offer of 1.5 found earlier.
    void check_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("available"); // empty: none
        QTest::addColumn<QString>("note");      // empty: none
        const QString upToDate = u"Zib is up to date (version 1.0)."_s;
        const QString failed = u"Zib couldn't check for updates. Check your connection and try again."_s;
        const auto answer = [](const QString &version) { return ScriptedReply::json(200, feed(version)); };
        QTest::newRow("newer, asked") << answer(u"2.0"_s) << true << u"2.0"_s << QString();
        QTest::newRow("same, asked") << answer(u"1.0"_s) << true << QString() << upToDate;
        QTest::newRow("same, not asked") << answer(u"1.0"_s) << false << QString() << QString();
        QTest::newRow("older, asked") << answer(u"0.9"_s) << true << QString() << upToDate;
        QTest::newRow("404, asked") << ScriptedReply::text(404, "no") << true << u"1.5"_s << failed;
        QTest::newRow("404, not asked") << ScriptedReply::text(404, "no") << false << u"1.5"_s << QString();
        QTest::newRow("500 with a record") << ScriptedReply::json(500, feed(u"2.0"_s)) << true << u"1.5"_s << failed;
        QTest::newRow("201 with a record") << ScriptedReply::json(201, feed(u"2.0"_s)) << true << u"1.5"_s << failed;
        QTest::newRow("no sha256") << ScriptedReply::json(200,
                                                          QJsonObject{{u"version"_s, u"2.0"_s}, {u"url"_s, u"u"_s}})
                                   << true << u"1.5"_s << failed;
        QTest::newRow("no connection") << ScriptedReply::drop() << true << u"1.5"_s << failed;
    }

    void check()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, asked);
        QFETCH(QString, available);
        QFETCH(QString, note);
        m_feed->script("GET", feedPath, {ScriptedReply::json(200, feed(u"1.5"_s)), reply});
        Updater updater(environment());
        await(updater.check(false));
        QCOMPARE(updater.available()->version, u"1.5"_s);
        QSignalSpy states(&updater, &Updater::stateChanged);

        await(updater.check(asked));
        QCOMPARE(updater.available() ? updater.available()->version : QString(), available);
        QCOMPARE(updater.noteText(), note);
        QVERIFY(updater.state().is(Updater::State::Kind::idle));
        QCOMPARE(states.count(), 2); // checking, then idle
        const RecordedRequest request = m_feed->requests("GET", feedPath).last();
        QVERIFY(!request.header("Authorization"));
    }

    void checksRunTenSecondsAfterStartThenEverySixHours()
    {
        VirtualClock clock;
        clock.setAutoAdvance(false);
        Clock::setStandard(&clock);
        m_feed->script("GET", feedPath, {ScriptedReply::json(200, feed(u"1.0"_s))});
        Updater updater(environment());
        updater.start();
        const auto checksAfter = [&](std::chrono::milliseconds by) {
            clock.advance(by);
            QTest::qWait(1);
            (void)spinUntil([&] { return !updater.state().busy(); });
            return m_feed->requests("GET", feedPath).size();
        };
        QCOMPARE(checksAfter(9999ms), 0);
        QCOMPARE(checksAfter(1ms), 1);
        QCOMPARE(checksAfter(21600s - 10s - 1ms), 1);
        QCOMPARE(checksAfter(1ms), 2);
        QCOMPARE(checksAfter(21600s), 3);
        QCOMPARE(updater.noteText(), QString()); // scheduled checks leave no note
        Clock::setStandard(nullptr);
    }

    void destroyedUpdaterEndsItsScheduledWaits()
    {
        VirtualClock clock;
        clock.setAutoAdvance(false);
        Clock::setStandard(&clock);
        auto updater = std::make_unique<Updater>(environment());
        updater->start();
        QCOMPARE(clock.pendingSleeps(), 2);

        updater.reset();

        QCOMPARE(clock.pendingSleeps(), 0);
        QCoreApplication::sendPostedEvents(); // the checks' tasks run on to their end
        QCOMPARE(m_feed->requests("GET", feedPath).size(), 0);
        Clock::setStandard(nullptr);
    }

    // Bundle copies.

    void copy_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QVariant>("targetId");
        QTest::addColumn<QVariant>("givenId");
        QTest::addColumn<Install::Moved>("answer");
        const QVariant none;
        QTest::newRow("no target") << false << none << QVariant(bundleId) << Install::Moved::moved;
        QTest::newRow("same identifier") << true << QVariant(bundleId) << QVariant(bundleId) << Install::Moved::moved;
        QTest::newRow("other identifier")
            << true << QVariant(u"com.other"_s) << QVariant(bundleId) << Install::Moved::taken;
        QTest::newRow("target without one") << true << none << QVariant(bundleId) << Install::Moved::taken;
        QTest::newRow("target has one, none given") << true << QVariant(bundleId) << none << Install::Moved::taken;
        QTest::newRow("neither has one") << true << none << none << Install::Moved::moved;
    }

    void copy()
    {
        QFETCH(bool, targetExists);
        QFETCH(QVariant, targetId);
        QFETCH(QVariant, givenId);
        QFETCH(Install::Moved, answer);
        const auto id = [](const QVariant &v) { return v.isNull() ? std::nullopt : std::optional(v.toString()); };
        const QString source = m_root->filePath(u"new/Zib.app"_s);
        QVERIFY(makeBundle(source, id(givenId), u"2.0"_s));
        QVERIFY(QFile::link(u"MacOS/zib"_s, source + u"/Contents/program"_s));
        const QString target = m_root->filePath(u"Zib.app"_s);
        if (targetExists)
            QVERIFY(makeBundle(target, id(targetId), u"1.0"_s));

        QCOMPARE(Install::copy(source, target, id(givenId)), answer);
        QCOMPARE(installedVersion(target), answer == Install::Moved::moved ? u"2.0"_s : u"1.0"_s);
        if (answer == Install::Moved::moved)
            QCOMPARE(QFileInfo(target + u"/Contents/program"_s).symLinkTarget(), target + u"/Contents/MacOS/zib"_s);
        QVERIFY(!entries(m_root->path()).join(u' ').contains(u".Zib-moving-"_s));
    }

    void aFailedCopyLeavesNoTemporaryCopy()
    {
        const QString source = m_root->filePath(u"new/Zib.app"_s);
        QVERIFY(makeBundle(source, bundleId, u"2.0"_s));
        // Something no copy can take, deep inside, after other files were copied.
        QCOMPARE(::mkfifo(QFile::encodeName(source + u"/Contents/MacOS/pipe"_s).constData(), 0600), 0);
        QCOMPARE(Install::copy(source, installed(), bundleId), Install::Moved::failed);
        QCOMPARE(entries(applications()), QStringList{u"Zib.app"_s});
        QCOMPARE(installedVersion(installed()), u"1.0"_s);
    }

    // Installs.

    void installReplacesTheApplicationAndReopensIt()
    {
        offer(UpdateArchive().bundle(bundleId, u"9.9.9"_s).bytes());
        auto updater = offered();
        QCOMPARE(updater->available()->version, u"9.9.9"_s);
        QSignalSpy states(updater.get(), &Updater::stateChanged);

        await(updater->install());
        QCOMPARE(m_relaunched, QStringList{installed()});
        QCOMPARE(installedVersion(installed()), u"9.9.9"_s);
        QVERIFY(updater->state().is(Updater::State::Kind::installing));
        QCOMPARE(states.count(), 2); // downloading, installing
        QCOMPARE(entries(applications()), QStringList{u"Zib.app"_s});
        QCOMPARE(entries(tmp()), QStringList());
        QCOMPARE(m_images->detaches, 1);
        QCOMPARE(QFileInfo(m_images->lastMountPoint).path(), tmp());
        QVERIFY(QRegularExpression(u"^Zib-update-"_s + uuid + u'$')
                    .match(QFileInfo(m_images->lastMountPoint).fileName())
                    .hasMatch());
        const RecordedRequest download = m_files->requests("GET", imagePath).value(0);
        QVERIFY(!download.header("Authorization"));
    }

    void installRefuses_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("digest");                // empty: the archive's own
        QTest::addColumn<QList<ScriptedReply>>("download"); // empty: the archive
        QTest::addColumn<bool>("refuseAttach");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<int>("attaches");
        QTest::addColumn<int>("detaches");

        const QByteArray good = UpdateArchive().bundle(bundleId, u"9.9.9"_s).bytes();
        const QString mismatch = u"That update isn't Zib 9.9.9, so Zib didn't install it."_s;
        const QString unopened = u"Zib couldn't open the update. Download it from zib.app/mac instead."_s;
        const QString untrusted = u"That update didn't come from Zib, so Zib didn't install it."_s;
        const QString noDownload = u"Zib couldn't download the update. Check your connection and try again."_s;
        const auto redirect = [](const QByteArray &to) {
            ScriptedReply r = ScriptedReply::text(302, "");
            r.headers.append({"Location", to});
            return QList<ScriptedReply>{r};
        };
        const QList<ScriptedReply> asIs;

        QTest::newRow("wrong version") << UpdateArchive().bundle(bundleId, u"9.9.8"_s).bytes() << QString() << asIs
                                       << false << mismatch << 1 << 1;
        QTest::newRow("version a number")
            << UpdateArchive().bundle(bundleId, 9.99).bytes() << QString() << asIs << false << mismatch << 1 << 1;
        QTest::newRow("other identifier") << UpdateArchive().bundle(u"com.other"_s, u"9.9.9"_s).bytes() << QString()
                                          << asIs << false << mismatch << 1 << 1;
        QTest::newRow("no identifier") << UpdateArchive().bundle(std::nullopt, u"9.9.9"_s).bytes() << QString() << asIs
                                       << false << mismatch << 1 << 1;
        QTest::newRow("no application") << UpdateArchive().file("Other.app", "x").bytes() << QString() << asIs << false
                                        << mismatch << 1 << 1;
        QTest::newRow("digest differs") << good << QString(64, u'0') << asIs << false
                                        << u"The download didn't match, so Zib didn't install it. Try again."_s << 0
                                        << 0;
        QTest::newRow("escaping entry") << UpdateArchive().bundle(bundleId, u"9.9.9"_s).file("../../x", "x").bytes()
                                        << QString() << asIs << false << unopened << 1 << 0;
        QTest::newRow("attach fails") << good << QString() << asIs << true << unopened << 1 << 0;
        QTest::newRow("redirect elsewhere")
            << good << QString() << redirect("https://evil.test/zib.dmg") << false << untrusted << 0 << 0;
        QTest::newRow("redirect to http")
            << good << QString() << QList<ScriptedReply>() << false << untrusted << 0 << 0;
        QTest::newRow("404") << good << QString() << QList<ScriptedReply>{ScriptedReply::text(404, "gone")} << false
                             << noDownload << 0 << 0;
        QTest::newRow("cut short") << good << QString() << QList<ScriptedReply>{ScriptedReply::cutShort(200, "abc")}
                                   << false << noDownload << 0 << 0;
        // Each link stays inside on its own; together they put another module in.
        QTest::newRow("chained links") << UpdateArchive()
                                              .bundle(bundleId, u"9.9.9"_s)
                                              .symlink("Zib.app/a", "..")
                                              .symlink("Zib.app/b", "a/..")
                                              .symlink("Zib.app/Contents/MacOS/zib-app.so", "../../b/planted/evil.so")
                                              .bytes()
                                       << QString() << asIs << false << unopened << 1 << 0;
    }

    void installRefuses()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, digest);
        QFETCH(QList<ScriptedReply>, download);
        QFETCH(bool, refuseAttach);
        QFETCH(QString, sentence);
        QFETCH(int, attaches);
        QFETCH(int, detaches);
        QVERIFY(!archive.isEmpty());
        offer(archive, u"9.9.9"_s, digest);
        if (QByteArray(QTest::currentDataTag()) == "redirect to http") {
            ScriptedReply r = ScriptedReply::text(302, "");
            r.headers.append({"Location", m_feed->url().toString().toUtf8() + imagePath.toUtf8()});
            download = {r};
        }
        if (!download.isEmpty())
            m_files->script("GET", imagePath, download);
        m_images->refuseAttach = refuseAttach;
        auto updater = offered();

        await(updater->install());
        QCOMPARE(updater->state(), Updater::State::failedWith(sentence));
        QCOMPARE(m_images->attaches, attaches);
        QCOMPARE(m_images->detaches, detaches);
        QVERIFY(m_relaunched.isEmpty());
        QCOMPARE(installedVersion(installed()), u"1.0"_s);
        QCOMPARE(entries(applications()), QStringList{u"Zib.app"_s});
        QCOMPARE(entries(tmp()), QStringList());
        QVERIFY(m_feed->requests("GET", imagePath).isEmpty()); // a refused redirect is never followed
        QCOMPARE(updater->available()->version, u"9.9.9"_s);

        await(updater->check(false)); // a check clears the failure
        QVERIFY(updater->state().is(Updater::State::Kind::idle));
    }

    void installRefusesABundleThatCannotRun_data()
    {
        QTest::addColumn<QString>("missing"); // from the image's bundle
        QTest::addColumn<QString>("linked");  // in the image's bundle, a link to the same in a whole bundle
        const QString program = QLatin1String(Bundle::program), module = QLatin1String(Bundle::module);
        const QString webModule = QLatin1String(Bundle::webModule);
        QTest::newRow("no module") << module << QString();
        QTest::newRow("no web module") << webModule << QString();
        QTest::newRow("no program") << program << QString();
        QTest::newRow("bundle a link") << QString() << u"."_s;
        QTest::newRow("Contents a link") << QString() << u"Contents"_s;
        QTest::newRow("MacOS a link") << QString() << u"Contents/MacOS"_s;
        QTest::newRow("program a link") << QString() << program;
        QTest::newRow("module a link") << QString() << module;
        QTest::newRow("web module a link") << QString() << webModule;
        QTest::newRow("information file a link") << QString() << QString::fromLatin1(Bundle::infoFile);
        QTest::newRow("program can't run") << QString() << QString();
    }

    void installRefusesABundleThatCannotRun()
    {
        QFETCH(QString, missing);
        QFETCH(QString, linked);
        offer(UpdateArchive().bundle(bundleId, u"9.9.9"_s).bytes());
        const auto whole = [](const QString &app) {
            QFile module(app + u'/' + QLatin1String(Bundle::module));
            QFile webModule(app + u'/' + QLatin1String(Bundle::webModule));
            return makeBundle(app, bundleId, u"9.9.9"_s) && module.open(QIODevice::WriteOnly) &&
                   module.write("module") == 6 && webModule.open(QIODevice::WriteOnly) &&
                   webModule.write("web module") == 10;
        };
        m_images->lay = [&](const QString &mount) {
            const QString app = mount + u"/Zib.app"_s;
            const QString other = mount + u"/Whole.app"_s;
            if (!whole(app) || !whole(other))
                return false;
            if (!missing.isEmpty())
                return QFile::remove(app + u'/' + missing);
            if (linked.isEmpty())
                return ::chmod(QFile::encodeName(app + u'/' + QLatin1String(Bundle::program)).constData(), 0644) == 0;
            const QString at = linked == u"."_s ? app : app + u'/' + linked;
            removeTree(at);
            return QFile::link(linked == u"."_s ? other : other + u'/' + linked, at);
        };
        auto updater = offered();

        await(updater->install());
        QCOMPARE(updater->state(),
                 Updater::State::failedWith(u"That update isn't Zib 9.9.9, so Zib didn't install it."_s));
        QCOMPARE(m_images->detaches, 1);
        QVERIFY(m_relaunched.isEmpty());
        QCOMPARE(installedVersion(installed()), u"1.0"_s);
        QCOMPARE(entries(installed() + u"/Contents/MacOS"_s), QStringList{u"zib"_s});
        QCOMPARE(entries(applications()), QStringList{u"Zib.app"_s});
    }

    // A server that answers part and then nothing is left at the deadline, whatever it sends meanwhile.
    void slowServersMeetTheDeadline_data()
    {
        QTest::addColumn<bool>("download");
        QTest::addColumn<qint64>("deadlineMs");
        QTest::newRow("feed") << false << qint64(20000);
        QTest::newRow("download") << true << qint64(600000);
    }

    void slowServersMeetTheDeadline()
    {
        QFETCH(bool, download);
        QFETCH(qint64, deadlineMs);
        offer(UpdateArchive().bundle(bundleId, u"9.9.9"_s).bytes());
        auto updater = offered();
        VirtualClock clock;
        clock.setAutoAdvance(false);
        Clock::setStandard(&clock);
        TestServer &server = download ? *m_files : *m_feed;
        const QString path = download ? imagePath : feedPath;
        server.script("GET", path, {ScriptedReply::stall(200, "{")});
        server.clearRequests();

        auto task = download ? updater->install() : updater->check(true);
        QVERIFY(spinUntil([&] { return !server.requests("GET", path).isEmpty(); }));
        clock.advance(std::chrono::milliseconds(deadlineMs - 1));
        QTest::qWait(5);
        QVERIFY(updater->state().busy());
        clock.advance(1ms);
        QVERIFY(spinUntil([&] { return !updater->state().busy(); }));
        await(std::move(task));
        if (download)
            QCOMPARE(updater->state(), Updater::State::failedWith(u"Zib couldn't download the update. Check your "
                                                                  u"connection and try again."_s));
        else
            QCOMPARE(updater->noteText(), u"Zib couldn't check for updates. Check your connection and try again."_s);
        QCOMPARE(entries(tmp()), QStringList());
        QCOMPARE(updater->available()->version, u"9.9.9"_s);
    }

    void feedAnswersHaveACeiling_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("read");
        QTest::newRow("64 KiB") << 65536 << false << true;
        QTest::newRow("a byte more") << 65537 << false << false;
        QTest::newRow("a byte more, no length given") << 65537 << true << false;
    }

    void feedAnswersHaveACeiling()
    {
        QFETCH(int, size);
        QFETCH(bool, chunked);
        QFETCH(bool, read);
        QByteArray body = feed(u"9.9.9"_s);
        body += QByteArray(size - body.size(), ' ');
        m_feed->script("GET", feedPath, {chunked ? ScriptedReply::chunked(200, body) : ScriptedReply::json(200, body)});
        Updater updater(environment());
        await(updater.check(true));
        QCOMPARE(updater.available().has_value(), read);
        QCOMPARE(updater.noteText(),
                 read ? QString() : u"Zib couldn't check for updates. Check your connection and try again."_s);
    }

    void downloadsHaveACeiling_data()
    {
        QTest::addColumn<int>("over"); // bytes past the ceiling
        QTest::addColumn<bool>("chunked");
        QTest::newRow("at the ceiling") << 0 << false;
        QTest::newRow("a byte over") << 1 << false;
        QTest::newRow("a byte over, no length given") << 1 << true;
    }

    void downloadsHaveACeiling()
    {
        QFETCH(int, over);
        QFETCH(bool, chunked);
        const QByteArray archive = UpdateArchive().bundle(bundleId, u"9.9.9"_s).bytes();
        offer(archive);
        if (chunked)
            m_files->script("GET", imagePath, {ScriptedReply::chunked(200, archive)});
        Updater::Environment env = environment();
        env.downloadLimit = archive.size() - over;
        auto updater = offered(env);

        await(updater->install());
        if (over == 0) {
            QCOMPARE(installedVersion(installed()), u"9.9.9"_s);
        } else {
            QCOMPARE(updater->state(), Updater::State::failedWith(u"Zib couldn't download the update. Check your "
                                                                  u"connection and try again."_s));
            QCOMPARE(m_images->attaches, 0);
            QCOMPARE(installedVersion(installed()), u"1.0"_s);
        }
        QCOMPARE(entries(tmp()), QStringList());
    }

    // A server faster than the reader is held back by the reply's small read
    // buffer: while the reader takes nothing, the server soon cannot send more,
    // instead of handing the whole body to memory.
    void fastDownloadsAreSlowedNotBuffered()
    {
        constexpr qint64 body = qint64(64) << 20;
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
        QVERIFY(::listen(listener, 1) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);

        std::atomic<qint64> sent = 0;
        std::atomic<bool> held = false, done = false;
        std::thread server([&] {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            const timeval patience{0, 20000}; // a send that waits this long is held back
            ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body) + "\r\n\r\n";
            (void)::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
            const QByteArray chunk(65536, 'z');
            while (sent < body) {
                const ssize_t n = ::send(client, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    held = true;
                    break;
                }
                if (n <= 0)
                    break;
                sent += n;
            }
            done = true;
            ::shutdown(client, SHUT_WR);
            while (::recv(client, request, sizeof request, 0) > 0) {
            }
            ::close(client);
        });

        QNetworkRequest request(QUrl(u"http://127.0.0.1:"_s + QString::number(ntohs(address.sin_port)) + u"/zib.dmg"_s));
        bool first = true;
        const auto take = [&](const QByteArray &) {
            if (first) { // the reader stalls until the server can send no more, or has sent it all
                first = false;
                while (!done)
                    std::this_thread::yield();
            }
            return false;
        };
        QCoro::Task<UpdateFetch::Outcome> fetching = UpdateFetch::get(request, 60s, body, take);
        const UpdateFetch::Outcome outcome = await(std::move(fetching));
        server.join();
        ::close(listener);
        QCOMPARE(outcome, UpdateFetch::Outcome::failed);
        QVERIFY2(held, qPrintable(QString::number(sent.load())));
        QVERIFY2(sent < body / 4, qPrintable(QString::number(sent.load())));
    }

    void installStopsBeforeDownloading_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("not in Applications")
            << u"ELSEWHERE"_s << QString() << u"Move Zib to Applications first, then update."_s;
        QTest::newRow("plain http") << QString() << u"http://127.0.0.1/zib.dmg"_s
                                    << u"That update didn't come from Zib, so Zib didn't install it."_s;
        QTest::newRow("not an address") << QString() << u"https://zib .app/%zz"_s
                                        << u"That update didn't come from Zib, so Zib didn't install it."_s;
    }

    void installStopsBeforeDownloading()
    {
        QFETCH(QString, bundle);
        QFETCH(QString, url);
        QFETCH(QString, sentence);
        offer(UpdateArchive().bundle(bundleId, u"9.9.9"_s).bytes());
        if (!url.isEmpty())
            m_feed->script("GET", feedPath, {ScriptedReply::json(200, feed(u"9.9.9"_s, url))});
        if (bundle == u"ELSEWHERE"_s) {
            bundle = m_root->filePath(u"Downloads/Zib.app"_s);
            QVERIFY(makeBundle(bundle, bundleId, u"1.0"_s));
        }
        auto updater = offered(bundle);
        QSignalSpy states(updater.get(), &Updater::stateChanged);
        await(updater->install());
        QCOMPARE(updater->state(), Updater::State::failedWith(sentence));
        QCOMPARE(states.count(), 1);
        QVERIFY(m_files->requests().isEmpty());
    }

    void installDoesNothingWithoutAnOffer()
    {
        m_feed->script("GET", feedPath, {ScriptedReply::json(200, feed(u"1.0"_s))});
        auto updater = offered();
        QSignalSpy states(updater.get(), &Updater::stateChanged);
        await(updater->install());
        QCOMPARE(states.count(), 0);
        QVERIFY(m_files->requests().isEmpty());
    }

    void aCheckOrInstallDuringADownloadDoesNothing()
    {
        offer(UpdateArchive().bundle(bundleId, u"9.9.9"_s).bytes());
        m_files->script("GET", imagePath, {ScriptedReply::hang()});
        auto updater = offered();
        auto first = updater->install();
        QVERIFY(spinUntil([&] { return !m_files->requests("GET", imagePath).isEmpty(); }));
        QVERIFY(updater->state().is(Updater::State::Kind::downloading));
        const QRegularExpression imageName(u"^Zib-update-"_s + uuid + u"\\.dmg$"_s);
        QCOMPARE(entries(tmp()).filter(imageName).size(), 1);
        const qsizetype checks = m_feed->requests("GET", feedPath).size();
        QSignalSpy states(updater.get(), &Updater::stateChanged);
        QSignalSpy notes(updater.get(), &Updater::noteChanged);

        await(updater->check(true));
        await(updater->install());
        QCOMPARE(m_feed->requests("GET", feedPath).size(), checks);
        QCOMPARE(m_files->requests("GET", imagePath).size(), 1);
        QCOMPARE(states.count(), 0);
        QCOMPARE(notes.count(), 0);

        m_files.reset(); // the connection drops mid-download
        await(std::move(first));
        QCOMPARE(updater->state(), Updater::State::failedWith(
                                       u"Zib couldn't download the update. Check your connection and try again."_s));
        QCOMPARE(entries(tmp()), QStringList());
    }

    // Reopening.

    void reopenCommandKeepsThePathWhole()
    {
        const QString folder = m_root->filePath(u"My \"Apps\" $HOME `id` 'x'"_s);
        const QString app = folder + u"/Zib.app"_s;
        QVERIFY(makeBundle(app, bundleId, u"1.0"_s, "#!/bin/sh\nprintf '%s' \"$0\" > \"$(dirname \"$0\")/opened\"\n"));
        // A process that has already ended: the command opens the application at once.
        QProcess ended;
        ended.start(u"/bin/true"_s);
        QVERIFY(ended.waitForStarted());
        const qint64 pid = ended.processId();
        QVERIFY(ended.waitForFinished());

        const UpdateInstaller::Command command = UpdateInstaller::reopenCommand(app, pid);
        QProcess shell;
        shell.start(command.program, command.arguments);
        QVERIFY(shell.waitForFinished(10000));
        QFile opened(app + u"/Contents/MacOS/opened"_s);
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(opened.readAll()), app + u"/Contents/MacOS/zib"_s);
    }

    void relaunchQuitsOnlyOnceTheCommandStarted_data()
    {
        QTest::addColumn<bool>("starts");
        QTest::newRow("started") << true;
        QTest::newRow("did not start") << false;
    }

    void relaunchQuitsOnlyOnceTheCommandStarted()
    {
        QFETCH(bool, starts);
        QStringList events;
        UpdateInstaller::setQuit([&] { events << u"quit"_s; });
        const bool relaunched =
            UpdateInstaller::relaunch(installed(), [&](const QString &program, const QStringList &args) {
                events << u"start "_s + program;
                return starts && args.contains(installed());
            });
        UpdateInstaller::setQuit([] { QCoreApplication::quit(); });
        QCOMPARE(relaunched, starts);
        const QStringList expected =
            starts ? QStringList{u"start /bin/sh"_s, u"quit"_s} : QStringList{u"start /bin/sh"_s};
        QCOMPARE(events, expected);
    }

    void runAnswersWhetherTheToolSucceeded_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("ok");
        QTest::newRow("exit 0") << u"/bin/true"_s << true;
        QTest::newRow("exit 1") << u"/bin/false"_s << false;
        QTest::newRow("missing") << u"/nonexistent/tool"_s << false;
    }

    void runAnswersWhetherTheToolSucceeded()
    {
        QFETCH(QString, tool);
        QFETCH(bool, ok);
        QCOMPARE(UpdateInstaller::run(tool, {}), ok);
    }
};

QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
