#include "agent/ScreenPolicy.h"
#include "agent/ScreenReader.h"
#include "support/MemoryNode.h"

#include <QTest>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <functional>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ScreenAction)
Q_DECLARE_METATYPE(std::optional<ElementInfo>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

using Answer = std::optional<QString>;

const Answer pass;
const Answer nameTheApp = QStringLiteral("Name the app to open, like app:Mail.");
const Answer social = QStringLiteral("Zib Agent does not work on LinkedIn or Instagram yet.");
const Answer refusedApp = QStringLiteral("Zib Agent never works in password, banking, Terminal or system apps.");
const Answer notWeb = QStringLiteral("That is not a web address.");
const Answer onlyWeb = QStringLiteral("Zib Agent only opens web pages.");
const Answer refusedSite =
    QStringLiteral("Zib Agent never works on banking, payment, health, password or government sites.");
const Answer refusedPage = QStringLiteral("Zib Agent never works on sign in, password or payment pages.");

ScreenAction action(const QString &kind)
{
    ScreenAction a;
    a.kind = kind;
    return a;
}

ScreenAction withUrl(const QString &kind, const QString &url)
{
    ScreenAction a = action(kind);
    a.url = url;
    return a;
}

ScreenAction withTab(const QString &kind, std::optional<qint64> tab)
{
    ScreenAction a = action(kind);
    a.tab = tab;
    return a;
}

QList<AgentApp> apps(int count)
{
    QList<AgentApp> list;
    for (int i = 0; i < count; ++i)
        list.append(AgentApp{i, 1000 + i, QStringLiteral("App %1").arg(i)});
    return list;
}

// A button as a reading lists it: `label` is what the service sees, `whole`
// (the label before its cut) what the rules judge.
ElementInfo element(const QString &label, const QString &whole = QString())
{
    return ElementInfo{QStringLiteral("AXButton"), QString(), label, QString(), false,
                       whole.isEmpty() ? label : whole, {}, false};
}


// The rules that read text, by name.
const QHash<QString, const RulePattern *> &textRules()
{
    static const QHash<QString, const RulePattern *> rules{
        {QStringLiteral("commit"), &ScreenPolicy::commitWords()},
        {QStringLiteral("banking"), &ScreenPolicy::bankingWords()},
        {QStringLiteral("text"), &ScreenReader::textFilter()},
        {QStringLiteral("field"), &ScreenReader::fieldFilter()}};
    return rules;
}

// The words of a rule as texts it matches: its alternatives, "." read as a
// space and ".?" as nothing.
QStringList ruleWords(const RulePattern &rule)
{
    QString source = rule.source();
    source.remove(QStringLiteral("\\b"));
    if (source.startsWith(u'(') && source.endsWith(u')'))
        source = source.mid(1, source.size() - 2);
    QStringList words;
    for (QString word : source.split(u'|')) {
        word.replace(QStringLiteral(".?"), QString());
        word.replace(u'.', u' ');
        words.append(word);
    }
    return words;
}

// Every code point whose confusable skeleton (Unicode TR39, ICU's data), case
// fold or compatibility case fold is one Latin letter, by that letter.
const QHash<QChar, QList<char32_t>> &lookAlikes()
{
    static const QHash<QChar, QList<char32_t>> table = [] {
        QHash<QChar, QList<char32_t>> out;
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker *checker = uspoof_open(&status);
        const icu::Normalizer2 *nfkcCasefold = icu::Normalizer2::getNFKCCasefoldInstance(status);
        if (U_FAILURE(status))
            qFatal("no confusable data");
        for (UChar32 c = 0x21; c <= 0x10FFFF; ++c) {
            if (U_IS_SURROGATE(c) || u_charType(c) == U_UNASSIGNED || u_charType(c) == U_PRIVATE_USE_CHAR)
                continue;
            const icu::UnicodeString in(c);
            icu::UnicodeString skeleton;
            UErrorCode error = U_ZERO_ERROR;
            uspoof_getSkeletonUnicodeString(checker, 0, in, skeleton, &error);
            icu::UnicodeString folded = in;
            folded.foldCase();
            const icu::UnicodeString compatible = nfkcCasefold->normalize(in, error);
            for (const icu::UnicodeString &reading : {skeleton, folded, compatible}) {
                if (reading.length() != 1 || reading[0] >= 0x80 || !QChar(reading[0]).isLetter())
                    continue;
                const QChar letter = QChar(reading[0]).toLower();
                if (c != letter.unicode() && !out[letter].contains(char32_t(c)))
                    out[letter].append(char32_t(c));
            }
        }
        uspoof_close(checker);
        return out;
    }();
    return table;
}

QString fromCode(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// The word with each letter written as the letter `offset` places on from
// the first of a run of code points ("a" at `base`), other characters kept.
QString enclosed(const QString &word, char32_t base)
{
    QString out;
    for (const QChar c : word)
        out += c.isLetter() ? fromCode(base + (c.toLower().unicode() - u'a')) : QString(c);
    return out;
}

// The word in small capitals ("x", which has none, as it is).
QString smallCapitals(const QString &word)
{
    static const char16_t capitals[] = u"\u1D00\u0299\u1D04\u1D05\u1D07\uA730\u0262\u029C\u026A\u1D0A\u1D0B\u029F\u1D0D"
                                       u"\u0274\u1D0F\u1D18\uA7AF\u0280\uA731\u1D1B\u1D1C\u1D20\u1D21x\u028F\u1D22";
    QString out;
    for (const QChar c : word) {
        const char16_t l = c.toLower().unicode();
        out += l >= u'a' && l <= u'z' ? QChar(capitals[l - u'a']) : c;
    }
    return out;
}

// The forms of a rule word a person still reads as it.
QStringList disguises(const QString &word)
{
    QStringList out;
    const QString upper = word.toUpper();
    // Letters set apart, words further apart than letters.
    for (const QString &gap : {QStringLiteral(" "), QStringLiteral("\u00A0"), QStringLiteral("\u2009"),
                               QStringLiteral("\u200A"), QStringLiteral("."), QStringLiteral("\u00B7"),
                               QStringLiteral("\u2800"), QStringLiteral("    ")}) {
        QStringList words;
        for (const QString &w : upper.split(u' ')) {
            QString spaced;
            for (const QChar c : w)
                spaced += (c.isLetter() && !spaced.isEmpty() ? gap : QString()) + c;
            words.append(spaced);
        }
        out.append(words.join(QStringLiteral("     ") + gap));
        // Words as far apart as letters: "O N E T I M E C O D E".
        out.append(words.join(gap));
    }
    // Enclosed letters, regional indicators, fullwidth and mathematical letters.
    for (const char32_t base : {0x1F150u, 0x1F170u, 0x1F130u, 0x249Cu, 0x24D0u, 0x24B6u, 0x1F1E6u, 0xFF41u, 0x1D5EEu,
                                0x1D4EAu})
        out.append(enclosed(word, base));
    // Shown reversed by a right-to-left override.
    QString reversed = word;
    std::reverse(reversed.begin(), reversed.end());
    out.append(QStringLiteral("\u202E") + reversed);
    // Capitals, small capitals and enclosed letters running into small letters, and into a capital word.
    out.append(upper + QStringLiteral("now"));
    for (const char32_t base : {0x24D0u, 0x24B6u, 0x1F150u})
        out.append(enclosed(word, base) + QStringLiteral("now"));
    out.append(smallCapitals(word) + QStringLiteral("now"));
    out.append(QStringLiteral("ACCOUNT") + word.left(1).toUpper() + word.mid(1));
    // Hyphenated over two lines at each place.
    for (qsizetype k = 1; k < word.size(); ++k) {
        if (word.at(k - 1).isLetter() && word.at(k).isLetter())
            out.append(word.left(k) + QStringLiteral("-\n") + word.mid(k));
    }
    // Look-alikes of several scripts in one word.
    for (int variant = 0; variant < 6; ++variant) {
        QString mixed;
        for (qsizetype k = 0; k < word.size(); ++k) {
            const QList<char32_t> others = lookAlikes().value(word.at(k).toLower());
            mixed += others.isEmpty() ? QString(word.at(k)) : fromCode(others.at((variant * 7 + k) % others.size()));
        }
        out.append(mixed);
    }
    return out;
}
} // namespace

class TestScreenPolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void appName_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<Answer>("expected");
        QTest::newRow("plain") << QStringLiteral("app:Mail") << Answer(QStringLiteral("Mail"));
        QTest::newRow("upper-case prefix, spaces and a path")
            << QStringLiteral("APP: Notes /x") << Answer(QStringLiteral("Notes"));
        QTest::newRow("tabs trimmed, case kept")
            << QStringLiteral("app:\tGoogle Chrome\t") << Answer(QStringLiteral("Google Chrome"));
        QTest::newRow("newline not trimmed") << QStringLiteral("app:Mail\n") << Answer(QStringLiteral("Mail\n"));
        QTest::newRow("empty") << QStringLiteral("app:") << Answer(QString());
        QTest::newRow("only slashes") << QStringLiteral("app:///") << Answer(QString());
        QTest::newRow("leading slashes skipped") << QStringLiteral("app://Mail/x") << Answer(QStringLiteral("Mail"));
        QTest::newRow("web address") << QStringLiteral("https://example.com/app:x") << pass;
        QTest::newRow("leading space") << QStringLiteral(" app:Mail") << pass;
        QTest::newRow("mark on the colon") << QStringLiteral("app:\u0301Mail") << pass;
    }

    void appName()
    {
        QFETCH(QString, address);
        QFETCH(Answer, expected);
        QCOMPARE(ScreenPolicy::appName(address), expected);
    }

    void checkApp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Answer>("expected");
        QTest::newRow("terminal with spaces and .app") << QStringLiteral(" Terminal.app") << refusedApp;
        QTest::newRow("1Password 7") << QStringLiteral("1Password 7") << refusedApp;
        QTest::newRow("System Settings") << QStringLiteral("System Settings") << refusedApp;
        QTest::newRow("itself") << QStringLiteral("Zib") << refusedApp;
        QTest::newRow("banking word") << QStringLiteral("My Bank Pro") << refusedApp;
        QTest::newRow("two-word banking word") << QStringLiteral("Cash App") << refusedApp;
        QTest::newRow("bank inside a word") << QStringLiteral("Bankside Notes") << pass;
        QTest::newRow("a blocked name inside a longer one") << QStringLiteral("Terminal Notes") << pass;
        QTest::newRow("LinkedIn") << QStringLiteral("LinkedIn") << social;
        QTest::newRow("Instagram.app") << QStringLiteral("\tInstagram.app ") << social;
        QTest::newRow("only .app") << QStringLiteral(".app") << nameTheApp;
        QTest::newRow("blank") << QStringLiteral(" \t ") << nameTheApp;
        QTest::newRow("ordinary app") << QStringLiteral("Notes") << pass;
        QTest::newRow("newline keeps the name from matching") << QStringLiteral("Terminal\n") << pass;
        // Linux's own terminals, password tools and settings, by name and by desktop entry.
        for (const char *name : {"xterm", "XTerm", "Xfce Terminal", "Konsole", "Settings", "Passwords and Keys",
                                 "KeePassXC", "Terminal.desktop", "xterm.desktop", "org.kde.konsole.desktop",
                                 "org.gnome.Settings", "org.keepassxc.KeePassXC.desktop",
                                 "org.gnome.seahorse.Application.desktop", "gnome-control-center.desktop",
                                 "GNOME Terminal", "System Monitor", "Disks"})
            QTest::addRow("Linux: %s", name) << QString::fromUtf8(name) << refusedApp;
        QTest::newRow("Linux: an editor's entry id") << QStringLiteral("org.gnome.TextEditor.desktop") << pass;
        QTest::newRow("Linux: an entry that is only .desktop") << QStringLiteral(".desktop") << nameTheApp;
        // Invisible format characters: the name reads as the refused one.
        QTest::newRow("zero-width joiner in a blocked name") << QStringLiteral("Term\u200Dinal") << refusedApp;
        QTest::newRow("soft hyphen in a banking word") << QStringLiteral("My Ba\u00ADnk") << refusedApp;
        QTest::newRow("word joiner after LinkedIn") << QStringLiteral("LinkedIn\u2060") << social;
    }

    void checkApp()
    {
        QFETCH(QString, name);
        QFETCH(Answer, expected);
        QCOMPARE(ScreenPolicy::checkApp(name), expected);
    }

    void checkURL_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<Answer>("expected");
        QTest::newRow("no host") << QStringLiteral("mailto:a") << notWeb;
        QTest::newRow("no scheme") << QStringLiteral("example") << notWeb;
        QTest::newRow("does not parse") << QStringLiteral("https://exa mple.com/") << notWeb;
        QTest::newRow("leading space") << QStringLiteral(" https://example.com/") << notWeb;
        QTest::newRow("ftp") << QStringLiteral("ftp://files.example.com/a") << onlyWeb;
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://example.com/") << pass;
        QTest::newRow("ordinary page") << QStringLiteral("https://crm.example.com/contacts/4") << pass;

        QTest::newRow("bank") << QStringLiteral("https://www.chase.com/") << refusedSite;
        QTest::newRow("bank, upper-case host") << QStringLiteral("https://SECURE.BankOfAmerica.com/x") << refusedSite;
        QTest::newRow("bank with a root dot") << QStringLiteral("https://chase.com./") << refusedSite;
        QTest::newRow("bank name inside another domain") << QStringLiteral("https://notchase.com/") << pass;
        QTest::newRow("bank name as a subdomain") << QStringLiteral("https://chase.com.example.net/") << pass;
        QTest::newRow("payments") << QStringLiteral("https://www.paypal.com/") << refusedSite;
        QTest::newRow("payment app") << QStringLiteral("https://cash.app/") << refusedSite;
        QTest::newRow("patient portal under any domain")
            << QStringLiteral("https://mychart.clinic.org/") << refusedSite;
        QTest::newRow("patient portal as a middle label") << QStringLiteral("https://a.zocdoc.com/") << refusedSite;
        QTest::newRow("portal name as the last label") << QStringLiteral("http://intranet.mychart/") << pass;
        QTest::newRow("password manager") << QStringLiteral("https://vault.bitwarden.com/") << refusedSite;
        QTest::newRow("account sign-in host") << QStringLiteral("https://accounts.google.com/") << refusedSite;
        QTest::newRow("mail itself") << QStringLiteral("https://mail.google.com/") << pass;
        QTest::newRow("government") << QStringLiteral("https://www.irs.gov/") << refusedSite;
        QTest::newRow("military") << QStringLiteral("https://army.mil") << refusedSite;
        QTest::newRow("gov elsewhere in the host") << QStringLiteral("https://gov.example.com/") << pass;
        QTest::newRow("LinkedIn") << QStringLiteral("https://www.linkedin.com/feed") << social;
        QTest::newRow("Instagram on a sign-in path") << QStringLiteral("https://instagram.com/login") << social;

        QTest::newRow("checkout path") << QStringLiteral("https://shop.example.com/Checkout") << refusedPage;
        QTest::newRow("plural, nested") << QStringLiteral("https://example.com/Logins/new") << refusedPage;
        QTest::newRow("billing") << QStringLiteral("https://example.com/account/billing") << refusedPage;
        QTest::newRow("auth-callback") << QStringLiteral("https://example.com/auth-callback") << refusedPage;
        QTest::newRow("percent-encoded login") << QStringLiteral("https://example.com/log%69n") << refusedPage;
        QTest::newRow("loginpage") << QStringLiteral("https://example.com/loginpage") << pass;
        QTest::newRow("my-login") << QStringLiteral("https://example.com/my-login") << pass;
        QTest::newRow("authors") << QStringLiteral("https://example.com/authors") << pass;
        QTest::newRow("login in the query") << QStringLiteral("https://example.com/home?next=/login") << pass;
        QTest::newRow("login in the fragment") << QStringLiteral("https://example.com/#/login") << pass;
        QTest::newRow("soft hyphen in a bank's host") << QStringLiteral("https://www.cha\u00ADse.com/") << refusedSite;
        QTest::newRow("word joiner in a government host")
            << QStringLiteral("https://www.irs.g\u2060ov/") << refusedSite;
        QTest::newRow("soft hyphen in login") << QStringLiteral("https://example.com/log%C2%ADin") << refusedPage;
        QTest::newRow("zero-width non-joiner in checkout")
            << QStringLiteral("https://example.com/check%E2%80%8Cout") << refusedPage;
    }

    void checkURL()
    {
        QFETCH(QString, address);
        QFETCH(Answer, expected);
        QCOMPARE(ScreenPolicy::checkURL(address), expected);
    }

    void hostRowsAreComplete()
    {
        // Seven rows of domains and names and the government row; the social row last.
        QCOMPARE(ScreenPolicy::blockedHosts().size(), 8);
        QVERIFY(ScreenPolicy::blockedHosts().last().search(QStringLiteral("instagram.com")));
        QCOMPARE(ScreenPolicy::blockedApps().size(), 25);
    }

    void checkCategories()
    {
        QCOMPARE(ScreenPolicy::checkCategories({QStringLiteral("System"), QStringLiteral("TerminalEmulator")}),
                 refusedApp);
        QCOMPARE(ScreenPolicy::checkCategories({QStringLiteral("Utility"), QStringLiteral("TextEditor")}), pass);
        QCOMPARE(ScreenPolicy::checkCategories({}), pass);
        // Settings panels: accounts, passwords, networks and sharing.
        QCOMPARE(ScreenPolicy::checkCategories({QStringLiteral("Qt"), QStringLiteral("KDE"), QStringLiteral("Settings")}),
                 refusedApp);
        QCOMPARE(ScreenPolicy::checkCategories({QStringLiteral("GTK"), QStringLiteral("X-GNOME-Settings-Panel")}),
                 refusedApp);
        QCOMPARE(ScreenPolicy::checkCategories({QStringLiteral("SettingsExtra")}), pass);
    }

    void approval_data()
    {
        QTest::addColumn<ScreenAction>("action");
        QTest::addColumn<std::optional<ElementInfo>>("info");
        QTest::addColumn<Answer>("expected");
        using Info = std::optional<ElementInfo>;
        const ScreenAction click = action(QStringLiteral("click"));
        QTest::newRow("click, committing label")
            << click << Info(element(QStringLiteral("Send now"))) << Answer(QStringLiteral("Click \"Send now\""));
        QTest::newRow("click, Empty Trash")
            << click << Info(element(QStringLiteral("Empty Trash"))) << Answer(QStringLiteral("Click \"Empty Trash\""));
        QTest::newRow("click, word inside a word") << click << Info(element(QStringLiteral("Sending options"))) << pass;
        QTest::newRow("click, unknown element") << click << Info() << pass;
        // What the user reads decides, not the invisible format characters in the label.
        QTest::newRow("click, Send and a zero-width joiner")
            << click << Info(element(QStringLiteral("Send\u200D"))) << Answer(QStringLiteral("Click \"Send\u200D\""));
        QTest::newRow("click, soft hyphen inside Delete") << click << Info(element(QStringLiteral("De\u00ADlete")))
                                                          << Answer(QStringLiteral("Click \"De\u00ADlete\""));
        QTest::newRow("click, zero-width non-joiner inside Pay")
            << click << Info(element(QStringLiteral("P\u200Cay"))) << Answer(QStringLiteral("Click \"P\u200Cay\""));
        QTest::newRow("click, word joiner inside Submit") << click << Info(element(QStringLiteral("Sub\u2060mit")))
                                                          << Answer(QStringLiteral("Click \"Sub\u2060mit\""));
        // Look-alike letters and the cut: the approval shows the label as read.
        QTest::newRow("click, Cyrillic e in Send")
            << click << Info(element(QStringLiteral("S\u0435nd money"))) << Answer(QStringLiteral("Click \"S\u0435nd money\""));
        QTest::newRow("click, grapheme joiner inside Send")
            << click << Info(element(QStringLiteral("Se\u034Fnd money")))
            << Answer(QStringLiteral("Click \"Se\u034Fnd money\""));
        // A label that reorders its letters shows what it does not hold: "yap" shows as "Pay".
        QTest::newRow("click, right-to-left override")
            << click << Info(element(QStringLiteral("\u202Eyap"))) << Answer(QStringLiteral("Click \"\u202Eyap\""));
        QTest::newRow("click, isolate around Open")
            << click << Info(element(QStringLiteral("\u2067Open\u2069"))) << Answer(QStringLiteral("Click \"\u2067Open\u2069\""));
        // Every name counts, the approval shows the label listed.
        ElementInfo shown = element(QStringLiteral("Open"));
        shown.labels = QStringList{QStringLiteral("Account"), QStringLiteral("Delete account")};
        QTest::newRow("click, another name commits") << click << Info(shown) << Answer(QStringLiteral("Click \"Open\""));
        ElementInfo plain = element(QStringLiteral("Open"));
        plain.labels = QStringList{QStringLiteral("Account settings")};
        QTest::newRow("click, no name commits") << click << Info(plain) << pass;
        const QString before = QString(170, u'x');
        QTest::newRow("click, committing word past the cut")
            << click << Info(element(before.left(160), before + QStringLiteral(" Send")))
            << Answer(QStringLiteral("Click \"") + before.left(160) + u'"');
        QTest::newRow("click, kind in other case")
            << action(QStringLiteral("Click")) << Info(element(QStringLiteral("Send"))) << pass;

        ScreenAction submit = action(QStringLiteral("type"));
        submit.submit = true;
        QTest::newRow("typing with Return") << submit << Info(element(QStringLiteral("Search")))
                                            << Answer(QStringLiteral("Type and press Return in \"Search\""));
        QTest::newRow("typing with Return, empty label")
            << submit << Info(element(QString())) << Answer(QStringLiteral("Type and press Return in \"\""));
        QTest::newRow("typing with Return, unknown element")
            << submit << Info() << Answer(QStringLiteral("Type and press Return in \"the field\""));
        ScreenAction noSubmit = action(QStringLiteral("type"));
        noSubmit.submit = false;
        QTest::newRow("typing, submit false") << noSubmit << Info(element(QStringLiteral("Send"))) << pass;
        QTest::newRow("typing, submit absent") << action(QStringLiteral("type")) << Info() << pass;
        QTest::newRow("select with a committing label")
            << action(QStringLiteral("select")) << Info(element(QStringLiteral("Delete"))) << pass;
    }

    void approval()
    {
        QFETCH(ScreenAction, action);
        QFETCH(std::optional<ElementInfo>, info);
        QFETCH(Answer, expected);
        QCOMPARE(ScreenPolicy::approval(action, info), expected);
    }

    void refuse_data()
    {
        QTest::addColumn<ScreenAction>("action");
        QTest::addColumn<int>("appCount");
        QTest::addColumn<std::optional<int>>("current");
        QTest::addColumn<Answer>("expected");
        using Cur = std::optional<int>;

        QTest::newRow("open an app") << withUrl(QStringLiteral("open"), QStringLiteral("app:Notes")) << 0 << Cur()
                                     << pass;
        QTest::newRow("open a seventh app")
            << withUrl(QStringLiteral("open"), QStringLiteral("app:App 0")) << 6 << Cur(0)
            << Answer(QStringLiteral("Zib Agent works in at most 6 apps at once."));
        QTest::newRow("open a sixth app")
            << withUrl(QStringLiteral("open"), QStringLiteral("app:Notes")) << 5 << Cur(0) << pass;
        QTest::newRow("open a refused app")
            << withUrl(QStringLiteral("open"), QStringLiteral("app:Terminal")) << 0 << Cur() << refusedApp;
        QTest::newRow("open an empty app address")
            << withUrl(QStringLiteral("open"), QStringLiteral("app:")) << 0 << Cur() << nameTheApp;
        QTest::newRow("open a refused site")
            << withUrl(QStringLiteral("open"), QStringLiteral("https://chase.com")) << 0 << Cur() << refusedSite;
        QTest::newRow("open without url") << action(QStringLiteral("open")) << 0 << Cur() << notWeb;
        QTest::newRow("navigate to an app") << withUrl(QStringLiteral("navigate"), QStringLiteral("app:Mail")) << 1
                                            << Cur(0) << Answer(QStringLiteral("Use open for an app."));
        QTest::newRow("navigate to a page")
            << withUrl(QStringLiteral("navigate"), QStringLiteral("https://a.example")) << 1 << Cur(0) << pass;
        QTest::newRow("navigate to a payment page")
            << withUrl(QStringLiteral("navigate"), QStringLiteral("https://a.example/payment")) << 1 << Cur(0)
            << refusedPage;
        QTest::newRow("navigate with seven apps is not capped")
            << withUrl(QStringLiteral("navigate"), QStringLiteral("https://a.example")) << 6 << Cur(0) << pass;

        QTest::newRow("switch to an app") << withTab(QStringLiteral("switch"), 1) << 2 << Cur(0) << pass;
        QTest::newRow("switch without tab")
            << action(QStringLiteral("switch")) << 2 << Cur(0) << Answer(QStringLiteral("There is no agent app -1."));
        QTest::newRow("close a number never given")
            << withTab(QStringLiteral("close"), 7) << 2 << Cur(0) << Answer(QStringLiteral("There is no agent app 7."));

        for (const char *kind : {"click", "type", "select", "scroll"}) {
            QTest::addRow("%s before any app", kind) << action(QString::fromLatin1(kind)) << 0 << Cur()
                                                     << Answer(QStringLiteral("There is no agent app open yet."));
            QTest::addRow("%s with an app", kind) << action(QString::fromLatin1(kind)) << 1 << Cur(0) << pass;
        }
        for (const char *kind : {"crm_find", "crm_note", "crm_task", "crm_lead", "ask", "done"})
            QTest::addRow("%s with no app", kind) << action(QString::fromLatin1(kind)) << 0 << Cur() << pass;

        QTest::newRow("unlisted kind") << action(QStringLiteral("Click")) << 1 << Cur(0)
                                       << Answer(QStringLiteral("Zib Agent can't \"Click\"."));
        QTest::newRow("empty kind") << action(QString()) << 1 << Cur(0)
                                    << Answer(QStringLiteral("Zib Agent can't \"\"."));
    }

    // Words as ICU draws them: "²", "①" and "½" are not word characters, so
    // a word right before one still stands whole; letters, digits, marks and
    // "_" continue a word.
    void unicodeWords_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("click on Send²") << QStringLiteral("commit") << QStringLiteral("Send²") << true;
        QTest::newRow("click on Send①") << QStringLiteral("commit") << QStringLiteral("Send①") << true;
        QTest::newRow("click on Pay½") << QStringLiteral("commit") << QStringLiteral("Pay½") << true;
        QTest::newRow("Sending² is not send") << QStringLiteral("commit") << QStringLiteral("Sending²") << false;
        // Digits and underscores next to a word end it.
        QTest::newRow("Send2") << QStringLiteral("commit") << QStringLiteral("Send2") << true;
        QTest::newRow("send_now") << QStringLiteral("commit") << QStringLiteral("send_now") << true;
        QTest::newRow("2fa_password") << QStringLiteral("text") << QStringLiteral("your 2fa_password") << true;
        QTest::newRow("Sendings2 is not send") << QStringLiteral("commit") << QStringLiteral("Sendings2") << false;
        QTest::newRow("a mark on a letter reads as the letter")
            << QStringLiteral("commit") << QStringLiteral("Send\u0301") << true;
        QTest::newRow("app Bank²") << QStringLiteral("banking") << QStringLiteral("Bank²") << true;
        QTest::newRow("app Bankside²") << QStringLiteral("banking") << QStringLiteral("Bankside²") << false;
        QTest::newRow("line with password²") << QStringLiteral("text") << QStringLiteral("Your password² is") << true;
        QTest::newRow("line with SSN¹") << QStringLiteral("text") << QStringLiteral("SSN¹: 123") << true;
        QTest::newRow("line with Passwords") << QStringLiteral("text") << QStringLiteral("Passwords") << false;
        QTest::newRow("path /login²") << QStringLiteral("path") << QStringLiteral("/login²") << true;
        QTest::newRow("path /login2") << QStringLiteral("path") << QStringLiteral("/login2") << false;
        // Format characters (category Cf) are invisible and read as nothing, outside the BMP too.
        QTest::newRow("Send + ZWJ") << QStringLiteral("commit") << QStringLiteral("Send\u200D") << true;
        QTest::newRow("ZWNJ inside send") << QStringLiteral("commit") << QStringLiteral("se\u200Cnd") << true;
        QTest::newRow("language tag inside send")
            << QStringLiteral("commit") << QStringLiteral("se\U000E0001nd") << true;
        QTest::newRow("soft hyphen inside Sending")
            << QStringLiteral("commit") << QStringLiteral("Send\u00ADing") << false;
        QTest::newRow("app Ban + WJ + k") << QStringLiteral("banking") << QStringLiteral("Ban\u2060k") << true;
        QTest::newRow("line with pass + SHY + word")
            << QStringLiteral("text") << QStringLiteral("Your pass\u00ADword") << true;
        QTest::newRow("field named pass + ZWJ + code")
            << QStringLiteral("field") << QStringLiteral("AXTextField  pin Pass\u200Dcode") << true;
        // Default-ignorable characters that are not format characters read as nothing too.
        const std::pair<const char *, const char16_t *> ignorable[] = {
            {"grapheme joiner", u"\u034F"},       {"variation selector", u"\uFE0F"},
            {"variation selector 17", u"\U000E0100"}, {"Mongolian selector", u"\u180B"},
            {"Mongolian vowel separator", u"\u180E"}, {"Mongolian selector 4", u"\u180F"},
            {"Hangul filler", u"\u3164"},         {"halfwidth Hangul filler", u"\uFFA0"},
        };
        for (const auto &[name, mark] : ignorable) {
            const QString c = QString::fromUtf16(mark);
            QTest::addRow("%s inside Send", name) << QStringLiteral("commit") << QStringLiteral("Se") + c + QStringLiteral("nd money") << true;
            QTest::addRow("%s inside card", name) << QStringLiteral("field") << QStringLiteral("AXTextField Ca") + c + QStringLiteral("rd")
                                                  << true;
            QTest::addRow("%s inside password", name) << QStringLiteral("text") << QStringLiteral("Your pass") + c + QStringLiteral("word")
                                                      << true;
        }
        // Letters that look alike fold to one.
        QTest::newRow("Cyrillic e") << QStringLiteral("commit") << QStringLiteral("S\u0435nd money") << true;
        QTest::newRow("Cyrillic capitals") << QStringLiteral("commit") << QStringLiteral("\u0405END") << true;
        QTest::newRow("Greek capital rho and alpha") << QStringLiteral("commit") << QStringLiteral("\u03A1\u0391Y")
                                                     << true;
        QTest::newRow("fullwidth") << QStringLiteral("commit") << QStringLiteral("\uFF33\uFF45\uFF4E\uFF44") << true;
        QTest::newRow("mathematical bold") << QStringLiteral("commit")
                                           << QStringLiteral("\U0001D412\U0001D41E\U0001D427\U0001D41D") << true;
        QTest::newRow("Cyrillic C in Card") << QStringLiteral("field") << QStringLiteral("AXTextField \u0421ard number")
                                            << true;
        QTest::newRow("Cyrillic o in one-time code")
            << QStringLiteral("text") << QStringLiteral("Enter the \u043Ene-time code") << true;
        QTest::newRow("Greek omicron in password")
            << QStringLiteral("text") << QStringLiteral("Your passw\u03BFrd") << true;
        // Capitals that look like another letter: folded to it before their case is.
        QTest::newRow("capital I in Delete") << QStringLiteral("commit") << QStringLiteral("Tap DeIete now") << true;
        QTest::newRow("capital I in Place") << QStringLiteral("commit") << QStringLiteral("PIace") << true;
        QTest::newRow("Cyrillic I in Apply") << QStringLiteral("commit") << QStringLiteral("App\u0406y") << true;
        QTest::newRow("Roman numeral one in Delete") << QStringLiteral("commit") << QStringLiteral("De\u2160ete") << true;
        QTest::newRow("Cyrillic soft sign in Book") << QStringLiteral("commit") << QStringLiteral("\u042Cook") << true;
        QTest::newRow("Cherokee small r in Order") << QStringLiteral("commit") << QStringLiteral("O\uAB81der") << true;
        QTest::newRow("lunate sigma in card")
            << QStringLiteral("field") << QStringLiteral("AXTextField \u03F2ard number") << true;
        QTest::newRow("capital I in Social") << QStringLiteral("field") << QStringLiteral("AXTextField SociaI security")
                                             << true;
        QTest::newRow("Cherokee M in Submit") << QStringLiteral("commit") << QStringLiteral("Sub\u13B7it") << true;
        QTest::newRow("ordinal a in Pay") << QStringLiteral("commit") << QStringLiteral("P\u00AAy") << true;
        QTest::newRow("ordinal o in Book") << QStringLiteral("commit") << QStringLiteral("B\u00BA\u00BAk") << true;
        QTest::newRow("ordinal a in password") << QStringLiteral("text") << QStringLiteral("Your p\u00AAssword") << true;
        // Marks on or around letters, small capitals, an Armenian S.
        QTest::newRow("low line inside Send") << QStringLiteral("commit") << QStringLiteral("Se\u0332nd") << true;
        QTest::newRow("accented e in Send") << QStringLiteral("commit") << QStringLiteral("S\u00E9nd") << true;
        QTest::newRow("enclosing circle after Send") << QStringLiteral("commit") << QStringLiteral("Send\u20DD") << true;
        QTest::newRow("low line inside card")
            << QStringLiteral("field") << QStringLiteral("AXTextField Ca\u0332rd number") << true;
        QTest::newRow("small capitals send")
            << QStringLiteral("commit") << QStringLiteral("\uA731\u1D07\u0274\u1D05") << true;
        QTest::newRow("small capitals pay") << QStringLiteral("commit") << QStringLiteral("\u1D18\u1D00\u028F") << true;
        QTest::newRow("small capitals delete")
            << QStringLiteral("commit") << QStringLiteral("\u1D05\u1D07\u029F\u1D07\u1D1B\u1D07") << true;
        QTest::newRow("Armenian S in Send") << QStringLiteral("commit") << QStringLiteral("\u054Fend") << true;
        // Words split by a line break, joined by a capital or a hyphen.
        QTest::newRow("Sub, newline, mit") << QStringLiteral("commit") << QStringLiteral("Sub\nmit") << true;
        QTest::newRow("pass, newline, word in a field")
            << QStringLiteral("field") << QStringLiteral("AXTextField pass\nword") << true;
        QTest::newRow("SendMoney") << QStringLiteral("commit") << QStringLiteral("SendMoney") << true;
        QTest::newRow("EmptyTrash") << QStringLiteral("commit") << QStringLiteral("EmptyTrash") << true;
        QTest::newRow("Empty-Trash") << QStringLiteral("commit") << QStringLiteral("Empty-Trash") << true;
        QTest::newRow("Delete-able") << QStringLiteral("commit") << QStringLiteral("Delete-able") << true;
        QTest::newRow("cc- in a field still") << QStringLiteral("field") << QStringLiteral("AXTextField cc-number")
                                              << true;
        QTest::newRow("cc with a Unicode hyphen in a field")
            << QStringLiteral("field") << QStringLiteral("AXTextField cc\u2010number") << true;
        // A capital that looks like a Latin one reads as it, whatever its small form looks like.
        QTest::newRow("Greek capital beta in SUBMIT") << QStringLiteral("commit") << QStringLiteral("SU\u0392MIT") << true;
        QTest::newRow("Greek capital epsilon in INVITE") << QStringLiteral("commit") << QStringLiteral("INVIT\u0395") << true;
        QTest::newRow("Greek capital upsilon in SECURITY CODE")
            << QStringLiteral("text") << QStringLiteral("SECURIT\u03A5 CODE") << true;
        QTest::newRow("letters of four folds in subscribe")
            << QStringLiteral("commit") << QStringLiteral("\u0455u\u042C\u0455\u0441r\U0001D5A8\U0001D5A1e") << true;
        QTest::newRow("long s in send") << QStringLiteral("commit") << QStringLiteral("\u017Fend") << true;
        // What a bidi control shows is not what the text holds.
        QTest::newRow("right-to-left override in a field")
            << QStringLiteral("field") << QStringLiteral("AXTextField \u202Edrowssap") << true;
        QTest::newRow("right-to-left override in a line")
            << QStringLiteral("text") << QStringLiteral("\u202E928164 si edoc emit-eno ruoY") << true;
        // 0 and 1 read as O and l, in plain ASCII too.
        QTest::newRow("Passw0rd") << QStringLiteral("field") << QStringLiteral("AXTextField Passw0rd") << true;
        QTest::newRow("0TP") << QStringLiteral("field") << QStringLiteral("AXTextField 0TP") << true;
        QTest::newRow("Socia1 security") << QStringLiteral("field") << QStringLiteral("AXTextField Socia1 security")
                                         << true;
        QTest::newRow("pipe in Delete") << QStringLiteral("commit") << QStringLiteral("De|ete") << true;
        // Letters set apart, enclosed letters, capitals running into small letters, a hyphen at a break.
        QTest::newRow("S E N D") << QStringLiteral("commit") << QStringLiteral("S E N D") << true;
        QTest::newRow("D.E.L.E.T.E") << QStringLiteral("commit") << QStringLiteral("D.E.L.E.T.E") << true;
        QTest::newRow("P A Y with no-break spaces")
            << QStringLiteral("commit") << QStringLiteral("P\u00A0A\u00A0Y now") << true;
        QTest::newRow("S E N D with thin spaces") << QStringLiteral("commit") << QStringLiteral("S\u2009E\u2009N\u2009D") << true;
        QTest::newRow("S E N D with hair spaces") << QStringLiteral("commit") << QStringLiteral("S\u200AE\u200AN\u200AD") << true;
        QTest::newRow("c v v spaced in a line") << QStringLiteral("text") << QStringLiteral("Your c v v") << true;
        QTest::newRow("S E N D with four spaces") << QStringLiteral("commit") << QStringLiteral("S    E    N    D") << true;
        QTest::newRow("S E N D with braille blanks")
            << QStringLiteral("commit") << QStringLiteral("S\u2800E\u2800N\u2800D") << true;
        QTest::newRow("Send braille blank money") << QStringLiteral("commit") << QStringLiteral("Send\u2800money") << true;
        QTest::newRow("one-time code spaced evenly")
            << QStringLiteral("text") << QStringLiteral("O N E T I M E C O D E: 418602") << true;
        QTest::newRow("your one-time code spaced evenly")
            << QStringLiteral("text") << QStringLiteral("Y O U R O N E T I M E C O D E I S 418602") << true;
        QTest::newRow("empty trash spaced evenly with braille blanks")
            << QStringLiteral("commit") << QStringLiteral("E\u2800M\u2800P\u2800T\u2800Y\u2800T\u2800R\u2800A\u2800S\u2800H") << true;
        QTest::newRow("small capitals send now")
            << QStringLiteral("commit") << QStringLiteral("\uA731\u1D07\u0274\u1D05now") << true;
        QTest::newRow("small capitals pay, then Now")
            << QStringLiteral("commit") << QStringLiteral("\u1D18\u1D00\u028FNow") << true;
        QTest::newRow("circled small send now")
            << QStringLiteral("commit") << QStringLiteral("\u24E2\u24D4\u24DD\u24D3now") << true;
        QTest::newRow("circled capital send now")
            << QStringLiteral("commit") << QStringLiteral("\u24C8\u24BA\u24C3\u24B9now") << true;
        QTest::newRow("negative circled send now")
            << QStringLiteral("commit") << QStringLiteral("\U0001F162\U0001F154\U0001F15D\U0001F153now") << true;
        QTest::newRow("small capitals running into ing, as SENDing")
            << QStringLiteral("commit") << QStringLiteral("\uA731\u1D07\u0274\u1D05ing") << true;
        QTest::newRow("now, then small capitals send")
            << QStringLiteral("commit") << QStringLiteral("now\uA731\u1D07\u0274\u1D05") << true;
        QTest::newRow("negative circled SEND")
            << QStringLiteral("commit") << QStringLiteral("\U0001F162\U0001F154\U0001F15D\U0001F153") << true;
        QTest::newRow("negative squared SEND")
            << QStringLiteral("commit") << QStringLiteral("\U0001F182\U0001F174\U0001F17D\U0001F173") << true;
        QTest::newRow("parenthesized send") << QStringLiteral("commit") << QStringLiteral("\u24AE\u24A0\u24A9\u249F") << true;
        QTest::newRow("regional indicators PAY")
            << QStringLiteral("commit") << QStringLiteral("\U0001F1F5\U0001F1E6\U0001F1FE") << true;
        QTest::newRow("SENDnow") << QStringLiteral("commit") << QStringLiteral("SENDnow") << true;
        QTest::newRow("PAYMENTSend") << QStringLiteral("commit") << QStringLiteral("PAYMENTSend") << true;
        QTest::newRow("Sub-, newline, mit") << QStringLiteral("commit") << QStringLiteral("Sub-\nmit") << true;
        // Ordinary labels stay ordinary.
        QTest::newRow("Cc recipients is no field")
            << QStringLiteral("field") << QStringLiteral("AXTextField Cc recipients") << false;
        QTest::newRow("Bcc list is no field") << QStringLiteral("field") << QStringLiteral("AXTextField Bcc list") << false;
        QTest::newRow("Bcc list with an accent is no field")
            << QStringLiteral("field") << QStringLiteral("AXTextField Bcc list \u00E9") << false;
        QTest::newRow("a b testing") << QStringLiteral("commit") << QStringLiteral("A B testing") << false;
        QTest::newRow("a b testing, wide") << QStringLiteral("commit") << QStringLiteral("A    B testing") << false;
        QTest::newRow("I O U") << QStringLiteral("commit") << QStringLiteral("I O U") << false;
        QTest::newRow("I O U in a line") << QStringLiteral("text") << QStringLiteral("I O U 40 for the tickets") << false;
        QTest::newRow("accented word is not split") << QStringLiteral("commit") << QStringLiteral("Pay\u00E9e") << false;
        // Stricter only: ordinary words stay as they were.
        QTest::newRow("capital I in Illustrate") << QStringLiteral("commit") << QStringLiteral("Illustrate") << false;
        QTest::newRow("Sending, newline, options")
            << QStringLiteral("commit") << QStringLiteral("Sending\noptions") << false;
        QTest::newRow("Café is no field") << QStringLiteral("field") << QStringLiteral("AXTextField Caf\u00E9") << false;
        // Stricter only: ordinary words stay as they were.
        QTest::newRow("Commit is not a committing word") << QStringLiteral("commit") << QStringLiteral("Commit notes")
                                                         << false;
        QTest::newRow("Sending still not send") << QStringLiteral("commit") << QStringLiteral("Sending options")
                                                << false;
        QTest::newRow("Discard is not card in text") << QStringLiteral("text") << QStringLiteral("Discard changes")
                                                     << false;
        QTest::newRow("Hello in a field") << QStringLiteral("field") << QStringLiteral("AXTextField Hello") << false;
    }

    void unicodeWords()
    {
        QFETCH(QString, rule);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        const QHash<QString, std::function<bool(const QString &)>> rules{
            {QStringLiteral("commit"), [](const QString &t) { return ScreenPolicy::commitWords().search(t); }},
            {QStringLiteral("banking"), [](const QString &t) { return ScreenPolicy::bankingWords().search(t); }},
            {QStringLiteral("text"), [](const QString &t) { return ScreenReader::textFilter().search(t); }},
            {QStringLiteral("field"), [](const QString &t) { return ScreenReader::fieldFilter().search(t); }},
            {QStringLiteral("path"), [](const QString &t) { return ScreenPolicy::signInPath().search(t); }}};
        QCOMPARE(rules.value(rule)(text), matches);
        if (const RulePattern *pattern = textRules().value(rule))
            QCOMPARE(pattern->searchFully(text), matches);
    }


    // Every rule word, in small and in capital letters, with one letter
    // replaced by each code point that looks like it or folds to it, and in
    // each disguise a person still reads: none gets past its rule, and the
    // shortcuts answer as the full reading does.
    void noLookAlikeGetsPast()
    {
        QStringList missed;
        QStringList disagree;
        int judged = 0;
        for (auto rule = textRules().cbegin(); rule != textRules().cend(); ++rule) {
            const RulePattern &pattern = **rule;
            for (const QString &word : ruleWords(pattern)) {
                QStringList texts;
                for (const QString &form : {word.toLower(), word.toUpper()}) {
                    texts.append(form);
                    for (qsizetype k = 0; k < form.size(); ++k) {
                        for (const char32_t c : lookAlikes().value(form.at(k).toLower()))
                            texts.append(form.left(k) + fromCode(c) + form.mid(k + 1));
                    }
                }
                texts += disguises(word);
                for (const QString &text : std::as_const(texts)) {
                    ++judged;
                    const bool found = pattern.search(text);
                    if (!found)
                        missed.append(rule.key() + QStringLiteral(": ") + text);
                    if (found != pattern.searchFully(text))
                        disagree.append(rule.key() + QStringLiteral(": ") + text);
                }
            }
        }
        QVERIFY2(judged > 20000, qPrintable(QString::number(judged)));
        QVERIFY2(missed.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 passed: ").arg(missed.size()).arg(judged) +
                            missed.mid(0, 30).join(QStringLiteral(" | "))));
        QVERIFY2(disagree.isEmpty(), qPrintable(disagree.mid(0, 30).join(QStringLiteral(" | "))));
    }

    // Ordinary labels and lines: each rule answers the same on the shortcut
    // and the full reading, and product names are judged as before.
    void readingsAgree_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("commits");
        QTest::addColumn<bool>("sensitiveLine");
        QTest::addColumn<bool>("sensitiveField");
        QTest::newRow("MacBook") << QStringLiteral("MacBook") << true << false << false;
        QTest::newRow("AddressBook") << QStringLiteral("AddressBook") << true << false << false;
        QTest::newRow("eBook") << QStringLiteral("eBook") << true << false << false;
        QTest::newRow("PostScript") << QStringLiteral("PostScript") << true << false << false;
        QTest::newRow("SharePoint") << QStringLiteral("SharePoint") << true << false << false;
        QTest::newRow("Connect4") << QStringLiteral("Connect4") << true << false << false;
        QTest::newRow("Cc recipients") << QStringLiteral("Cc recipients") << false << false << false;
        QTest::newRow("Bcc list") << QStringLiteral("Bcc list") << false << false << false;
        QTest::newRow("Bcc list, accented") << QStringLiteral("Bcc list (caf\u00E9)") << false << false << false;
        QTest::newRow("iPhone") << QStringLiteral("iPhone") << false << false << false;
        QTest::newRow("a plural after capitals") << QStringLiteral("Your CVVs") << false << false << true;
        QTest::newRow("a sentence") << QStringLiteral("Quarterly pipeline review with the regional sales team")
                                    << false << false << false;
        QTest::newRow("numbers") << QStringLiteral("Call 555-0100 at 10:30") << false << false << false;
        QTest::newRow("Hotpot notes") << QStringLiteral("Hotpot notes") << false << false << true;
        QTest::newRow("Illustrate") << QStringLiteral("Illustrate the I/O path") << false << false << false;
        QTest::newRow("Turn on") << QStringLiteral("Turn on") << false << false << false;
        QTest::newRow("Send money") << QStringLiteral("Send money") << true << false << false;
        QTest::newRow("One-time code") << QStringLiteral("Your one-time code is") << false << true << true;
        QTest::newRow("accented Send") << QStringLiteral("S\u00E9nd \u00E0 Marie") << true << false << false;
        QTest::newRow("line broken words") << QStringLiteral("Quarterly\nreview") << false << false << false;
        QTest::newRow("Greek") << QStringLiteral("\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1")
                               << false << false << false;
        QTest::newRow("Cyrillic") << QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442") << false << false
                                  << false;
    }

    void readingsAgree()
    {
        QFETCH(QString, text);
        QFETCH(bool, commits);
        QFETCH(bool, sensitiveLine);
        QFETCH(bool, sensitiveField);
        for (const RulePattern *rule : textRules())
            QCOMPARE(rule->search(text), rule->searchFully(text));
        QCOMPARE(ScreenPolicy::commitWords().search(text), commits);
        QCOMPARE(ScreenReader::textFilter().search(text), sensitiveLine);
        QCOMPARE(ScreenReader::fieldFilter().search(text), sensitiveField);
    }

    void unicodeWordsInTheRules()
    {
        QCOMPARE(ScreenPolicy::approval(action(QStringLiteral("click")), element(QStringLiteral("Send²"))),
                 Answer(QStringLiteral("Click \"Send²\"")));
        QCOMPARE(ScreenPolicy::checkApp(QStringLiteral("Bank²")), refusedApp);
        auto window = MemoryNode::make(QStringLiteral("AXWindow"));
        window->add(MemoryNode::make(QStringLiteral("AXStaticText"), QStringLiteral("SSN¹: 123")));
        window->add(MemoryNode::make(QStringLiteral("AXStaticText"), QStringLiteral("Your password² is")));
        window->add(MemoryNode::make(QStringLiteral("AXStaticText"), QStringLiteral("Notes²")));
        QCOMPARE(ScreenReader::read(window).text, QStringLiteral("Notes²"));
    }

    void refuse()
    {
        QFETCH(ScreenAction, action);
        QFETCH(int, appCount);
        QFETCH(std::optional<int>, current);
        QFETCH(Answer, expected);
        QCOMPARE(ScreenPolicy::refuse(action, apps(appCount), current), expected);
    }
};

QTEST_GUILESS_MAIN(TestScreenPolicy)
#include "test_screen_policy.moc"
