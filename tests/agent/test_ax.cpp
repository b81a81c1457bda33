#include "agent/AX.h"
#include "base/Clock.h"
#include "platform/Workspace.h"
#include "support/Await.h"
#include "support/MemoryAccessibility.h"
#include "support/MemoryNode.h"
#include "support/PlatformFakes.h"

#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(AXActor::Typed)

namespace {

std::shared_ptr<MemoryNode> node(const QString &role, const QString &title = QString())
{
    return MemoryNode::make(role, title);
}

// A pop-up button whose press opens a menu holding these titles.
std::shared_ptr<MemoryNode> popUp(const QStringList &titles)
{
    auto button = node("AXPopUpButton", "Actions");
    button->attrs.pid = 42;
    button->onPress = [titles](MemoryNode &self) {
        if (!self.childNodes.isEmpty())
            return;
        auto menu = self.add(node("AXMenu"));
        for (const QString &t : titles)
            menu->add(node("AXMenuItem", t));
    };
    return button;
}

std::shared_ptr<MemoryNode> item(const UINodePtr &button, int i)
{
    return std::static_pointer_cast<MemoryNode>(button->children().first()->children().at(i));
}

} // namespace

class TestAX : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        m_ax = MemoryAccessibility();
        Accessibility::setStandard(&m_ax);
        m_clock.clearSleeps();
        Clock::setStandard(&m_clock);
    }
    void cleanup()
    {
        Accessibility::setStandard(nullptr);
        Clock::setStandard(nullptr);
        Workspace::setStandard(nullptr);
    }

    void window_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("main");
        QTest::addColumn<int>("windows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("focused first") << true << true << 2 << "focused";
        QTest::newRow("then main") << false << true << 2 << "main";
        QTest::newRow("then the first window") << false << false << 2 << "w0";
        QTest::newRow("none") << false << false << 0 << "";
    }
    void window()
    {
        QFETCH(bool, focused);
        QFETCH(bool, main);
        QFETCH(int, windows);
        QFETCH(QString, expected);
        auto app = node("AXApplication");
        if (focused)
            app->focusedWindowNode = node("AXWindow", "focused");
        if (main)
            app->mainWindowNode = node("AXWindow", "main");
        for (int i = 0; i < windows; ++i)
            app->windowNodes.append(node("AXWindow", QString("w%1").arg(i)));
        m_ax.apps.insert(7, app);
        const UINodePtr found = AX::window(7);
        QCOMPARE(found ? found->title() : QString(), expected);
        QVERIFY(!AX::window(8)); // no such application
    }

    void string_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QVariant(QString(" as is ")) << " as is ";
        QTest::newRow("integer") << QVariant(42) << "42";
        QTest::newRow("fraction") << QVariant(0.25) << "0.25";
        QTest::newRow("whole double") << QVariant(1.0) << "1";
        QTest::newRow("yes") << QVariant(true) << "1";
        QTest::newRow("address") << QVariant(QUrl("https://crm.example.com/a b?q=1"))
                                 << "https://crm.example.com/a%20b?q=1";
        QTest::newRow("nothing") << QVariant() << "";
        QTest::newRow("another kind") << QVariant(QStringList{"a"}) << "";
    }
    void string()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(AX::string(value), expected);
    }

    void openSettingsSaysThereIsNoPane()
    {
        RecordingWorkspace workspace;
        workspace.paneAnswer = QString("This system has no settings pane for that.");
        Workspace::setStandard(&workspace);
        QCOMPARE(AX::openSettings(), workspace.paneAnswer);
        QCOMPARE(workspace.panes,
                 std::vector<QString>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
    }

    void trustAsksWithThePrompt()
    {
        m_ax.trust = false;
        QVERIFY(!AX::trusted());
        QVERIFY(!m_ax.prompted);
        AX::trusted(true);
        QVERIFY(m_ax.prompted);
    }

    void type_data()
    {
        QTest::addColumn<bool>("accepts");
        QTest::addColumn<bool>("submit");
        QTest::addColumn<bool>("keysAccepted");
        QTest::addColumn<AXActor::Typed>("typed");
        QTest::addColumn<bool>("returnPosted");
        QTest::newRow("typed and submitted") << true << true << true << AXActor::Typed::typed << true;
        QTest::newRow("typed only") << true << false << true << AXActor::Typed::typed << false;
        QTest::newRow("refused: no Return") << false << true << true << AXActor::Typed::refused << false;
        QTest::newRow("typed, Return refused") << true << true << false << AXActor::Typed::keyRefused << false;
    }
    void type()
    {
        QFETCH(bool, accepts);
        QFETCH(bool, submit);
        QFETCH(bool, keysAccepted);
        QFETCH(AXActor::Typed, typed);
        QFETCH(bool, returnPosted);
        auto field = node("AXTextField", "Name");
        field->accepts = accepts;
        m_ax.acceptsKeys = keysAccepted;
        QCOMPARE(AXActor::type(field, "Ada", submit, 9), typed);
        QCOMPARE(field->value(), accepts ? QString("Ada") : QString());
        QCOMPARE(m_ax.keys.size(), returnPosted ? 1u : 0u);
        if (returnPosted)
            QCOMPARE(m_ax.keys.front(), std::make_pair(9, VirtualKey::returnKey));
    }

    void selectSetsAComboBox()
    {
        auto combo = node("AXComboBox", "Fruit");
        QVERIFY(await(AXActor::select(combo, "Cherry")));
        QCOMPARE(combo->value(), QString("Cherry"));
        QCOMPARE(combo->presses, 0);
        QVERIFY(m_clock.sleeps().empty());
    }

    void selectPressesTheLastMatchIgnoringCase()
    {
        auto button = popUp({"Copy", "archive", "Paste", "ARCHIVE"});
        QVERIFY(await(AXActor::select(button, "Archive")));
        QCOMPARE(button->presses, 1);
        QCOMPARE(item(button, 3)->presses, 1);
        QCOMPARE(item(button, 1)->presses, 0);
        QCOMPARE(m_clock.sleeps(), std::vector<std::chrono::milliseconds>{300ms});
        QVERIFY(m_ax.keys.empty());
    }

    void selectComparesNamesAsSent_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("value");
        QTest::newRow("padded entry") << "Find      " << "Find";
        QTest::newRow("padded value") << "Find" << " Find ";
        QTest::newRow("inner run of spaces") << "Save  as\u2026" << "save as\u2026";
        QTest::newRow("newline inside") << "Go\nto line" << "go to line";
    }
    void selectComparesNamesAsSent()
    {
        QFETCH(QString, entry);
        QFETCH(QString, value);
        auto button = popUp({"Copy", entry});
        QVERIFY(await(AXActor::select(button, value)));
        QCOMPARE(item(button, 1)->presses, 1);
    }

    void selectClosesTheMenuWhenTheEntryRefuses()
    {
        auto button = popUp({"Copy", "Archive"});
        button->onPress(*button); // open it now, so that the entry can be made to refuse
        item(button, 1)->accepts = false;
        QVERIFY(!await(AXActor::select(button, "Archive")));
        QCOMPARE(m_ax.keys, (std::vector<std::pair<qint32, int>>{{42, VirtualKey::escape}}));
    }

    void selectOfAMissingEntryClosesTheMenu()
    {
        auto button = popUp({"Copy", "Paste"});
        QVERIFY(!await(AXActor::select(button, "Archive")));
        QCOMPARE(m_ax.keys, (std::vector<std::pair<qint32, int>>{{42, VirtualKey::escape}}));
        QCOMPARE(item(button, 0)->presses + item(button, 1)->presses, 0);

        auto refusing = popUp({"Archive"});
        refusing->accepts = false;
        QVERIFY(!await(AXActor::select(refusing, "Archive")));
        QCOMPARE(m_clock.sleeps().size(), 1u); // the refused press waited for nothing
    }

    void selectLooksAtFourHundredNodes_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("found");
        // The menu is the first node taken, then its entries from the last.
        QTest::newRow("target is the 400th node") << 398 << true;
        QTest::newRow("target is the 401st node") << 399 << false;
    }
    void selectLooksAtFourHundredNodes()
    {
        QFETCH(int, before);
        QFETCH(bool, found);
        QStringList titles{"Target"};
        for (int i = 0; i < before; ++i)
            titles.append(QString("Other %1").arg(i));
        QCOMPARE(await(AXActor::select(popUp(titles), "target")), found);
    }

    void scroll_data()
    {
        QTest::addColumn<QVariant>("position");
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("scrolled");
        QTest::addColumn<double>("expected");
        QTest::newRow("down a step") << QVariant(0.5) << true << true << 0.8;
        QTest::newRow("up a step") << QVariant(0.5) << false << true << 0.2;
        QTest::newRow("held at the bottom") << QVariant(0.9) << true << true << 1.0;
        QTest::newRow("held at the top") << QVariant(0.1) << false << true << 0.0;
        // Nothing moves: not done.
        QTest::newRow("already at the top") << QVariant(0.0) << false << false << 0.0;
        QTest::newRow("already at the bottom") << QVariant(1.0) << true << false << 1.0;
    }
    void scroll()
    {
        QFETCH(QVariant, position);
        QFETCH(bool, down);
        QFETCH(bool, scrolled);
        QFETCH(double, expected);
        auto window = node("AXWindow");
        auto area = window->add(node("AXGroup"))->add(node("AXScrollArea"));
        auto bar = std::make_shared<MemoryNode>();
        bar->attrs.number = position.toDouble();
        area->scrollBar = bar;
        QCOMPARE(AXActor::scroll(window, down), scrolled);
        QVERIFY(bar->numericValue());
        QVERIFY(qAbs(*bar->numericValue() - expected) < 1e-9);
    }

    void scrollSkipsAreasThatCannotMove()
    {
        // Searched from the end: the last area's bar has no position (its
        // content fits), so the first area's bar is the one that moves.
        auto window = node("AXWindow");
        auto first = window->add(node("AXScrollArea"));
        first->scrollBar = std::make_shared<MemoryNode>();
        auto moving = std::static_pointer_cast<MemoryNode>(first->scrollBar);
        moving->attrs.number = 0.0;
        auto last = window->add(node("AXScrollArea"));
        auto fits = std::make_shared<MemoryNode>();
        last->scrollBar = fits;
        QVERIFY(AXActor::scroll(window, true));
        QCOMPARE(moving->numericValue(), std::optional<double>(0.3));
        QCOMPARE(fits->numericValue(), std::nullopt);
    }

    void scrollFailures()
    {
        auto plain = node("AXWindow");
        plain->add(node("AXScrollArea")); // no scroll bar
        QVERIFY(!AXActor::scroll(plain, true));

        auto refusing = node("AXWindow");
        auto bar = std::make_shared<MemoryNode>();
        bar->attrs.number = 0.5;
        bar->accepts = false;
        refusing->add(node("AXScrollArea"))->scrollBar = bar;
        QVERIFY(!AXActor::scroll(refusing, true));

        // The bar says yes and stays where it was.
        auto stuck = node("AXWindow");
        auto stuckBar = std::make_shared<MemoryNode>();
        stuckBar->attrs.number = 0.5;
        stuckBar->keepsValue = true;
        stuck->add(node("AXScrollArea"))->scrollBar = stuckBar;
        QVERIFY(!AXActor::scroll(stuck, true));

        // The scroll area is the 2001st node looked at.
        auto deep = node("AXWindow");
        auto area = deep->add(node("AXScrollArea"));
        auto deepBar = std::make_shared<MemoryNode>();
        deepBar->attrs.number = 0.0;
        area->scrollBar = deepBar;
        for (int i = 0; i < 1999; ++i)
            deep->add(node("AXGroup"));
        QVERIFY(!AXActor::scroll(deep, true));
        deep->childNodes.removeLast();
        QVERIFY(AXActor::scroll(deep, true));
    }

private:
    MemoryAccessibility m_ax;
    VirtualClock m_clock;
};

QTEST_GUILESS_MAIN(TestAX)
#include "test_ax.moc"
