// The program as it is started: the tool runs on Qt Core alone, and the
// application's half comes from the module beside the program wherever the
// program lies (the build folder, a bundle, the copy a move or an update made).

#include "account/Config.h"
#include "app/Install.h"
#include "support/UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString moduleName = QStringLiteral(APP_MODULE_NAME);

struct Run
{
    int exit = -1;
    QString out;
    QString err;
};

// Runs with a home of its own, where no application answers and no status file lies.
Run run(const QString &program, const QStringList &arguments, const QString &home,
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    env.insert(u"HOME"_s, home);
    env.remove(u"XDG_DATA_HOME"_s);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

bool copyExecutable(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    return QFile::copy(from, to) &&
           QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;

    QString root() const { return QFileInfo(m_root->path()).canonicalFilePath(); }
    Run run(const QString &program, const QStringList &arguments,
            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) const
    {
        return ::run(program, arguments, root() + u"/home"_s, env);
    }

private Q_SLOTS:
    void init() { m_root = std::make_unique<QTemporaryDir>(); }

    void toolLoadsNoDisplayLibraries()
    {
        // The loader lists what it maps and stops before main.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LD_TRACE_LOADED_OBJECTS"_s, u"1"_s);
        const Run listed = run(QStringLiteral(ZIB_PROGRAM), {}, env);
        QCOMPARE(listed.exit, 0);
        QVERIFY2(listed.out.contains(u"libQt6Core.so"_s), qPrintable(listed.out));
        for (const QString &library :
             {u"libQt6Gui"_s, u"libQt6Widgets"_s, u"libQt6Qml"_s, u"libQt6Quick"_s, u"libQt6WebEngine"_s,
              u"libQt6Network"_s, u"libQt6DBus"_s, u"libsecret"_s, u"libatspi"_s, moduleName})
            QVERIFY2(!listed.out.contains(library), qPrintable(library));
    }

    // The web engine and the libraries under it come from a module of their
    // own, loaded when the dashboard is first shown, never with the window.
    void theApplicationHalfLinksNoWebEngine()
    {
        const QString folder = QFileInfo(QStringLiteral(ZIB_PROGRAM)).path();
        const Run app = run(u"ldd"_s, {folder + u'/' + moduleName});
        QCOMPARE(app.exit, 0);
        QVERIFY2(app.out.contains(u"libQt6Quick.so"_s), qPrintable(app.out));
        for (const QString &library : {u"libQt6WebEngine"_s, u"libQt6WebChannel"_s, u"libQt6Positioning"_s})
            QVERIFY2(!app.out.contains(library), qPrintable(library));

        const Run web = run(u"ldd"_s, {folder + u"/"_s + QStringLiteral(WEB_MODULE_NAME)});
        QCOMPARE(web.exit, 0);
        QVERIFY2(web.out.contains(u"libQt6WebEngineQuick.so"_s) && !web.out.contains(u"not found"_s),
                 qPrintable(web.out));
        QVERIFY2(!web.out.contains(moduleName), qPrintable(web.out));
    }

    void withoutTheModule_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString cannot = u"Zib can't start: %1/"_s + moduleName +
                               u": cannot open shared object file: No such file or directory. Install Zib again.\n"_s;
        QTest::newRow("no argument") << QStringList{} << 1 << QString() << cannot;
        QTest::newRow("an application's argument") << QStringList{u"--background"_s} << 1 << QString() << cannot;
        QTest::newRow("a tool word") << QStringList{u"version"_s} << 0 << Config::appVersion() + u'\n' << QString();
        QTest::newRow("status") << QStringList{u"status"_s} << 0 << u"{\n  \"ok\" : true,\n  \"running\" : false\n}\n"_s
                                << QString();
    }

    void withoutTheModule()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const QString program = root() + u"/alone/zib"_s;
        QVERIFY(copyExecutable(QStringLiteral(ZIB_PROGRAM), program));
        const Run ran = run(program, arguments);
        QCOMPARE(ran.err, err.contains(u"%1"_s) ? err.arg(root() + u"/alone"_s) : err);
        QCOMPARE(ran.out, out);
        QCOMPARE(ran.exit, exit);
    }

    void aDamagedModuleIsRefused_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a library") << QString() << u"invalid ELF header"_s;
        QTest::newRow("no entry") << QStringLiteral(FAKE_MODULE_WITHOUT_ENTRY)
                                  << u"undefined symbol: zibApplicationMain"_s;
    }

    void aDamagedModuleIsRefused()
    {
        QFETCH(QString, module);
        QFETCH(QString, reason);
        const QString folder = root() + u"/damaged"_s;
        QVERIFY(copyExecutable(QStringLiteral(ZIB_PROGRAM), folder + u"/zib"_s));
        if (module.isEmpty()) {
            QFile text(folder + u'/' + moduleName);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write(QByteArray(4096, 'x')); // long enough to be read as a header
        } else {
            QVERIFY(QFile::copy(module, folder + u'/' + moduleName));
        }
        const Run ran = run(folder + u"/zib"_s, {});
        QCOMPARE(ran.exit, 1);
        QVERIFY2(ran.err.startsWith(u"Zib can't start: "_s) && ran.err.contains(reason) &&
                     ran.err.endsWith(u". Install Zib again.\n"_s),
                 qPrintable(ran.err));
        QCOMPARE(ran.out, QString());
    }

    // The application's module is loaded as the web engine's is: what another
    // user could have written never runs, and the program says it can't start.
    void onlyAModuleKeptFromOthersRuns_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("runs");
        QTest::newRow("as installed") << QString() << true;
        QTest::newRow("another user's module") << u"owner"_s << false;
        QTest::newRow("a module others may write to") << u"mode"_s << false;
        QTest::newRow("a link to another user's module") << u"link"_s << false;
        QTest::newRow("a folder others may write to") << u"folder"_s << false;
        QTest::newRow("a pipe at the module's name") << u"pipe"_s << false;
    }

    void onlyAModuleKeptFromOthersRuns()
    {
        QFETCH(QString, change);
        QFETCH(bool, runs);
        constexpr uid_t otherUser = 65534;
        if ((change == u"owner"_s || change == u"link"_s) && ::geteuid() != 0)
            QSKIP("needs another user's files");
        QVERIFY(QFile::setPermissions(root(), QFile::permissions(root()) | QFile::ReadOther | QFile::ExeOther));
        const QString folder = root() + u"/Zib.app/Contents/MacOS"_s;
        const QString module = folder + u'/' + moduleName;
        const QByteArray native = QFile::encodeName(module);
        QVERIFY(copyExecutable(QStringLiteral(ZIB_PROGRAM), folder + u"/zib"_s));
        if (change == u"link"_s) {
            const QString theirs = root() + u"/theirs"_s;
            QVERIFY(QDir().mkpath(theirs));
            QVERIFY(QFile::copy(QStringLiteral(FAKE_MODULE), theirs + u'/' + moduleName));
            QCOMPARE(::chown(QFile::encodeName(theirs + u'/' + moduleName).constData(), otherUser, otherUser), 0);
            QCOMPARE(::chown(QFile::encodeName(theirs).constData(), otherUser, otherUser), 0);
            QVERIFY(QFile::link(theirs + u'/' + moduleName, module));
        } else if (change == u"pipe"_s) {
            QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        } else {
            QVERIFY(QFile::copy(QStringLiteral(FAKE_MODULE), module));
            QCOMPARE(::chmod(native.constData(), change == u"mode"_s ? 0666 : 0644), 0);
            if (change == u"owner"_s)
                QCOMPARE(::chown(native.constData(), otherUser, otherUser), 0);
            if (change == u"folder"_s)
                QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        }

        const Run ran = run(folder + u"/zib"_s, {});
        if (runs) {
            QCOMPARE(ran.out, module + u'\n');
            QCOMPARE(ran.exit, 7);
            return;
        }
        QCOMPARE(ran.out, QString()); // the module never ran: it prints first thing
        QCOMPARE(ran.err, u"Zib can't start: "_s + module +
                              u": cannot open shared object file: it must be yours or the system's, in a folder "
                              u"that is too, and no one else may write to either. Install Zib again.\n"_s);
        QCOMPARE(ran.exit, 1);
    }

    void theModuleBesideTheProgramRunsTheApplication_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("a folder") << u"folder"_s;
        QTest::newRow("a bundle") << u"bundle"_s;
        QTest::newRow("a bundle moved into Applications") << u"moved"_s;
        QTest::newRow("through a link") << u"link"_s;
    }

    void theModuleBesideTheProgramRunsTheApplication()
    {
        QFETCH(QString, layout);
        const bool bundled = layout != u"folder"_s;
        const QString home = bundled ? root() + u"/Downloads/Zib.app"_s : root() + u"/build"_s;
        const QString folder = bundled ? home + u"/Contents/MacOS"_s : home;
        if (bundled)
            QVERIFY(makeBundle(home, u"app.zib.mac"_s, u"1.0"_s));
        QVERIFY(copyExecutable(QStringLiteral(ZIB_PROGRAM), folder + u"/zib"_s));
        QVERIFY(QFile::copy(QStringLiteral(FAKE_MODULE), folder + u'/' + moduleName));

        QString start = folder + u"/zib"_s; // what the user starts
        QString expected = folder;          // where the module must come from
        if (layout == u"moved"_s) {
            const QString installed = Install::userApplications(root()) + u"/Zib.app"_s;
            QVERIFY(QDir().mkpath(QFileInfo(installed).path()));
            QCOMPARE(Install::copy(home, installed, u"app.zib.mac"_s), Install::Moved::moved);
            QVERIFY(QDir(home).removeRecursively()); // nothing left to fall back on
            start = installed + u"/Contents/MacOS/zib"_s;
            expected = installed + u"/Contents/MacOS"_s;
        } else if (layout == u"link"_s) {
            QVERIFY(QDir().mkpath(root() + u"/bin"_s));
            QVERIFY(QFile::link(start, root() + u"/bin/zib"_s));
            start = root() + u"/bin/zib"_s;
        }

        const Run ran = run(start, {u"--background"_s, u"two words"_s});
        QCOMPARE(ran.err, QString());
        QCOMPARE(ran.out, expected + u'/' + moduleName + u"\n--background\ntwo words\n"_s);
        QCOMPARE(ran.exit, 7);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
