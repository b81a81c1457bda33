// Update images unpacked into a mount point, and the bundle information file.

#include "platform/Bundle.h"
#include "platform/DiskImage.h"
#include "support/UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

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
                    .folder("Zib.app/Contents/Versions/A/")
                    .file("Zib.app/Contents/Versions/A/data", "bytes")
                    .symlink("Zib.app/Contents/Versions/Current", "A")
                    .hardlink("Zib.app/Contents/data-again", "Zib.app/Contents/Versions/A/data")
                    .write(m_image));
        ArchiveDiskImage images;
        QVERIFY(images.attach(m_image, m_mount));

        const QString app = m_mount + u"/Zib.app"_s;
        const auto info = Bundle::read(app);
        QVERIFY(info);
        QCOMPARE(info->identifier, u"app.zib.mac"_s);
        QCOMPARE(info->versionText(), u"2.0"_s);
        QFile linked(app + u"/Contents/Versions/Current/data"_s);
        QVERIFY(linked.open(QIODevice::ReadOnly));
        QCOMPARE(linked.readAll(), "bytes");
        QCOMPARE(QFileInfo(app + u"/Contents/Versions/Current"_s).symLinkTarget(),
                 QFileInfo(app + u"/Contents/Versions/A"_s).canonicalFilePath());
        QVERIFY(QFileInfo(app + u"/Contents/MacOS/zib"_s).isExecutable());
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
