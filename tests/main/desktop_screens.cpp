// The screens as a screen reader drives them over the accessibility bus: a
// switch's Toggle and Press, a button's Press, and the roles and states the
// controls report. Each screen is a picture of the snapshot demo, shown live
// by the screens host, which prints the changes of its model.

#include "support/DesktopApp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atspi/atspi.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Node = std::shared_ptr<AtspiAccessible>;

Node own(AtspiAccessible *a)
{
    return Node(a, [](AtspiAccessible *p) {
        if (p)
            g_object_unref(p);
    });
}

QString text(gchar *s)
{
    const QString t = QString::fromUtf8(s);
    g_free(s);
    return t;
}

QString nameOf(const Node &n)
{
    atspi_accessible_clear_cache(n.get());
    return text(atspi_accessible_get_name(n.get(), nullptr));
}

QString descriptionOf(const Node &n)
{
    return text(atspi_accessible_get_description(n.get(), nullptr));
}

AtspiRole roleOf(const Node &n)
{
    return atspi_accessible_get_role(n.get(), nullptr);
}

bool has(const Node &n, AtspiStateType state)
{
    atspi_accessible_clear_cache(n.get());
    AtspiStateSet *set = atspi_accessible_get_state_set(n.get());
    const bool found = set && atspi_state_set_contains(set, state);
    if (set)
        g_object_unref(set);
    return found;
}

QList<Node> childrenOf(const Node &n)
{
    QList<Node> list;
    const int count = atspi_accessible_get_child_count(n.get(), nullptr);
    for (int i = 0; i < count; ++i)
        if (Node child = own(atspi_accessible_get_child_at_index(n.get(), i, nullptr)))
            list << child;
    return list;
}

Node application(qint64 pid)
{
    const Node desktop = own(atspi_get_desktop(0));
    for (const Node &app : childrenOf(desktop))
        if (atspi_accessible_get_process_id(app.get(), nullptr) == pid)
            return app;
    return nullptr;
}

// Every node under `n`, in the tree's order, that `match` accepts.
QList<Node> findAll(const Node &n, const std::function<bool(const Node &)> &match, int depth = 0)
{
    QList<Node> found;
    if (!n || depth > 60)
        return found;
    if (match(n))
        found << n;
    for (const Node &child : childrenOf(n))
        found << findAll(child, match, depth + 1);
    return found;
}

// The first node on screen that `match` accepts.
Node find(const Node &n, const std::function<bool(const Node &)> &match)
{
    for (const Node &node : findAll(n, match))
        if (has(node, ATSPI_STATE_SHOWING))
            return node;
    return nullptr;
}

auto named(AtspiRole role, const QString &name)
{
    return [role, name](const Node &n) { return roleOf(n) == role && nameOf(n) == name; };
}

QRect extentsOf(const Node &n)
{
    AtspiComponent *component = atspi_accessible_get_component_iface(n.get());
    if (!component)
        return {};
    AtspiRect *r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, nullptr);
    const QRect rect = r ? QRect(r->x, r->y, r->width, r->height) : QRect();
    g_free(r);
    g_object_unref(component);
    return rect;
}

QStringList actionsOf(const Node &n)
{
    QStringList names;
    AtspiAction *action = atspi_accessible_get_action_iface(n.get());
    if (!action)
        return names;
    const int count = atspi_action_get_n_actions(action, nullptr);
    for (int i = 0; i < count; ++i)
        names << text(atspi_action_get_action_name(action, i, nullptr));
    g_object_unref(action);
    return names;
}

bool act(const Node &n, const QString &name)
{
    const int index = int(actionsOf(n).indexOf(name));
    AtspiAction *action = atspi_accessible_get_action_iface(n.get());
    if (!action || index < 0)
        return false;
    const bool done = atspi_action_do_action(action, index, nullptr);
    g_object_unref(action);
    return done;
}

// The words a text reads through its text interface.
QString wordsOf(const Node &n)
{
    AtspiText *words = atspi_accessible_get_text_iface(n.get());
    if (!words)
        return {};
    const QString all = text(atspi_text_get_text(words, 0, -1, nullptr));
    g_object_unref(words);
    return all;
}

// A text on screen that a screen reader reads as `words`: named by them,
// reading them through its text interface, and never focused.
auto reads(const QString &words)
{
    return [words](const Node &n) {
        const AtspiRole role = roleOf(n);
        return (role == ATSPI_ROLE_STATIC || role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_TEXT) &&
               nameOf(n).startsWith(words) && wordsOf(n).startsWith(words);
    };
}

// Every node under `n` that reports the focus.
QList<Node> focusedUnder(const Node &n)
{
    return findAll(n, [](const Node &node) { return has(node, ATSPI_STATE_FOCUSED); });
}

QString describe(const QList<Node> &nodes)
{
    QStringList named;
    for (const Node &n : nodes)
        named << text(atspi_accessible_get_role_name(n.get(), nullptr)) + u" \""_s + nameOf(n) + u'"';
    return named.join(u", "_s);
}

// The strings that text-changed events carried, as a screen reader hears them.
struct TextEvents
{
    TextEvents()
        : listener(atspi_event_listener_new(
              [](AtspiEvent *event, void *self) {
                  if (G_VALUE_HOLDS_STRING(&event->any_data))
                      static_cast<TextEvents *>(self)->heard << QString::fromUtf8(g_value_get_string(&event->any_data));
                  g_boxed_free(ATSPI_TYPE_EVENT, event);
              },
              this, nullptr))
    {
        atspi_event_listener_register(listener, "object:text-changed", nullptr);
        atspi_event_listener_register(listener, "object:property-change:accessible-value", nullptr);
    }
    ~TextEvents()
    {
        atspi_event_listener_deregister(listener, "object:text-changed", nullptr);
        atspi_event_listener_deregister(listener, "object:property-change:accessible-value", nullptr);
        g_object_unref(listener);
    }
    AtspiEventListener *listener;
    QStringList heard;
};

// The one screens host of the whole test: starting one takes seconds on a
// busy machine, showing another picture in it a fraction of that.
desktop::App *host = nullptr;

// The picture last shown for a test that only reads it; empty once a test
// may have changed what shows.
QString readOnlyPicture;

enum class Use { changes, reads };

// The picture, shown live in a new window of the host, with a fresh model;
// what the host printed before it is forgotten. A test that only reads the
// picture takes it as the last one left it, when that one only read it too.
struct Screen
{
    explicit Screen(const QString &picture, Use use = Use::changes)
        : app(*host)
    {
        if (use == Use::reads && readOnlyPicture == picture) {
            shown = true;
            return;
        }
        app.send(picture);
        shown = app.waitFor(u"shown "_s + picture);
        app.forgetLines();
        readOnlyPicture = use == Use::reads && shown ? picture : QString();
    }
    // The picture in a host of its own, started with `options` (a page for
    // the web engine, which the shared host does not load).
    Screen(const QString &picture, const QStringList &options)
        : own(std::make_unique<desktop::App>(QStringLiteral(ZIB_SCREENS_HOST), QStringList{picture} + options))
        , app(*own)
    {
        shown = app.waitFor(u"shown "_s + picture);
    }
    // The window on screen; none when the picture did not show.
    Node window()
    {
        Node found;
        if (!shown)
            return found;
        desktop::pollFor([&] {
            const Node a = application(app.pid());
            if (!a)
                return false;
            atspi_accessible_clear_cache(a.get()); // the last picture's window is gone
            const QList<Node> windows = childrenOf(a);
            return bool(found = windows.isEmpty() ? nullptr : windows.last());
        });
        return found;
    }
    std::unique_ptr<desktop::App> own;
    desktop::App &app;
    bool shown = false;
};

} // namespace

class TestDesktopScreens : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    std::unique_ptr<desktop::App> m_host;

private Q_SLOTS:
    void initTestCase()
    {
        if (!desktop::enter())
            QSKIP("no private desktop: run through scripts/test.sh");
        atspi_init();
        QVERIFY(m_home.isValid());
        desktop::useHome(m_home.path());
        m_host = std::make_unique<desktop::App>(QStringLiteral(ZIB_SCREENS_HOST), QStringList());
        host = m_host.get();
    }

    void cleanupTestCase()
    {
        host = nullptr;
        m_host.reset();
    }

    // Toggle and Press on a switch do what a click does: the owner's action
    // runs, and the switch reads back what the model holds.
    void switchesDoWhatAClickDoes_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("action");
        QTest::newRow("Open at login, Toggle") << u"19-settings-new"_s << u"Open at login"_s << u"Toggle"_s;
        QTest::newRow("Send from this Mac, Press") << u"19-settings-new"_s << u"Send from this Mac"_s << u"Press"_s;
        QTest::newRow("Include, Toggle") << u"12-bring-back-small"_s << u"Teodor Vask"_s << u"Toggle"_s;
        QTest::newRow("Include, Press") << u"12-bring-back-small"_s << u"Teodor Vask"_s << u"Press"_s;
    }
    void switchesDoWhatAClickDoes()
    {
        QFETCH(QString, picture);
        QFETCH(QString, name);
        QFETCH(QString, action);
        Screen screen(picture);
        const Node window = screen.window();
        QVERIFY(window);
        // The include switch is named after its contact, however the name is set off.
        const Node toggle = find(window, [&](const Node &n) {
            const AtspiRole role = roleOf(n);
            return (role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_PUSH_BUTTON) && nameOf(n).contains(name);
        });
        QVERIFY2(toggle, "no switch named with " + name.toUtf8());
        const bool wasOn = has(toggle, ATSPI_STATE_CHECKED);
        QVERIFY(act(toggle, action));

        if (name == u"Open at login") {
            QVERIFY(screen.app.waitFor(u"opensAtLogin true"_s));
            const QDir autostart(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart"_s);
            QCOMPARE(autostart.entryList({u"*.desktop"_s}).size(), 1);
            QVERIFY(desktop::pollFor([&] { return has(toggle, ATSPI_STATE_CHECKED); }));
            QVERIFY(act(toggle, action));
            QVERIFY(screen.app.waitFor(u"opensAtLogin false"_s));
            QVERIFY(autostart.entryList({u"*.desktop"_s}).isEmpty());
        } else if (name == u"Send from this Mac") {
            // The connect sheet, and the switch still off: it follows the stored line.
            QVERIFY(screen.app.waitFor(u"connecting true"_s));
            QVERIFY(desktop::pollFor([&] { return bool(find(window, named(ATSPI_ROLE_DIALOG, u"Send from your number"_s))); }));
            QVERIFY(!has(toggle, ATSPI_STATE_CHECKED));
        } else {
            QVERIFY(wasOn);
            // Left out of the send: the send button counts one fewer.
            QVERIFY(desktop::pollFor([&] { return bool(find(window, named(ATSPI_ROLE_PUSH_BUTTON, u"Send these 4"_s))); }));
            QVERIFY(!has(toggle, ATSPI_STATE_CHECKED));
            QVERIFY(act(toggle, action));
            QVERIFY(desktop::pollFor([&] { return bool(find(window, named(ATSPI_ROLE_PUSH_BUTTON, u"Send these 5"_s))); }));
            QVERIFY(has(toggle, ATSPI_STATE_CHECKED));
        }
        QCOMPARE(roleOf(toggle), ATSPI_ROLE_CHECK_BOX);
    }

    // Press on a button does what a click does; navigation entries are page
    // tabs that say what they show; the account menu is named and its items
    // can be pressed.
    void buttonsPressAndSayWhatTheyAre()
    {
        Screen screen(u"24-update-available"_s);
        const Node window = screen.window();
        QVERIFY(window);
        const Node bringBack = find(window, named(ATSPI_ROLE_PAGE_TAB, u"Bring back"_s));
        QVERIFY(bringBack);
        QVERIFY(has(bringBack, ATSPI_STATE_SELECTED));
        QCOMPARE(descriptionOf(bringBack), u"99+"_s);
        const Node settings = find(window, named(ATSPI_ROLE_PAGE_TAB, u"Settings"_s));
        QVERIFY(settings);
        QCOMPARE(descriptionOf(settings), u"Setup unfinished"_s);

        // A text reads as its words, and takes no focus.
        const Node count = find(window, [](const Node &n) {
            return roleOf(n) != ATSPI_ROLE_FRAME && nameOf(n) == u"Zib";
        });
        QVERIFY(count);
        AtspiText *words = atspi_accessible_get_text_iface(count.get());
        QVERIFY(words);
        QCOMPARE(text(atspi_text_get_text(words, 0, -1, nullptr)), u"Zib"_s);
        g_object_unref(words);
        QVERIFY(!has(count, ATSPI_STATE_FOCUSABLE));
        QVERIFY(!actionsOf(count).contains(u"SetFocus"_s));

        // Scroll bars, and the controls of the pages out of sight, take no focus.
        const QList<Node> bars = findAll(window, [](const Node &n) { return roleOf(n) == ATSPI_ROLE_SCROLL_BAR; });
        QVERIFY(!bars.isEmpty());
        for (const Node &bar : bars) {
            QVERIFY(!has(bar, ATSPI_STATE_FOCUSABLE));
            QVERIFY(nameOf(bar).endsWith(u"scroll bar"_s));
            // The pages never scroll sideways: no such bar is drawn, nor said to show.
            if (nameOf(bar).startsWith(u"Horizontal"_s))
                QVERIFY(!has(bar, ATSPI_STATE_SHOWING));
        }
        const QList<Node> doIt = findAll(window, named(ATSPI_ROLE_PUSH_BUTTON, u"Do it"_s));
        QCOMPARE(doIt.size(), 1);
        QVERIFY(!has(doIt.first(), ATSPI_STATE_SHOWING));
        QVERIFY(!has(doIt.first(), ATSPI_STATE_FOCUSABLE));

        const Node agent = find(window, named(ATSPI_ROLE_PAGE_TAB, u"Zib Agent"_s));
        QVERIFY(agent);
        QVERIFY(act(agent, u"Press"_s));
        QVERIFY(desktop::pollFor([&] { return has(agent, ATSPI_STATE_SELECTED); }));
        QVERIFY(!has(bringBack, ATSPI_STATE_SELECTED));
        // The keyboard goes with the press, as with a click: Return stays on the new page.
        QVERIFY(desktop::pollFor([&] { return has(agent, ATSPI_STATE_FOCUSED); }));
        QVERIFY(!has(bringBack, ATSPI_STATE_FOCUSED));

        const Node account = find(window, named(ATSPI_ROLE_PUSH_BUTTON, u"Account"_s));
        QVERIFY(account);
        QVERIFY(act(account, u"Press"_s));
        const Node app = application(screen.app.pid());
        Node menu;
        QVERIFY(desktop::pollFor([&] {
            return bool(menu = find(app, [](const Node &n) {
                            return roleOf(n) == ATSPI_ROLE_POPUP_MENU || roleOf(n) == ATSPI_ROLE_MENU;
                        }));
        }));
        QCOMPARE(nameOf(menu), u"Account"_s);
        // Just above its button, wherever the pointer is.
        const QRect button = extentsOf(account);
        QRect shown;
        QVERIFY(desktop::pollFor([&] { return (shown = extentsOf(menu)).height() > 20; }));
        QVERIFY2(shown.bottom() <= button.top() + 2 && shown.bottom() >= button.top() - 10 &&
                     shown.left() <= button.right() && shown.right() >= button.left(),
                 qPrintable(u"menu at %1,%2 %3x%4, button at %5,%6"_s.arg(shown.x()).arg(shown.y()).arg(shown.width())
                                .arg(shown.height()).arg(button.x()).arg(button.y())));
        const Node update = find(menu, named(ATSPI_ROLE_MENU_ITEM, u"Check for Updates…"_s));
        QVERIFY(update);
        QVERIFY(actionsOf(update).contains(u"Press"_s));
        QVERIFY(act(update, u"Press"_s));
        QVERIFY(desktop::pollFor([&] { return !has(menu, ATSPI_STATE_SHOWING); }));
    }

    // Every text of Bring back reaches a screen reader with its words: who,
    // their last text, the reply about to go, and the bar that sends it.
    void bringBackReadsAloud_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("words");
        const QString cards = u"12-bring-back-small"_s;
        QTest::newRow("contact") << cards << u"Teodor Vask"_s;
        QTest::newRow("quiet since") << cards << u"quiet since "_s;
        QTest::newRow("their last text") << cards << u"Is the house on Elm still open?"_s;
        QTest::newRow("the draft") << cards << u"Hey Teodor!"_s;
        QTest::newRow("list heading") << cards << u"Zib's best 5 to bring back"_s;
        QTest::newRow("headline card") << cards << u"Went quiet in the last year"_s;
        QTest::newRow("headline") << cards << u"Teodor Vask wrote \u201C"_s;
        QTest::newRow("send bar") << cards << u"Pick who to bring back."_s;
        QTest::newRow("send bar detail") << cards << u"From your number. 10 seconds to undo."_s;
        QTest::newRow("names banner") << u"15-bring-back-no-names"_s << u"See names instead of numbers?"_s;
        QTest::newRow("countdown") << u"13-bring-back-countdown"_s << u"Sending 5 from your number"_s;
        QTest::newRow("countdown hint") << u"13-bring-back-countdown"_s << u"Change your mind? You have 7 seconds."_s;
        QTest::newRow("delivered") << u"14-bring-back-sent"_s << u"Delivered from your number"_s;
    }
    void bringBackReadsAloud()
    {
        QFETCH(QString, picture);
        QFETCH(QString, words);
        Screen screen(picture, Use::reads);
        const Node window = screen.window();
        QVERIFY(window);
        Node found;
        QVERIFY2(desktop::pollFor([&] { return bool(found = find(window, reads(words))); }),
                 qPrintable(u"no text reads "_s + words));
        QVERIFY(!has(found, ATSPI_STATE_FOCUSABLE));
        // Neither the marks that set outside words off nor markup reach speech or braille.
        for (const QString &said : {nameOf(found), wordsOf(found)}) {
            QVERIFY2(!said.contains(u'<') && std::none_of(said.cbegin(), said.cend(), [](QChar c) {
                         return c.category() == QChar::Other_Format;
                     }),
                     said.toUtf8().toHex(' ').constData());
        }
    }

    // The countdown is announced: a notification, shown, that says what goes
    // and the seconds left.
    void countdownIsAnnounced()
    {
        Screen screen(u"13-bring-back-countdown"_s, Use::reads);
        const Node window = screen.window();
        QVERIFY(window);
        const Node note = find(window, [](const Node &n) { return roleOf(n) == ATSPI_ROLE_NOTIFICATION; });
        QVERIFY(note);
        QCOMPARE(nameOf(note), u"Sending 5 from your number. Change your mind? You have 7 seconds."_s);
    }

    // Press on a control of a page out of sight does nothing; on the same
    // control in sight it does what a click does.
    void pressSkipsHiddenControls()
    {
        Screen screen(u"24-update-available"_s);
        const Node window = screen.window();
        QVERIFY(window);
        const auto sendSwitch = [](const Node &n) {
            return roleOf(n) == ATSPI_ROLE_CHECK_BOX && nameOf(n) == u"Send from this Mac";
        };
        const QList<Node> hidden = findAll(window, sendSwitch);
        QCOMPARE(hidden.size(), 1);
        QVERIFY(!has(hidden.first(), ATSPI_STATE_SHOWING));
        QVERIFY(!has(hidden.first(), ATSPI_STATE_FOCUSABLE));
        act(hidden.first(), u"Press"_s);

        const Node settings = find(window, named(ATSPI_ROLE_PAGE_TAB, u"Settings"_s));
        QVERIFY(settings);
        QVERIFY(act(settings, u"Press"_s));
        Node shown;
        QVERIFY(desktop::pollFor([&] { return bool(shown = find(window, sendSwitch)); }));
        // The hidden press is printed, if at all, before the page changed.
        QVERIFY(!screen.app.lines().contains(u"connecting true"_s));
        QVERIFY(has(shown, ATSPI_STATE_FOCUSABLE));
        QVERIFY(act(shown, u"Press"_s));
        QVERIFY(screen.app.waitFor(u"connecting true"_s));
        QCOMPARE(screen.app.lines().count(u"connecting true"_s), 1);
    }

    // Press and Toggle on the consent box tick and untick it as a click
    // does: the sheet's own consent follows, and "Turn on sending" with it.
    void consentBoxTicksByPress()
    {
        Screen screen(u"22-connect-sheet"_s);
        const Node window = screen.window();
        QVERIFY(window);
        const Node consent = find(window, [](const Node &n) {
            return roleOf(n) == ATSPI_ROLE_CHECK_BOX && nameOf(n).startsWith(u"Zib may send texts"_s);
        });
        QVERIFY(consent);
        const Node turnOn = find(window, named(ATSPI_ROLE_PUSH_BUTTON, u"Turn on sending"_s));
        QVERIFY(turnOn);
        QVERIFY(!has(consent, ATSPI_STATE_CHECKED));
        QVERIFY(!has(turnOn, ATSPI_STATE_SENSITIVE));
        QVERIFY(act(consent, u"Press"_s));
        QVERIFY(desktop::pollFor([&] { return has(consent, ATSPI_STATE_CHECKED) && has(turnOn, ATSPI_STATE_SENSITIVE); }));
        QVERIFY(act(consent, u"Toggle"_s));
        QVERIFY(desktop::pollFor([&] { return !has(consent, ATSPI_STATE_CHECKED) && !has(turnOn, ATSPI_STATE_SENSITIVE); }));
    }

    // A secure field gives a screen reader, and every other client of the
    // bus, its mask and never what was typed: by its text, a piece of it at
    // any offset, its selection, its value, its name, or the events of each
    // key typed.
    void passwordNeverReachesTheBus()
    {
        Screen screen(u"02-sign-in"_s);
        const Node window = screen.window();
        QVERIFY(window);
        const Node field = find(window, [](const Node &n) {
            return has(n, ATSPI_STATE_EDITABLE) && nameOf(n) == u"Password";
        });
        QVERIFY(field);
        TextEvents events;
        desktop::pollFor([] { return false; }, 300); // till the program knows someone listens
        // A field's example is its description only while it is empty.
        const Node email = find(window, [](const Node &n) {
            return has(n, ATSPI_STATE_EDITABLE) && nameOf(n) == u"Your Zib email";
        });
        QVERIFY(email);
        QVERIFY(descriptionOf(email).contains(u'@'));
        AtspiComponent *emailBox = atspi_accessible_get_component_iface(email.get());
        QVERIFY(atspi_component_grab_focus(emailBox, nullptr));
        g_object_unref(emailBox);
        QVERIFY(desktop::pollFor([&] { return has(email, ATSPI_STATE_FOCUSED); }));
        QVERIFY(atspi_generate_keyboard_event(0, "ana@zib.test", ATSPI_KEY_STRING, nullptr));
        QVERIFY(desktop::pollFor([&] { return descriptionOf(email).isEmpty(); }));
        const QString secret = u"7#9&2!58"_s; // no character of the field's name
        AtspiComponent *component = atspi_accessible_get_component_iface(field.get());
        QVERIFY(component);
        QVERIFY(atspi_component_grab_focus(component, nullptr));
        g_object_unref(component);
        QVERIFY(desktop::pollFor([&] { return has(field, ATSPI_STATE_FOCUSED); }));
        QVERIFY(atspi_generate_keyboard_event(0, secret.toUtf8().constData(), ATSPI_KEY_STRING, nullptr));

        AtspiText *words = atspi_accessible_get_text_iface(field.get());
        QVERIFY(words);
        const auto read = [&] { return text(atspi_text_get_text(words, 0, -1, nullptr)); };
        QVERIFY2(desktop::pollFor([&] { return read().size() == secret.size(); }), qPrintable(read()));
        QStringList answers{read(), nameOf(field), descriptionOf(field)};
        QCOMPARE(atspi_text_get_character_count(words, nullptr), secret.size());
        QCOMPARE(atspi_text_get_caret_offset(words, nullptr), secret.size());
        for (int offset = 0; offset <= secret.size(); ++offset) {
            for (AtspiTextGranularity unit : {ATSPI_TEXT_GRANULARITY_CHAR, ATSPI_TEXT_GRANULARITY_WORD,
                                              ATSPI_TEXT_GRANULARITY_SENTENCE, ATSPI_TEXT_GRANULARITY_LINE}) {
                AtspiTextRange *range = atspi_text_get_string_at_offset(words, offset, unit, nullptr);
                if (range) {
                    answers << QString::fromUtf8(range->content);
                    g_boxed_free(ATSPI_TYPE_TEXT_RANGE, range);
                }
            }
            for (AtspiTextBoundaryType boundary : {ATSPI_TEXT_BOUNDARY_CHAR, ATSPI_TEXT_BOUNDARY_WORD_START}) {
                for (auto get : {atspi_text_get_text_before_offset, atspi_text_get_text_after_offset}) {
                    if (AtspiTextRange *range = get(words, offset, boundary, nullptr)) {
                        answers << QString::fromUtf8(range->content);
                        g_boxed_free(ATSPI_TYPE_TEXT_RANGE, range);
                    }
                }
            }
            answers << QString(QChar(char16_t(atspi_text_get_character_at_offset(words, offset, nullptr))));
        }
        // The selection, made as a user does: its range is the field's, its words the mask.
        constexpr int control = 37, letterA = 38; // the private desktop's key codes
        QVERIFY(atspi_generate_keyboard_event(control, nullptr, ATSPI_KEY_PRESS, nullptr));
        QVERIFY(atspi_generate_keyboard_event(letterA, nullptr, ATSPI_KEY_PRESSRELEASE, nullptr));
        QVERIFY(atspi_generate_keyboard_event(control, nullptr, ATSPI_KEY_RELEASE, nullptr));
        QVERIFY(desktop::pollFor([&] { return atspi_text_get_n_selections(words, nullptr) == 1; }));
        AtspiRange *selected = atspi_text_get_selection(words, 0, nullptr);
        QVERIFY(selected);
        QCOMPARE(selected->end_offset - selected->start_offset, int(secret.size()));
        answers << text(atspi_text_get_text(words, selected->start_offset, selected->end_offset, nullptr));
        g_free(selected);
        g_object_unref(words);
        if (AtspiValue *value = atspi_accessible_get_value_iface(field.get())) {
            answers << text(atspi_value_get_text(value, nullptr));
            g_object_unref(value);
        }
        // One mask character for each typed, which is none of them.
        QCOMPARE(answers.first().size(), secret.size());
        QCOMPARE(answers.first(), QString(secret.size(), answers.first().at(0)));
        desktop::pollFor([] { return false; }, 300); // the events still on their way
        answers << events.heard;
        for (const QString &answer : std::as_const(answers)) {
            for (const QChar c : secret)
                QVERIFY2(!answer.contains(c), qPrintable(u"the field answered \""_s + answer + u'"'));
        }
        // Only the field is focused, not the panels around it.
        QVERIFY2(focusedUnder(window).size() == 1, qPrintable(describe(focusedUnder(window))));
    }

    // While a modal sheet shows, what is behind it is not on the bus as
    // something to reach: not showing, not focusable, and its actions do
    // nothing. Only the control with the keyboard focus says it has it.
    void modalSheetHoldsEveryWayIn()
    {
        Screen screen(u"19-settings-new"_s);
        const Node window = screen.window();
        QVERIFY(window);
        const Node sendSwitch = find(window, named(ATSPI_ROLE_CHECK_BOX, u"Send from this Mac"_s));
        QVERIFY(sendSwitch);
        const Node account = find(window, named(ATSPI_ROLE_PUSH_BUTTON, u"Account"_s));
        // Below the fold, and still pressable until the sheet shows.
        const QList<Node> signOuts = findAll(window, named(ATSPI_ROLE_PUSH_BUTTON, u"Sign out"_s));
        QCOMPARE(signOuts.size(), 1);
        const Node signOut = signOuts.first();
        const Node bringBack = find(window, named(ATSPI_ROLE_PAGE_TAB, u"Bring back"_s));
        QVERIFY(account);
        QVERIFY(signOut);
        QVERIFY(bringBack);
        QVERIFY(act(sendSwitch, u"Press"_s));
        QVERIFY(screen.app.waitFor(u"connecting true"_s));
        Node sheet;
        QVERIFY(desktop::pollFor([&] { return bool(sheet = find(window, named(ATSPI_ROLE_DIALOG, u"Send from your number"_s))); }));

        for (const Node &behind : {sendSwitch, account, signOut, bringBack}) {
            QVERIFY2(!has(behind, ATSPI_STATE_SHOWING), qPrintable(nameOf(behind)));
            QVERIFY2(!has(behind, ATSPI_STATE_FOCUSABLE), qPrintable(nameOf(behind)));
            act(behind, u"Press"_s);
        }
        act(sendSwitch, u"Toggle"_s);
        // A press lands, if at all, before the control in the sheet moves.
        const Node consent = find(sheet, [](const Node &n) {
            return roleOf(n) == ATSPI_ROLE_CHECK_BOX && nameOf(n).startsWith(u"Zib may send texts"_s);
        });
        QVERIFY(consent);
        QVERIFY(has(consent, ATSPI_STATE_SHOWING));
        QVERIFY(act(consent, u"Press"_s));
        QVERIFY(desktop::pollFor([&] { return has(consent, ATSPI_STATE_CHECKED); }));
        const QStringList printed = screen.app.lines();
        QVERIFY2(!printed.contains(u"tab 0"_s) && !printed.contains(u"screen"_s) && !printed.contains(u"busy true"_s) &&
                     printed.count(u"connecting true"_s) == 1,
                 qPrintable(printed.join(u" | "_s)));
        QVERIFY(!find(application(screen.app.pid()), [](const Node &n) { return roleOf(n) == ATSPI_ROLE_POPUP_MENU; }));
        QVERIFY(has(sheet, ATSPI_STATE_SHOWING));

        // One node has the focus, and it is in the sheet.
        const QList<Node> focused = focusedUnder(application(screen.app.pid()));
        QVERIFY2(focused.size() == 1, qPrintable(describe(focused)));
        QVERIFY(!findAll(sheet, [&](const Node &n) { return n.get() == focused.first().get() ||
                                                           nameOf(n) == nameOf(focused.first()); }).isEmpty());
    }

    // The dashboard's web content is where it is drawn: a click at the
    // centre each node reports, in screen and in window coordinates, lands on
    // that node and not on the sidebar or toolbar beside it; a link offers
    // the action that follows it.
    void webContentIsWhereItIsDrawn()
    {
        QTemporaryDir folder;
        QFile page(folder.filePath(u"page.html"_s));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><body style=\"margin:40px 30px\">"
                   "<h1 id=\"queued\" style=\"margin:0 0 200px 0\">Queued texts</h1>"
                   "<p><a id=\"combos\" href=\"#combos\" style=\"padding:4px\">Combos</a></p>"
                   "<p id=\"said\">nothing clicked</p>"
                   "<script>var clicks = 0; document.addEventListener('click', function (e) {"
                   " document.getElementById('said').textContent = 'clicked ' + e.target.id + ' ' + ++clicks; });"
                   "</script>"
                   "</body></html>");
        page.close();
        Screen screen(u"17-dashboard-opening"_s, {u"--page="_s + page.fileName()});
        const Node window = screen.window();
        QVERIFY(window);
        const bool loaded = screen.app.waitFor(u"page"_s);
        QVERIFY2(loaded, qPrintable(screen.app.lines().join(u" | "_s)));
        const auto said = [&](const QString &words) {
            return desktop::pollFor([&] { return bool(find(window, [&](const Node &n) {
                return nameOf(n) == words || wordsOf(n) == words; })); });
        };
        QVERIFY(said(u"nothing clicked"_s));
        // The page has no keyboard focus, the sidebar's entry has.
        QVERIFY2(focusedUnder(window).size() == 1, qPrintable(describe(focusedUnder(window))));
        const QRect frame = [&] {
            AtspiComponent *c = atspi_accessible_get_component_iface(window.get());
            AtspiRect *r = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, nullptr);
            const QRect rect(r->x, r->y, r->width, r->height);
            g_free(r);
            g_object_unref(c);
            return rect;
        }();

        struct Target { AtspiRole role; QString name; QString id; };
        int clicks = 0;
        for (const Target &target : {Target{ATSPI_ROLE_HEADING, u"Queued texts"_s, u"queued"_s},
                                     Target{ATSPI_ROLE_LINK, u"Combos"_s, u"combos"_s}}) {
            Node node;
            QVERIFY2(desktop::pollFor([&] { return bool(node = find(window, named(target.role, target.name))); }),
                     qPrintable(target.name));
            AtspiComponent *c = atspi_accessible_get_component_iface(node.get());
            QVERIFY(c);
            AtspiRect *onScreen = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, nullptr);
            AtspiRect *inWindow = atspi_component_get_extents(c, ATSPI_COORD_TYPE_WINDOW, nullptr);
            const QRect screenRect(onScreen->x, onScreen->y, onScreen->width, onScreen->height);
            const QRect windowRect(inWindow->x, inWindow->y, inWindow->width, inWindow->height);
            g_free(onScreen);
            g_free(inWindow);
            g_object_unref(c);
            QCOMPARE(windowRect.translated(frame.topLeft()), screenRect);
            // Right of the sidebar and below the toolbar, where the page is drawn.
            QVERIFY2(windowRect.left() > 236 && windowRect.top() > 52,
                     qPrintable(u"%1 at %2,%3"_s.arg(target.name).arg(windowRect.x()).arg(windowRect.y())));
            const QPoint centre = screenRect.center();
            QVERIFY(atspi_generate_mouse_event(centre.x(), centre.y(), "b1c", nullptr));
            QVERIFY2(said(u"clicked %1 %2"_s.arg(target.id).arg(++clicks)), qPrintable(target.name));
            if (target.role == ATSPI_ROLE_LINK) {
                // Followed by Press as by a click.
                QVERIFY2(act(node, u"Press"_s), qPrintable(actionsOf(node).join(u", "_s)));
                QVERIFY(said(u"clicked %1 %2"_s.arg(target.id).arg(++clicks)));
            }
        }
        QVERIFY(!screen.app.lines().contains(u"tab 0"_s));
    }

    // "Edit" opens the editor with the caret after the draft, so typing adds
    // to its end, and the editor says whose draft it is from its first focus;
    // the send keys there break the line and send nothing.
    void editContinuesTheDraft()
    {
        Screen screen(u"12-bring-back-small"_s);
        const Node window = screen.window();
        QVERIFY(window);
        const Node edit = find(window, named(ATSPI_ROLE_PUSH_BUTTON, u"Edit"_s));
        QVERIFY(edit);
        const QString who = descriptionOf(edit);
        QVERIFY(!who.isEmpty());
        QVERIFY(act(edit, u"Press"_s));
        Node editor;
        QVERIFY(desktop::pollFor([&] {
            editor = find(window, [](const Node &n) { return has(n, ATSPI_STATE_EDITABLE) && has(n, ATSPI_STATE_FOCUSED); });
            return bool(editor);
        }));
        QCOMPARE(nameOf(editor), u"Write your text here"_s);
        QCOMPARE(descriptionOf(editor), who);
        AtspiText *words = atspi_accessible_get_text_iface(editor.get());
        QVERIFY(words);
        const QString draft = wordsOf(editor);
        QVERIFY(!draft.isEmpty());
        QCOMPARE(atspi_text_get_caret_offset(words, nullptr), atspi_text_get_character_count(words, nullptr));
        QVERIFY(atspi_generate_keyboard_event(0, "!", ATSPI_KEY_STRING, nullptr));
        QVERIFY(desktop::pollFor([&] { return wordsOf(editor) == draft + u'!'; }));
        constexpr int control = 37, returnKey = 36; // the private desktop's key codes
        QVERIFY(atspi_generate_keyboard_event(control, nullptr, ATSPI_KEY_PRESS, nullptr));
        QVERIFY(atspi_generate_keyboard_event(returnKey, nullptr, ATSPI_KEY_PRESSRELEASE, nullptr));
        QVERIFY(atspi_generate_keyboard_event(control, nullptr, ATSPI_KEY_RELEASE, nullptr));
        // A new line: the text interface reads a paragraph's end as U+2029.
        QVERIFY(desktop::pollFor([&] {
            const QString now = wordsOf(editor);
            return now == draft + u"!\n"_s || now == draft + u"!\u2029"_s;
        }));
        g_object_unref(words);
        QVERIFY(!find(window, named(ATSPI_ROLE_PUSH_BUTTON, u"Undo"_s)));
    }
};

QTEST_MAIN(TestDesktopScreens)
#include "desktop_screens.moc"
