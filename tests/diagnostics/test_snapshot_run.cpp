// Snapshot mode end to end: the real program draws every picture offscreen
// into the build folder, where they stay for a person to look at.

#include "diagnostics/Snapshots.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSnapshotRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawsEveryPicture()
    {
        QDir out(QStringLiteral(SNAPSHOT_FOLDER));
        QVERIFY(out.removeRecursively());

        QProcess zib;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ZIB_SNAPSHOTS"_s, out.path());
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        zib.setProcessEnvironment(env);
        zib.start(QStringLiteral(ZIB_PROGRAM), {});
        QVERIFY(zib.waitForFinished(-1)); // CTest's limit ends a run that hangs
        const QString output = QString::fromUtf8(zib.readAllStandardOutput());
        const QByteArray errors = zib.readAllStandardError();
        QVERIFY2(zib.exitStatus() == QProcess::NormalExit && zib.exitCode() == 0,
                 qPrintable(output + QString::fromUtf8(errors)));

        const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), u"snapshots: Mac set to light, Zib draws NSAppearanceNameAqua"_s);
        QCOMPARE(lines.size(), 28);
        QCOMPARE(lines.last(), u"snapshot 22-connect-sheet.png "_s);

        QFile expected(out.filePath(u"expected.txt"_s));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        QByteArray list;
        for (const Snapshots::Shot &shot : Snapshots::shots()) {
            list += shot.name.toUtf8() + '\n';
            const QString file = out.filePath(shot.name + u".png"_s);
            QImageReader picture(file);
            QCOMPARE(picture.format(), QByteArray("png"));
            QCOMPARE(QSizeF(picture.size()), shot.size);
            QVERIFY2(!Snapshots::isBlank(picture.read()), qPrintable(file));
        }
        QCOMPARE(expected.readAll(), list);
        QCOMPARE(out.entryList(QDir::Files).size(), 28);

        // Drawn without a GPU, the pictures still show the cards' fills and
        // the brand panel's soft discs.
        const QImage agent(out.filePath(u"25-agent-turn-on.png"_s));
        QCOMPARE(agent.pixelColor(600, 150), QColor(0xFF, 0xF4, 0xD6));
        const QColor sky = QImage(out.filePath(u"02-sign-in.png"_s)).pixelColor(10, 350);
        QVERIFY2(sky.blue() > sky.red(), qPrintable(sky.name()));
    }
};

QTEST_GUILESS_MAIN(TestSnapshotRun)
#include "test_snapshot_run.moc"
