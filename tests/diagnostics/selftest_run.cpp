// "zib --selftest" as a build machine runs it: the real program, offscreen, a
// fresh folder in /tmp and an update archive of this build's version. Without
// a test account, step 1 is skipped and every other step passes.

#include "account/Config.h"
#include "app/StatusFile.h"
#include "support/UpdateArchive.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class SelfTestRun : public QObject
{
    Q_OBJECT

    struct Outcome
    {
        QStringList lines;
        int code = -1;
    };

    static Outcome zib(const QStringList &assignments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"ZIB_SELFTEST_DIR", "ZIB_SELFTEST_EMAIL", "ZIB_SELFTEST_PASSWORD",
                                 "ZIB_SELFTEST_UPDATE_DMG", "ZIB_SNAPSHOTS"})
            env.remove(QLatin1String(name));
        for (const QString &a : assignments)
            env.insert(a.section(u'=', 0, 0), a.section(u'=', 1));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(ZIB_PROGRAM), {u"--selftest"_s});
        if (!process.waitForFinished(150000)) {
            process.kill();
            process.waitForFinished();
        }
        Outcome out;
        out.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        out.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return out;
    }

private Q_SLOTS:
    void everyStepButSignInPasses()
    {
        QTemporaryDir scratch(u"/tmp/zib-selftest-run-XXXXXX"_s);
        QVERIFY(scratch.isValid());
        const QString folder = scratch.path() + u"/check"_s;
        const QString archive = scratch.path() + u"/update.tar.gz"_s;
        QVERIFY(UpdateArchive().bundle(Config::bundleIdentifier(), Config::appVersion()).write(archive));

        const Outcome run = zib({u"ZIB_SELFTEST_DIR="_s + folder, u"ZIB_SELFTEST_UPDATE_DMG="_s + archive});
        const QString v = Config::appVersion();
        const QStringList expected = {
            u"Zib for Mac "_s + v + u" self-test in "_s + folder,
            u"SKIP sign in: no test account (ZIB_SELFTEST_EMAIL and ZIB_SELFTEST_PASSWORD)"_s,
            u"PASS read permissions: "_s, // the detail is this machine's
            u"PASS read a sample Messages database: 7 texts, 3 voice samples with numbers hidden, 1 quiet person, "
            u"7 rows for the relay"_s,
            u"PASS queue a send without sending: 2 texts ready for Messages as arguments; nothing sent"_s,
            u"PASS answer each bridge message: 4 messages in (1 unknown one dropped), readiness back on the page"_s,
            u"PASS install an update: opened the .dmg, checked it is Zib "_s + v +
                u", swapped it in; a wrong version was refused"_s,
            u"PASS agent command line: zib status answered over a socket only you can open"_s,
            u"PASS self-test: 6 passed, 0 failed, 1 skipped. Status: "_s + folder + u"/status.json"_s,
        };
        QCOMPARE(run.lines.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(run.lines.at(i).startsWith(expected.at(i)), qPrintable(run.lines.at(i)));
        QCOMPARE(run.code, 0);

        QFile file(folder + u"/status.json"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
        const std::optional<StatusFile::Status> status = StatusFile::Status::fromJson(written);
        QVERIFY(status);
        QCOMPARE(status->signedIn, false);
        QCOMPARE(status->sending, false);
        QCOMPARE(status->lastError, std::nullopt);
        QVERIFY(written.contains(u"lastError"_s));
        QVERIFY(!written.value(u"permissions"_s).toObject().contains(u"notifications"_s));
        for (const char *left : {"chat.db", "Zib.app", "agent.sock"})
            QVERIFY2(QFileInfo::exists(folder + u'/' + QLatin1String(left)), left);
    }

    void aFolderOutsideTmpIsRefused()
    {
        const Outcome run = zib({u"ZIB_SELFTEST_DIR=/var/tmp/zib-check"_s});
        QCOMPARE(run.lines, QStringList{u"FAIL setup: set ZIB_SELFTEST_DIR to a folder in /tmp. The self-test won't "
                                        u"run anywhere else."_s});
        QCOMPARE(run.code, 2);
    }
};

QTEST_GUILESS_MAIN(SelfTestRun)
#include "selftest_run.moc"
