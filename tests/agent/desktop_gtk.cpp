#include "agent/AX.h"
#include "agent/MacScreenIO.h"
#include "agent/ScreenReader.h"
#include "platform/Accessibility.h"
#include "support/Await.h"
#include "support/DesktopApp.h"

#include <QTest>

#include <algorithm>
#include <functional>

// The window reading and the actions against real GTK applications of the
// distribution, whose trees differ from a Qt application's: the widget
// gallery (gtk3-widget-factory: hidden popovers and pages, insensitive
// widgets, scroll areas, dialogs) and zenity's dialogs (a form whose labels
// are separate nodes no relation links to their fields, and a wide list).

using namespace Qt::StringLiterals;

namespace {

const QString gallery = u"gtk3-widget-factory"_s;
const QString zenity = u"zenity"_s;

// A form with card and code fields, each labelled only by the text beside it.
QStringList paymentForm()
{
    return {u"--forms"_s,          u"--title=Pay"_s,           u"--add-entry=Name"_s,
            u"--add-entry=Card number"_s, u"--add-entry=CVV"_s,        u"--add-entry=One-time code"_s,
            u"--add-password=Password"_s,  u"--add-combo=Action"_s,     u"--combo-values=Find      |Replace"_s};
}

UINodePtr waitForWindow(qint32 pid)
{
    UINodePtr window;
    desktop::pollFor([&] { return bool(window = AX::window(pid)); });
    return window;
}

// A reading of the window once `ready` holds for it.
ScreenReader::Result readWhen(qint32 pid, const std::function<bool(const ScreenReader::Result &)> &ready)
{
    ScreenReader::Result r;
    desktop::pollFor([&] {
        const UINodePtr window = AX::window(pid);
        r = window ? ScreenReader::read(window) : ScreenReader::Result{};
        return ready(r);
    });
    return r;
}

qsizetype indexOf(const ScreenReader::Result &r, const QString &role, const QString &label)
{
    for (qsizetype i = 0; i < r.elements.size(); ++i) {
        if (r.elements[i].role == role && r.elements[i].label == label)
            return i;
    }
    return -1;
}

bool has(const ScreenReader::Result &r, const QString &role, const QString &label)
{
    return indexOf(r, role, label) >= 0;
}

qsizetype count(const ScreenReader::Result &r, const QString &role, const QString &label)
{
    qsizetype n = 0;
    for (const ScreenElement &e : r.elements)
        n += e.role == role && e.label == label;
    return n;
}

// The first node under `node`, depth first, that `match` accepts.
UINodePtr find(const UINodePtr &node, const std::function<bool(const UINode &)> &match)
{
    if (!node)
        return nullptr;
    if (match(*node))
        return node;
    for (const UINodePtr &child : node->children()) {
        if (UINodePtr found = find(child, match))
            return found;
    }
    return nullptr;
}

bool isRole(const UINode &node, const char *role)
{
    return node.role() == QLatin1String(role);
}

// An io that talks to no service: these tests use only its window side.
std::unique_ptr<MacScreenIO> localIO()
{
    return std::make_unique<MacScreenIO>(
        [](QString, QByteArray) -> QCoro::Task<std::pair<int, QByteArray>> { co_return {0, {}}; },
        [](const ScreenRun &) {});
}

ScreenAction act(const QString &kind)
{
    ScreenAction a;
    a.kind = kind;
    return a;
}

} // namespace

class TestDesktopGtk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!desktop::enter())
            QSKIP("no private desktop: run through scripts/test.sh");
        // GTK serves its tree only while the accessibility bus is switched on.
        QVERIFY(AX::trusted(true));
    }

    // A form's labels are nodes of their own beside the fields; the card and
    // code fields are known by them, so their values never leave the machine
    // and the loop refuses to type into them.
    void formFieldsAreKnownByTheirLabels()
    {
        desktop::App form(zenity, paymentForm());
        QVERIFY(waitForWindow(form.pid()));
        const QStringList labels{u"Name"_s, u"Card number"_s, u"CVV"_s, u"One-time code"_s};
        const QStringList typed{u"Ada"_s, u"4111111111111111"_s, u"737"_s, u"998877"_s};
        ScreenReader::Result r = readWhen(form.pid(), [&](const auto &r) {
            return std::all_of(labels.begin(), labels.end(), [&](const QString &l) { return has(r, u"AXTextField"_s, l); });
        });
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const qsizetype field = indexOf(r, u"AXTextField"_s, labels[i]);
            QVERIFY2(field >= 0, qPrintable(labels[i]));
            QCOMPARE(AXActor::type(r.refs[field], typed[i], false, form.pid()), AXActor::Typed::typed);
        }

        r = readWhen(form.pid(), [](const auto &r) {
            const qsizetype name = indexOf(r, u"AXTextField"_s, u"Name"_s);
            return name >= 0 && r.elements[name].value == u"Ada"_s;
        });
        QCOMPARE(r.elements[indexOf(r, u"AXTextField"_s, u"Name"_s)].value, u"Ada"_s);
        for (const QString &label : {u"Card number"_s, u"CVV"_s, u"One-time code"_s}) {
            const qsizetype i = indexOf(r, u"AXTextField"_s, label);
            QVERIFY2(i >= 0, qPrintable(label));
            QCOMPARE(r.elements[i].value, std::nullopt);
            QVERIFY(ScreenReader::sensitiveField(r.infos[i]));
        }
        const qsizetype password = indexOf(r, u"AXTextField"_s, u"Password"_s);
        QVERIFY(password >= 0);
        QVERIFY(r.infos[password].secure);
        QVERIFY(!ScreenReader::sensitiveField(r.infos[indexOf(r, u"AXTextField"_s, u"Name"_s)]));
        const QString sent = r.text + u' ' + [&] {
            QStringList values;
            for (const ScreenElement &e : r.elements)
                values << e.value.value_or(QString());
            return values.join(u' ');
        }();
        for (const QString &secret : typed.mid(1))
            QVERIFY2(!sent.contains(secret), qPrintable(secret));
    }

    // An entry named with padding is picked by the name the service was shown.
    void paddedEntryNamesCanBePicked()
    {
        desktop::App form(zenity, paymentForm());
        QVERIFY(waitForWindow(form.pid()));
        const ScreenReader::Result r =
            readWhen(form.pid(), [](const auto &r) { return has(r, u"AXPopUpButton"_s, u"Action"_s); });
        const qsizetype combo = indexOf(r, u"AXPopUpButton"_s, u"Action"_s);
        QVERIFY(combo >= 0);
        QVERIFY(await(AXActor::select(r.refs[combo], u"find"_s)));

        // The form answers with what it holds: the padded entry was chosen.
        const qsizetype ok = indexOf(r, u"AXButton"_s, u"OK"_s);
        QVERIFY(ok >= 0);
        QVERIFY(r.refs[ok]->press());
        QVERIFY(desktop::pollFor([&] { return !form.lines().isEmpty(); }));
        QVERIFY2(form.lines().first().endsWith(u"|Find      "_s), qPrintable(form.lines().first()));
    }

    // Hidden popovers, the pages of a stack not shown, an info bar that is
    // not up and rows scrolled out of view are in the tree; none is read.
    void onlyWhatShowsIsRead()
    {
        desktop::App app(gallery, {});
        const UINodePtr window = waitForWindow(app.pid());
        QVERIFY(window);
        ScreenReader::Result r = readWhen(app.pid(), [](const auto &r) { return has(r, u"AXRadioButton"_s, u"Page 3"_s); });
        for (const QString &hidden : {u"About Widget Factory"_s, u"Inspector"_s, u"Get Busy"_s, u"Credit Card"_s,
                                      u"Volume Up"_s, u"Open"_s})
            QVERIFY2(!has(r, u"AXButton"_s, hidden), qPrintable(hidden));
        QVERIFY(!r.text.contains(u"No updates at this time"_s));

        const auto allOnScreen = [&](const ScreenReader::Result &reading) {
            const std::optional<QRect> frame = window->frame();
            for (qsizetype i = 0; i < reading.refs.size(); ++i) {
                // A link inside a label has no place of its own; its label has.
                if (reading.elements[i].role == u"AXLink"_s)
                    continue;
                const std::optional<QRect> box = reading.refs[i]->frame();
                if (!box || !frame || !frame->intersects(*box)) {
                    qWarning() << "not on screen:" << reading.elements[i].role << reading.elements[i].label;
                    return false;
                }
            }
            return true;
        };
        QVERIFY(allOnScreen(r));

        QVERIFY(r.refs[indexOf(r, u"AXRadioButton"_s, u"Page 3"_s)]->press());
        r = readWhen(app.pid(), [](const auto &r) { return r.text.contains(u"Data source: Wikipedia"_s); });
        QVERIFY(r.text.contains(u"Data source: Wikipedia"_s));
        QVERIFY(allOnScreen(r));
    }

    // Enabled is what the toolkit calls enabled or sensitive; a widget that
    // says neither is not listed. The gallery's first page has six check
    // boxes and six radio buttons of each kind: two enabled and sensitive,
    // one only sensitive, three neither.
    void enabledMeansEnabledOrSensitive()
    {
        desktop::App app(gallery, {});
        QVERIFY(waitForWindow(app.pid()));
        const ScreenReader::Result r =
            readWhen(app.pid(), [](const auto &r) { return has(r, u"AXCheckBox"_s, u"checkbutton"_s); });
        QCOMPARE(count(r, u"AXCheckBox"_s, u"checkbutton"_s), 3);
        QCOMPARE(count(r, u"AXRadioButton"_s, u"radiobutton"_s), 3);
    }

    // The scroll moves the area on screen that can move, and says so only
    // when it moved; where nothing moves it says the window doesn't scroll.
    void scrollsWhatCanMoveAndSaysWhenNothingDoes()
    {
        desktop::App app(gallery, {});
        const UINodePtr window = waitForWindow(app.pid());
        QVERIFY(window);
        readWhen(app.pid(), [](const auto &r) { return has(r, u"AXRadioButton"_s, u"Page 3"_s); });
        // The text view's bar on the first page: the one scroll area whose content does not fit.
        const UINodePtr bar = find(window, [](const UINode &n) {
            const UINodePtr b = isRole(n, "AXScrollArea") ? n.verticalScrollBar() : nullptr;
            return b && b->numericValue();
        })->verticalScrollBar();
        QCOMPARE(bar->numericValue(), std::optional<double>(0.0));

        const auto io = localIO();
        const AgentApp gtk{0, app.pid(), u"Widget Factory"_s};
        ScreenAction up = act(u"scroll"_s);
        up.direction = u"up"_s;
        QCOMPARE(await(io->act(gtk, act(u"scroll"_s))), (ActResult{true, u"Scrolled down."_s}));
        QVERIFY(bar->numericValue().value_or(0) > 0.25);
        QCOMPARE(await(io->act(gtk, up)), (ActResult{true, u"Scrolled up."_s}));
        QCOMPARE(bar->numericValue(), std::optional<double>(0.0));
        QCOMPARE(await(io->act(gtk, up)), (ActResult{false, u"This window doesn't scroll."_s}));

        desktop::App form(zenity, paymentForm()); // nothing in it scrolls
        QVERIFY(waitForWindow(form.pid()));
        QCOMPARE(await(io->act(AgentApp{1, form.pid(), u"zenity"_s}, act(u"scroll"_s))),
                 (ActResult{false, u"This window doesn't scroll."_s}));
    }

    // GTK puts a scroll area's horizontal bar before its vertical one, both
    // among the area's children: the vertical one is the one moved.
    void scrollsTheVerticalBarBesideAHorizontalOne()
    {
        QStringList args{u"--list"_s, u"--width=300"_s, u"--height=300"_s, u"--column=A"_s, u"--column=B"_s};
        for (int i = 1; i <= 30; ++i)
            args << QString::number(i) << u"a long value that does not fit the width "_s.repeated(8);
        desktop::App list(zenity, args);
        const UINodePtr window = waitForWindow(list.pid());
        QVERIFY(window);
        UINodePtr area;
        QVERIFY(desktop::pollFor([&] { return bool(area = find(window, [](const UINode &n) { return isRole(n, "AXScrollArea"); })); }));
        QList<UINodePtr> bars;
        for (const UINodePtr &child : area->children()) {
            if (isRole(*child, "AXScrollBar"))
                bars.append(child);
        }
        QCOMPARE(bars.size(), 2);
        const UINodePtr horizontal = bars[0]->frame()->width() > bars[0]->frame()->height() ? bars[0] : bars[1];
        const UINodePtr vertical = horizontal == bars[0] ? bars[1] : bars[0];
        QVERIFY(horizontal == bars[0]); // GTK's order

        QVERIFY(AXActor::scroll(window, true));
        QVERIFY(vertical->numericValue().value_or(0) > 0.25);
        QCOMPARE(horizontal->numericValue(), std::optional<double>(0.0));
    }

    // Keys go to whatever window is active, so they are posted to a process
    // only while its own window is; a typing whose Return was refused fails.
    // The application behind is the Qt test application, whose fields take
    // the focus without bringing their window forward (GTK's do).
    void keysGoOnlyToTheActiveWindow()
    {
        desktop::App behind;
        QVERIFY(waitForWindow(behind.pid()));
        desktop::App form(zenity, paymentForm());
        QVERIFY(waitForWindow(form.pid()));
        Accessibility &ax = Accessibility::standard();
        QVERIFY(desktop::pollFor([&] {
            return ax.application(form.pid())->focusedWindow() && !ax.application(behind.pid())->focusedWindow();
        }));

        QVERIFY(!ax.postKey(behind.pid(), VirtualKey::returnKey));

        // Through the io, as a step: the text is taken, the Return key is not.
        const auto io = localIO();
        const AgentApp qt{0, behind.pid(), u"AX Test App"_s};
        const ScreenPage page = *await(io->snapshot(qt));
        ScreenAction type = act(u"type"_s);
        for (const ScreenElement &e : page.elements) {
            if (e.label == u"Name"_s)
                type.ref = e.ref;
        }
        type.text = u"hello"_s;
        type.submit = true;
        QCOMPARE(await(io->act(qt, type)),
                 (ActResult{false, u"Typed into \"Name\", but AX Test App didn't take the Return key."_s}));
        QVERIFY(behind.waitFor(u"name=hello"_s));
        QVERIFY(!behind.lines().join(u'\n').contains(u"return"_s));

        // The active window takes it: Return on the form's focused OK button answers the form.
        const ScreenReader::Result r = readWhen(form.pid(), [](const auto &r) { return has(r, u"AXButton"_s, u"OK"_s); });
        QVERIFY(r.refs[indexOf(r, u"AXButton"_s, u"OK"_s)]->setFocused(true));
        QVERIFY(ax.postKey(form.pid(), VirtualKey::returnKey));
        QVERIFY(desktop::pollFor([&] { return !form.lines().isEmpty(); }));
    }

    // Of an application's windows, the active one is read: a dialog the
    // gallery opened, not its main window, which comes first.
    void theActiveWindowIsRead()
    {
        desktop::App app(gallery, {});
        QVERIFY(waitForWindow(app.pid()));
        ScreenReader::Result r = readWhen(app.pid(), [](const auto &r) { return has(r, u"AXRadioButton"_s, u"Page 2"_s); });
        QVERIFY(r.refs[indexOf(r, u"AXRadioButton"_s, u"Page 2"_s)]->press());
        r = readWhen(app.pid(), [](const auto &r) { return has(r, u"AXButton"_s, u"Inform"_s); });
        QVERIFY(r.refs[indexOf(r, u"AXButton"_s, u"Inform"_s)]->press());

        const UINodePtr application = Accessibility::standard().application(app.pid());
        QVERIFY(desktop::pollFor([&] { return application->windows().size() == 2 && AX::window(app.pid())->title() == u"Information"_s; }));
        QCOMPARE(application->windows().first()->title(), QString()); // the main window, first and not active
        QCOMPARE(AX::window(app.pid())->title(), u"Information"_s);
    }

    // An application's windows are its own: another application's dialog
    // on the same desktop is not among them.
    void windowsAreTheApplicationsOwn()
    {
        desktop::App app(gallery, {});
        desktop::App form(zenity, paymentForm());
        QVERIFY(waitForWindow(app.pid()));
        QVERIFY(waitForWindow(form.pid()));
        Accessibility &ax = Accessibility::standard();
        for (const qint32 pid : {app.pid(), form.pid()}) {
            const QList<UINodePtr> windows = ax.application(pid)->windows();
            QCOMPARE(windows.size(), 1);
            QCOMPARE(windows.first()->pid(), std::optional<qint32>(pid));
        }
        QCOMPARE(ax.application(form.pid())->windows().first()->title(), u"Pay"_s);
    }
};

QTEST_GUILESS_MAIN(TestDesktopGtk)
#include "desktop_gtk.moc"
