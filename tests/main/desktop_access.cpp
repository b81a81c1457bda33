// The program on the private desktop as a screen reader finds it over the
// accessibility bus: its controls' true states, as Qt's bridge reports them.

#include "account/Config.h"
#include "agent/AX.h"
#include "platform/Defaults.h"
#include "platform/UINode.h"
#include "support/DesktopApp.h"

#include <QTemporaryDir>
#include <QTest>

#include <atspi/atspi.h>

using namespace Qt::StringLiterals;

namespace {

// The first node under `node` with this role and title.
UINodePtr find(const UINodePtr &node, const QString &role, const QString &title, int depth = 0)
{
    if (!node || depth > 40)
        return nullptr;
    if (node->role() == role && node->title() == title)
        return node;
    for (const UINodePtr &child : node->children())
        if (UINodePtr found = find(child, role, title, depth + 1))
            return found;
    return nullptr;
}

// Focuses the field and types the text with the desktop's synthesized keys,
// as a user would: the application's fields take no text set from outside.
bool typeInto(const UINodePtr &field, const char *text)
{
    if (!field->setFocused(true))
        return false;
    GError *error = nullptr;
    const bool typed = atspi_generate_keyboard_event(0, text, ATSPI_KEY_STRING, &error);
    g_clear_error(&error);
    return typed;
}

} // namespace

class TestDesktopAccess : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        if (!desktop::enter())
            QSKIP("no private desktop: run through scripts/test.sh");
        QVERIFY(AX::trusted(true));
        // A home of its own, whose site is a closed port: the program starts
        // signed out and reaches no service.
        QVERIFY(m_home.isValid());
        desktop::useHome(m_home.path());
        FileDefaults(FileDefaults::standardPath())
            .setText(QLatin1String(Config::siteOverrideKey), u"http://127.0.0.1:9"_s);
    }

    void signInIsDisabledUntilTheFormIsFilledIn()
    {
        desktop::App app(QStringLiteral(ZIB_PROGRAM), {});
        UINodePtr window, signIn;
        QVERIFY(desktop::pollFor([&] {
            window = AX::window(app.pid());
            return bool(signIn = find(window, u"AXButton"_s, u"Sign in"_s));
        }));
        QVERIFY(!signIn->enabled());
        QVERIFY(find(window, u"AXButton"_s, u"Email me a code instead"_s)->enabled());

        const UINodePtr email = find(window, u"AXTextField"_s, u"Your Zib email"_s);
        QVERIFY(email);
        // Named, and still known to mask what is typed.
        const UINodePtr password = find(window, u"AXTextField"_s, u"Password"_s);
        QVERIFY(password);
        QCOMPARE(password->subrole(), u"AXSecureTextField"_s);
        QVERIFY(typeInto(email, "ana@zib.test"));
        QVERIFY(typeInto(password, "secret"));
        // Read anew as it changes.
        QVERIFY(desktop::pollFor([&] { return signIn->enabled(); }));
    }
};

QTEST_MAIN(TestDesktopAccess)
#include "desktop_access.moc"
