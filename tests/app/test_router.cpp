// Links from outside: the main window comes forward, and a dashboard path
// reaches the dashboard, also one that arrived before the model was up.

#include "app/Router.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestRouter : public QObject
{
    Q_OBJECT

    int m_opened = 0;
    int m_activated = 0;
    QStringList m_shown;

private Q_SLOTS:
    void init()
    {
        Router::reset();
        m_opened = m_activated = 0;
        m_shown.clear();
        Router::openMain = [this] { ++m_opened; };
        Router::activate = [this] { ++m_activated; };
    }

    void open_data()
    {
        QTest::addColumn<QString>("path"); // "-": no path
        QTest::addColumn<bool>("shown");
        QTest::newRow("no path") << u"-"_s << false;
        QTest::newRow("dashboard path") << u"/app/combos/spring-deal"_s << true;
        QTest::newRow("with a query") << u"/app?tab=1"_s << true;
        QTest::newRow("outside /app") << u"/settings"_s << false;
        QTest::newRow("dot segment") << u"/app/%2e%2e/admin"_s << false;
    }

    void open()
    {
        QFETCH(QString, path);
        QFETCH(bool, shown);
        Router::installShow([this](const QString &p) { m_shown << p; });
        Router::open(path == u"-"_s ? std::nullopt : std::optional(path));
        QCOMPARE(m_opened, 1); // the window comes forward whatever the path
        QCOMPARE(m_activated, 1);
        QCOMPARE(m_shown, shown ? QStringList{path} : QStringList{});
    }

    void pathsBeforeTheModelWaitOneAtATime()
    {
        Router::open(u"/app/a"_s);
        Router::open(u"/app/b"_s);
        QCOMPARE(Router::waiting(), std::optional(u"/app/b"_s));
        Router::installShow([this](const QString &p) { m_shown << p; });
        QCOMPARE(m_shown, QStringList{u"/app/b"_s});
        QVERIFY(!Router::waiting());
        Router::installShow([this](const QString &p) { m_shown << p; });
        QCOMPARE(m_shown.size(), 1); // handed over once
    }
};

QTEST_GUILESS_MAIN(TestRouter)
#include "test_router.moc"
