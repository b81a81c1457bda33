// Snapshot mode without drawing: the blankness test, where the pictures go and
// what they are called, and the demo models behind them.

#include "base/Clock.h"
#include "diagnostics/Snapshots.h"
#include "platform/ContactStore.h"
#include "platform/Defaults.h"
#include "platform/LoginItem.h"
#include "platform/SecretStore.h"
#include "support/PlatformFakes.h"

#include <QDir>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

// The demo models of the picture with this name.
Snapshots::View viewOf(const QString &name)
{
    for (const Snapshots::Shot &shot : Snapshots::shots())
        if (shot.name == name)
            return shot.view();
    qFatal("no picture %s", qPrintable(name));
}

QStringList cardStates(const RevealModel &reveal)
{
    QStringList states;
    for (const RevealCard &card : reveal.cards())
        states << card.state.name();
    return states;
}

} // namespace

class TestSnapshots : public QObject
{
    Q_OBJECT

    VirtualClock m_clock{QDateTime(QDate(2026, 3, 4), QTime(15, 0), Qt::UTC)};
    MemoryDefaults m_defaults;
    MemorySecretStore m_secrets;
    MemoryLoginItem m_login;
    MemoryContactStore m_contacts;

private Q_SLOTS:
    void initTestCase()
    {
        Clock::setStandard(&m_clock);
        Defaults::setStandard(&m_defaults);
        SecretStore::setStandard(&m_secrets);
        LoginItem::setStandard(&m_login);
        ContactStore::setStandard(&m_contacts);
    }

    void isBlank_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("blank");

        QTest::newRow("one colour") << filled({1180, 780}, QColor(0xF5, 0xF8, 0xFF)) << true;

        // A hair of difference reads as the same colour; a second colour is still a background.
        QImage almost = filled({1180, 780}, QColor(0xF5, 0xF8, 0xFF));
        for (int x = 0; x < 1180; x += 7)
            almost.setPixelColor(x, 0, QColor(0xF6, 0xF8, 0xFF));
        almost.setPixelColor(49, 32, Qt::white);
        QTest::newRow("almost one colour") << almost << true;

        QImage split = filled({500, 560}, Qt::white);
        QPainter(&split).fillRect(0, 0, 250, 560, QColor(0x0B, 0x1B, 0x3F));
        QTest::newRow("two colours") << split << true;

        QImage drawn = filled({1040, 660}, QColor(0xF5, 0xF8, 0xFF));
        {
            QPainter p(&drawn);
            p.fillRect(0, 0, 236, 660, Qt::white);
            p.fillRect(300, 100, 600, 300, QColor(0xFF, 0xC8, 0x3D));
        }
        QTest::newRow("a real picture") << drawn << false;

        QTest::newRow("null image") << QImage() << true;
        QTest::newRow("no rows") << QImage(40, 0, QImage::Format_RGBA8888) << true;
    }

    void isBlank()
    {
        QFETCH(QImage, image);
        QFETCH(bool, blank);
        QCOMPARE(Snapshots::isBlank(image), blank);
    }

    void names_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("file");
        QTest::newRow("light") << false << u"01-loading.png"_s;
        QTest::newRow("dark") << true << u"01-loading-dark.png"_s;
    }

    void names()
    {
        QFETCH(bool, dark);
        QFETCH(QString, file);
        QCOMPARE(Snapshots::fileName(u"01-loading"_s, dark), file);
    }

    void folder_data()
    {
        QTest::addColumn<QVariant>("value"); // invalid: the variable is unset
        QTest::addColumn<QString>("folder");
        const QString here = QDir::currentPath();
        QTest::newRow("unset") << QVariant() << here + u"/snapshots"_s;
        QTest::newRow("empty") << QVariant(u""_s) << here;
        QTest::newRow("relative") << QVariant(u"out/pictures"_s) << here + u"/out/pictures"_s;
        QTest::newRow("absolute") << QVariant(u"/tmp/shots/"_s) << u"/tmp/shots"_s;
    }

    void folder()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, folder);
        if (value.isValid())
            qputenv("ZIB_SNAPSHOTS", value.toString().toUtf8());
        else
            qunsetenv("ZIB_SNAPSHOTS");
        QCOMPARE(Snapshots::folder(), folder);
        qunsetenv("ZIB_SNAPSHOTS");
    }

    void listInOrder()
    {
        QStringList names;
        QList<QSizeF> sizes;
        for (const Snapshots::Shot &shot : Snapshots::shots()) {
            names << shot.name;
            sizes << shot.size;
        }
        QCOMPARE(names, (QStringList{u"01-loading"_s,
                                     u"02-sign-in"_s,
                                     u"03-sign-in-error"_s,
                                     u"04-move"_s,
                                     u"05-full-disk-access"_s,
                                     u"06-no-messages"_s,
                                     u"07-paused"_s,
                                     u"08-revoked"_s,
                                     u"09-offline"_s,
                                     u"10-bring-back-scanning"_s,
                                     u"11-bring-back"_s,
                                     u"12-bring-back-small"_s,
                                     u"13-bring-back-countdown"_s,
                                     u"14-bring-back-sent"_s,
                                     u"15-bring-back-no-names"_s,
                                     u"23-bring-back-write-it-myself"_s,
                                     u"24-update-available"_s,
                                     u"25-agent-turn-on"_s,
                                     u"26-agent-approve"_s,
                                     u"27-agent-done"_s,
                                     u"16-bring-back-empty"_s,
                                     u"17-dashboard-opening"_s,
                                     u"18-dashboard-failed"_s,
                                     u"19-settings-new"_s,
                                     u"20-settings-done"_s,
                                     u"21-settings-problem"_s,
                                     u"22-connect-sheet"_s}));
        QCOMPARE(sizes.count(QSizeF(1180, 780)), 25);
        QCOMPARE(sizes.at(11), QSizeF(1040, 660));
        QCOMPARE(sizes.at(26), QSizeF(500, 560));
    }

    // Every picture but the last shows the window root over its own model; the last, the sheet.
    void viewsAndScreens()
    {
        int ready = 0;
        for (const Snapshots::Shot &shot : Snapshots::shots()) {
            const Snapshots::View view = shot.view();
            QVERIFY(view.model);
            QCOMPARE(view.properties.value(u"model"_s).value<QObject *>(), view.model.get());
            const bool sheet = shot.name == u"22-connect-sheet"_s;
            QCOMPARE(view.source.fileName(), sheet ? u"ConnectSheet.qml"_s : u"RootView.qml"_s);
            QCOMPARE(bool(view.loaded), sheet);
            ready += view.model->screen().is(Screen::Kind::ready);
            QVERIFY2(!view.model->hasLoop(), qPrintable(shot.name));
        }
        QCOMPARE(ready, 17);
        QCOMPARE(viewOf(u"07-paused"_s).model->screen(), Screen::paused(u"Oakmere Realty"_s));
        QCOMPARE(viewOf(u"06-no-messages"_s).model->screen(), Screen::fullDiskAccess(MessagesAccess::noMessages));
        QCOMPARE(viewOf(u"26-agent-approve"_s).model->tab(), Tab::agent);
    }

    void leads_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("emptyDrafts"); // ids of the cards with no draft
        QTest::newRow("11") << u"11-bring-back"_s << QStringList{u"ready"_s, u"ready"_s, u"ready"_s, u"new"_s, u"new"_s}
                            << QStringList{u"iMessage;-;+15552010104"_s, u"iMessage;-;wren.halden@example.com"_s};
        QTest::newRow("23") << u"23-bring-back-write-it-myself"_s
                            << QStringList{u"new"_s, u"ready"_s, u"ready"_s, u"new"_s, u"new"_s}
                            << QStringList{u"iMessage;-;+15552010101"_s, u"iMessage;-;+15552010102"_s,
                                           u"iMessage;-;+15552010104"_s, u"iMessage;-;wren.halden@example.com"_s};
        QTest::newRow("14") << u"14-bring-back-sent"_s
                            << QStringList{u"wroteBack"_s, u"sent"_s, u"sent"_s, u"failed"_s, u"sent"_s}
                            << QStringList{};
    }

    // 248 leads behind five cards; a new card has no draft, the others carry the demo's.
    void leads()
    {
        QFETCH(QString, picture);
        QFETCH(QStringList, states);
        QFETCH(QStringList, emptyDrafts);
        const Snapshots::View view = viewOf(picture);
        const RevealModel &reveal = *view.model->reveal();
        QCOMPARE(reveal.phase().kind, RevealModel::Phase::Kind::Ready);
        QCOMPARE(reveal.all().size(), size_t(248));
        QCOMPARE(cardStates(reveal), states);
        for (const RevealCard &card : reveal.cards()) {
            QCOMPARE(card.draft.isEmpty(), emptyDrafts.contains(card.id()));
            QVERIFY(card.include);
        }
        const QuietLead &first = reveal.all().front();
        QCOMPARE(first.name, u"Teodor Vask"_s);
        QCOMPARE(first.score, 100);
        QCOMPARE(first.lastAt, m_clock.now().addDays(-34));
        const QuietLead &last = reveal.all().back();
        QCOMPARE(last.id, u"SMS;-;+15553001242"_s);
        QCOMPARE(last.quietDays, 272);
        QCOMPARE(last.name, u"Tamsin Holm"_s); // 242 mod 3 = 2
        QCOMPARE(reveal.all().at(5).lines.front().text, u"Any update?"_s);
    }

    // The demo read of Messages keeps one sample; Contacts access stays as the drawing Mac has it.
    void readyMac_data()
    {
        QTest::addColumn<bool>("contacts");
        QTest::newRow("contacts refused") << false;
        QTest::newRow("contacts allowed") << true;
    }

    void readyMac()
    {
        QFETCH(bool, contacts);
        m_contacts.setAuthorization(contacts ? ContactStore::Authorization::Authorized
                                             : ContactStore::Authorization::Denied);
        const Snapshots::View view = viewOf(u"11-bring-back"_s);
        const std::optional<MessagesScan> &scan = view.model->scan();
        QVERIFY(scan.has_value());
        QCOMPARE(scan->samples.size(), size_t(1));
        QCOMPARE(scan->samples.front().text, u"x"_s);
        QCOMPARE(scan->samples.front().service, u"iMessage"_s);
        QCOMPARE(view.model->reveal()->namesAllowed(), contacts);
    }

    void fourthDraftIsTwoTexts()
    {
        const Snapshots::View view = viewOf(u"12-bring-back-small"_s);
        QCOMPARE(view.model->reveal()->cards().at(3).draft.count(u'\n'), 1);
    }

    void writtenByHand()
    {
        const Snapshots::View view = viewOf(u"23-bring-back-write-it-myself"_s);
        const RevealModel &reveal = *view.model->reveal();
        const RevealCard &second = reveal.cards().at(1);
        QVERIFY(second.byHand);
        QVERIFY(second.draft.isEmpty());
        QCOMPARE(second.state, RevealCardState::ready());
        QVERIFY(reveal.writerOff());
        QVERIFY(reveal.note().has_value());
        QVERIFY(!view.model->kept().has_value());
    }

    void namesOff()
    {
        const Snapshots::View view = viewOf(u"15-bring-back-no-names"_s);
        const RevealModel &reveal = *view.model->reveal();
        QCOMPARE(reveal.all().size(), size_t(248));
        for (const QuietLead &lead : reveal.all())
            QVERIFY2(!lead.name, qPrintable(lead.id));
        QVERIFY(!reveal.namesAllowed());
        QVERIFY(reveal.busy());
        QCOMPARE(cardStates(reveal), QStringList(5, u"writing"_s));
    }

    void agentRuns_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<ScreenRun::Status>("status");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("pending");
        QTest::newRow("approve") << u"26-agent-approve"_s << ScreenRun::Status::waiting << 5 << true;
        QTest::newRow("done") << u"27-agent-done"_s << ScreenRun::Status::done << 6 << false;
    }

    void agentRuns()
    {
        QFETCH(QString, picture);
        QFETCH(ScreenRun::Status, status);
        QFETCH(int, steps);
        QFETCH(bool, pending);
        const Snapshots::View view = viewOf(picture);
        const ScreenAgentModel &agent = *view.model->agent();
        QVERIFY(agent.trusted());
        QVERIFY(agent.run().has_value());
        const ScreenRun &run = *agent.run();
        QCOMPARE(run.status, status);
        QCOMPARE(run.goal, agent.goal());
        QCOMPARE(run.steps.size(), steps);
        for (int i = 0; i < steps; ++i) {
            QCOMPARE(run.steps.at(i).id, i);
            QVERIFY(run.steps.at(i).ok);
        }
        QCOMPARE(run.steps.last().say, pending ? u"Writing the thank you"_s : u"Sending"_s);
        QCOMPARE(run.pending.has_value(), pending);
        QCOMPARE(run.summary.isEmpty(), pending);
        QCOMPARE(run.apps.size(), 2);
        QCOMPARE(run.current, 1);
    }

    void settings()
    {
        const Snapshots::View fresh = viewOf(u"19-settings-new"_s);
        QCOMPARE(fresh.model->setupLeft(), 5);
        const Snapshots::View done = viewOf(u"20-settings-done"_s);
        QCOMPARE(done.model->setupLeft(), 0);
        QVERIFY(done.model->relay().running);
        QVERIFY(done.model->opensAtLogin());
        const Snapshots::View problem = viewOf(u"21-settings-problem"_s);
        QCOMPARE(problem.model->relay().problem, u"Messages isn't signed in. Open Messages to fix it."_s);
        QCOMPARE(problem.model->automation(), AutomationState::denied());
        QCOMPARE(problem.model->lineHandle(), u"+1 555 201 0001"_s);
    }
};

QTEST_GUILESS_MAIN(TestSnapshots)
#include "test_snapshots.moc"
