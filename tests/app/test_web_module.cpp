// The web engine's module comes only from the folder the application was
// loaded from, held open since, and only when that folder and the module are
// kept from other users.

#include "app/WebEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr uid_t otherUser = 65534;
const QString moduleName = QStringLiteral(ZIB_WEB_MODULE);

bool place(const QString &module, const QString &folder)
{
    return QDir().mkpath(folder) && QFile::copy(module, folder + u'/' + moduleName);
}

int openFolder(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

class TestWebModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyTheUsersModuleFromTheFolderHeldOpenIsLoaded_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("needsRoot");
        QTest::addColumn<QString>("loaded"); // the mark of the copy loaded, or empty
        QTest::newRow("as installed") << QString() << false << u"kept"_s;
        QTest::newRow("the folder moved, another's planted at its name") << u"moved"_s << true << u"kept"_s;
        QTest::newRow("another user's module") << u"module owner"_s << true << QString();
        QTest::newRow("another user's folder") << u"folder owner"_s << true << QString();
        QTest::newRow("a folder others may write to") << u"folder mode"_s << false << QString();
        QTest::newRow("a module others may write to") << u"module mode"_s << false << QString();
        QTest::newRow("a module the group may write to") << u"module group"_s << false << QString();
        QTest::newRow("a link to the module") << u"link"_s << false << QString();
        QTest::newRow("a pipe at the module's name") << u"pipe"_s << false << QString();
    }

    void onlyTheUsersModuleFromTheFolderHeldOpenIsLoaded()
    {
        QFETCH(QString, change);
        QFETCH(bool, needsRoot);
        QFETCH(QString, loaded);
        if (needsRoot && ::geteuid() != 0)
            QSKIP("needs another user's files");
        QTemporaryDir root;
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        const QString folder = root.path() + u"/Zib.app/Contents/MacOS"_s;
        const QString module = folder + u'/' + moduleName;
        if (change == u"link"_s) {
            QVERIFY(place(QStringLiteral(FAKE_WEB_MODULE), root.path() + u"/elsewhere"_s));
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::link(root.path() + u"/elsewhere/"_s + moduleName, module));
        } else if (change == u"pipe"_s) {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::mkfifo(QFile::encodeName(module).constData(), 0755), 0);
        } else {
            QVERIFY(place(QStringLiteral(FAKE_WEB_MODULE), folder));
        }
        const QByteArray nativeFolder = QFile::encodeName(folder), nativeModule = QFile::encodeName(module);
        QCOMPARE(::chmod(nativeFolder.constData(), 0755), 0);
        if (change != u"link"_s && change != u"pipe"_s)
            QCOMPARE(::chmod(nativeModule.constData(), 0755), 0);
        if (change == u"module owner"_s)
            QCOMPARE(::chown(nativeModule.constData(), otherUser, gid_t(-1)), 0);
        if (change == u"folder owner"_s)
            QCOMPARE(::chown(nativeFolder.constData(), otherUser, gid_t(-1)), 0);
        if (change == u"folder mode"_s)
            QCOMPARE(::chmod(nativeFolder.constData(), 0777), 0);
        if (change == u"module mode"_s)
            QCOMPARE(::chmod(nativeModule.constData(), 0757), 0);
        if (change == u"module group"_s)
            QCOMPARE(::chmod(nativeModule.constData(), 0775), 0);

        const int held = openFolder(folder); // as the program opens it at start
        QVERIFY(held >= 0);
        if (change == u"moved"_s) {
            // The bundle is moved while it runs; another user plants a module at the old place.
            QVERIFY(QDir().rename(root.path() + u"/Zib.app"_s, root.path() + u"/Moved.app"_s));
            QVERIFY(place(QStringLiteral(PLANTED_WEB_MODULE), folder));
            QCOMPARE(::chown(nativeFolder.constData(), otherUser, gid_t(-1)), 0);
            QCOMPARE(::chown(nativeModule.constData(), otherUser, gid_t(-1)), 0);
        }

        // Off this thread, so a load that waits on what it opened cannot hold the test.
        auto loading = std::async(std::launch::async, [held] { return WebEngineModule::load(held); });
        const bool ended = QTest::qWaitFor([&] { return loading.wait_for(0s) == std::future_status::ready; }, 10000);
        if (!ended) // lets it go on, so the test can end
            ::close(::open(nativeModule.constData(), O_WRONLY | O_NONBLOCK));
        const WebEngineModule::Loaded result = loading.get();
        ::close(held);
        QVERIFY2(ended, "the load waited on what it opened");
        if (loaded.isEmpty()) {
            QVERIFY(!result.engine);
            QVERIFY2(result.problem.contains(moduleName), qPrintable(result.problem));
        } else {
            QVERIFY2(result.engine, qPrintable(result.problem));
            QCOMPARE(QString::fromLatin1(reinterpret_cast<const char *>(result.engine)), loaded);
        }
        if (::geteuid() == 0) // so the temporary folder can go
            ::chown(nativeFolder.constData(), 0, gid_t(-1));
    }

    // As the application does: the folder is named at start, the engine
    // loaded later, after the folder was moved and another's planted at its name.
    void aFolderMovedWhileRunningStillGivesItsOwnModule()
    {
        if (::geteuid() != 0)
            QSKIP("needs another user's files");
        QTemporaryDir root;
        const QString folder = root.path() + u"/Zib.app/Contents/MacOS"_s;
        QVERIFY(place(QStringLiteral(FAKE_WEB_MODULE), folder));
        WebEngine::setModuleFolder(folder);
        QVERIFY(QDir().rename(root.path() + u"/Zib.app"_s, root.path() + u"/Moved.app"_s));
        QVERIFY(place(QStringLiteral(PLANTED_WEB_MODULE), folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), otherUser, gid_t(-1)), 0);
        QCOMPARE(::chown(QFile::encodeName(folder + u'/' + moduleName).constData(), otherUser, gid_t(-1)), 0);

        WebEngine *engine = WebEngine::shared(); // the first and only load of this process
        QVERIFY(engine);
        QCOMPARE(QString::fromLatin1(reinterpret_cast<const char *>(engine)), u"kept"_s);
    }

    // A module loaded after another is itself, never the one loaded before,
    // whatever descriptors the process opened and closed in between.
    void aLaterModuleIsNeverTakenForAnEarlierOne()
    {
        QTemporaryDir root;
        QVERIFY(place(QStringLiteral(FAKE_WEB_MODULE), root.path() + u"/first"_s));
        QVERIFY(place(QStringLiteral(PLANTED_WEB_MODULE), root.path() + u"/second"_s));
        for (const QString &folder : {root.path(), root.path() + u"/first"_s, root.path() + u"/second"_s})
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        const QString marks[] = {u"kept"_s, u"planted"_s};
        const QString folders[] = {root.path() + u"/first"_s, root.path() + u"/second"_s};
        for (int i = 0; i < 2; ++i) {
            const int held = openFolder(folders[i]);
            QVERIFY(held >= 0);
            const WebEngineModule::Loaded result = WebEngineModule::load(held);
            ::close(held);
            QVERIFY2(result.engine, qPrintable(result.problem));
            QCOMPARE(QString::fromLatin1(reinterpret_cast<const char *>(result.engine)), marks[i]);
        }
    }

    void withoutAFolderNothingIsLoaded()
    {
        const WebEngineModule::Loaded result = WebEngineModule::load(-1);
        QVERIFY(!result.engine);
        QVERIFY2(result.problem.contains(moduleName), qPrintable(result.problem));
    }
};

QTEST_GUILESS_MAIN(TestWebModule)
#include "test_web_module.moc"
