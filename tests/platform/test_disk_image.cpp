// Update images unpacked into a mount point, and the bundle information file.

#include "platform/Bundle.h"
#include "platform/DiskImage.h"
#include "support/UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

class TestDiskImage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_image;
    QString m_mount;

    QStringList contents() const { return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_image = m_dir->filePath(u"update.dmg"_s);
        m_mount = m_dir->filePath(u"mount"_s);
    }

    void attachUnpacksReadOnlyAndDetachRemoves()
    {
        QVERIFY(UpdateArchive()
                    .bundle(u"app.zib.mac"_s, u"2.0"_s)
                    .folder("Zib.app/Contents/Resources/")
                    .file("Zib.app/Contents/Resources/data", "bytes")
                    .hardlink("Zib.app/Contents/data-again", "Zib.app/Contents/Resources/data")
                    .file("Zib.app/Contents/Resources/\xff\xfe", "a name that is no text")
                    .write(m_image));
        ArchiveDiskImage images;
        QVERIFY(images.attach(m_image, m_mount));

        const QString app = m_mount + u"/Zib.app"_s;
        const auto info = Bundle::read(app);
        QVERIFY(info);
        QCOMPARE(info->identifier, u"app.zib.mac"_s);
        QCOMPARE(info->versionText(), u"2.0"_s);
        QFile linked(app + u"/Contents/data-again"_s);
        QVERIFY(linked.open(QIODevice::ReadOnly));
        QCOMPARE(linked.readAll(), "bytes");
        QVERIFY(QFileInfo(app + u"/Contents/MacOS/zib"_s).isExecutable());
        // Qt names files by text; this one is reached by its bytes.
        QCOMPARE(::access(QFile::encodeName(app) + "/Contents/Resources/\xff\xfe", F_OK), 0);
        const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        for (const QString &path : {m_mount, app, app + u"/Contents/Info.json"_s})
            QCOMPARE(QFileInfo(path).permissions() & writeBits, QFileDevice::Permissions());

        images.detach(m_mount);
        QVERIFY(!QFileInfo::exists(m_mount));
    }

    void refusesWhatWouldLandOutside_data()
    {
        QTest::addColumn<UpdateArchive>("archive");
        const UpdateArchive good = UpdateArchive().bundle(u"app.zib.mac"_s, u"2.0"_s);
        QTest::newRow("absolute path") << UpdateArchive(good).file("/tmp/zib-escaped", "x");
        QTest::newRow("dot-dot") << UpdateArchive(good).file("../escaped", "x");
        QTest::newRow("dot-dot inside") << UpdateArchive(good).file("Zib.app/../../escaped", "x");
        QTest::newRow("link to an absolute path") << UpdateArchive(good).symlink("Zib.app/l", "/etc");
        QTest::newRow("link climbing out") << UpdateArchive(good).symlink("Zib.app/Contents/l", "../../../escaped");
        QTest::newRow("write through a link") << UpdateArchive(good).symlink("Zib.app/l", ".").file("Zib.app/l/x", "x");
        QTest::newRow("hard link out") << UpdateArchive(good).hardlink("Zib.app/h", "../escaped");
        QTest::newRow("pipe") << UpdateArchive(good).fifo("Zib.app/pipe");
        // Each step stays inside on its own; together they lead out.
        QTest::newRow("chained links") << UpdateArchive(good)
                                              .symlink("Zib.app/a", "..")
                                              .symlink("Zib.app/b", "a/..")
                                              .symlink("Zib.app/Contents/MacOS/zib-app.so", "../../b/planted/evil.so");
        // A hard link to a link is that link, moved to where it points out.
        QTest::newRow("hard link to a link")
            << UpdateArchive(good).symlink("Zib.app/l", "../escaped").hardlink("h", "Zib.app/l");
        QTest::newRow("any link") << UpdateArchive(good).symlink("Zib.app/Contents/Current", "MacOS");
        QTest::newRow("hard link to a folder") << UpdateArchive(good).hardlink("Zib.app/h", "Zib.app/Contents");
    }

    void refusesWhatWouldLandOutside()
    {
        QFETCH(UpdateArchive, archive);
        QVERIFY(archive.write(m_image));
        ArchiveDiskImage images;
        QVERIFY(!images.attach(m_image, m_mount));
        QCOMPARE(contents(), QStringList{u"update.dmg"_s});
        QVERIFY(!QFileInfo::exists(u"/tmp/zib-escaped"_s));
    }

    void limitsWhatUnpacks_data()
    {
        QTest::addColumn<UpdateArchive>("archive");
        QTest::addColumn<bool>("attaches");
        // The bundle: six entries, under 200 bytes.
        const UpdateArchive good = UpdateArchive().bundle(u"app.zib.mac"_s, u"2.0"_s);
        QTest::newRow("within") << UpdateArchive(good).file("Zib.app/a", QByteArray(800, 'a')) << true;
        QTest::newRow("one entry too many") << UpdateArchive(good).folder("a/").folder("b/").folder("c/") << false;
        QTest::newRow("one file too large") << UpdateArchive(good).file("Zib.app/a", QByteArray(1001, 'a')) << false;
        QTest::newRow("too large together")
            << UpdateArchive(good).file("Zib.app/a", QByteArray(500, 'a')).file("Zib.app/b", QByteArray(500, 'b'))
            << false;
    }

    void limitsWhatUnpacks()
    {
        QFETCH(UpdateArchive, archive);
        QFETCH(bool, attaches);
        QVERIFY(archive.write(m_image));
        ArchiveDiskImage images({.entries = 8, .bytes = 1000});
        QCOMPARE(images.attach(m_image, m_mount), attaches);
        QCOMPARE(QFileInfo::exists(m_mount), attaches);
    }

    void refusesWhatIsNoArchive()
    {
        QFile file(m_image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an archive at all");
        file.close();
        ArchiveDiskImage images;
        QVERIFY(!images.attach(m_image, m_mount));
        QVERIFY(!images.attach(m_dir->filePath(u"missing.dmg"_s), m_mount));
        QCOMPARE(contents(), QStringList{u"update.dmg"_s});
    }

    void bundleInformation_data()
    {
        QTest::addColumn<QByteArray>("info"); // empty: no information file
        QTest::addColumn<QVariant>("identifier");
        QTest::addColumn<QVariant>("version");
        QTest::newRow("both") << bundleInfo(u"app.zib.mac"_s, u"1.2"_s) << QVariant(u"app.zib.mac"_s)
                              << QVariant(u"1.2"_s);
        QTest::newRow("no file") << QByteArray() << QVariant() << QVariant();
        QTest::newRow("not an object") << QByteArray("[1]") << QVariant() << QVariant();
        QTest::newRow("version a number") << QByteArray(R"({"CFBundleIdentifier":"a","CFBundleShortVersionString":2})")
                                          << QVariant(u"a"_s) << QVariant();
        QTest::newRow("identifier a number") << QByteArray(R"({"CFBundleIdentifier":7})") << QVariant() << QVariant();
    }

    void bundleInformation()
    {
        QFETCH(QByteArray, info);
        QFETCH(QVariant, identifier);
        QFETCH(QVariant, version);
        const QString app = m_dir->filePath(u"Zib.app"_s);
        QVERIFY(QDir().mkpath(app + u"/Contents"_s));
        if (!info.isEmpty()) {
            QFile file(app + u"/Contents/Info.json"_s);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(info);
        }
        const auto read = Bundle::read(app);
        QVERIFY(read);
        QCOMPARE(read->identifier ? QVariant(*read->identifier) : QVariant(), identifier);
        QCOMPARE(read->versionText() ? QVariant(*read->versionText()) : QVariant(), version);
        QVERIFY(!Bundle::read(m_dir->filePath(u"Other.app"_s)));
    }
};

QTEST_GUILESS_MAIN(TestDiskImage)
#include "test_disk_image.moc"
