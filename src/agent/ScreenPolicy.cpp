#include "agent/ScreenPolicy.h"

#include "base/Text.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

namespace {

// A host that is one of the domains, or ends with a dot and one of them.
Pattern domains(const QStringList &names)
{
    QStringList escaped;
    for (const QString &n : names)
        escaped << QRegularExpression::escape(n);
    return Pattern(QStringLiteral("(^|\\.)(") + escaped.join(u'|') + QStringLiteral(")$"));
}

// A host with one of the names as any label but the last, under any domain.
Pattern labels(const QStringList &names)
{
    return Pattern(QStringLiteral("(^|\\.)(") + names.join(u'|') + QStringLiteral(")\\."));
}

QString trimmedSpacesAndTabs(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && (s[begin] == u' ' || s[begin] == u'\t'))
        ++begin;
    while (end > begin && (s[end - 1] == u' ' || s[end - 1] == u'\t'))
        --end;
    return s.mid(begin, end - begin);
}

QString quoted(const QString &s)
{
    return u'"' + s + u'"';
}

// Whether clicking the element commits something, judged on every name it
// goes by.
bool commits(const ElementInfo &element)
{
    const auto judged = [](const QString &name) { return ScreenPolicy::commitWords().search(name); };
    return judged(element.wholeLabel) || std::any_of(element.labels.cbegin(), element.labels.cend(), judged);
}

const QString socialSentence = QStringLiteral("Zib Agent does not work on LinkedIn or Instagram yet.");
const QString notWebSentence = QStringLiteral("That is not a web address.");

} // namespace

namespace ScreenPolicy {

const QString &refusedAppSentence()
{
    static const QString sentence =
        QStringLiteral("Zib Agent never works in password, banking, Terminal or system apps.");
    return sentence;
}

const QStringList &blockedApps()
{
    static const QStringList names{
        // Password managers: reading them would put secrets in front of the service.
        QStringLiteral("keychain access"),
        QStringLiteral("passwords"),
        QStringLiteral("1password"),
        QStringLiteral("1password 7"),
        QStringLiteral("1password 8"),
        QStringLiteral("lastpass"),
        QStringLiteral("bitwarden"),
        QStringLiteral("dashlane"),
        QStringLiteral("keeper password manager"),
        // Terminals and automation: typing there runs commands.
        QStringLiteral("terminal"),
        QStringLiteral("iterm"),
        QStringLiteral("iterm2"),
        QStringLiteral("warp"),
        QStringLiteral("script editor"),
        QStringLiteral("automator"),
        QStringLiteral("shortcuts"),
        // System tools: settings, processes, disks and migrations are not the agent's to touch.
        QStringLiteral("system settings"),
        QStringLiteral("system preferences"),
        QStringLiteral("activity monitor"),
        QStringLiteral("disk utility"),
        QStringLiteral("console"),
        QStringLiteral("migration assistant"),
        // Itself: the agent would approve its own actions.
        QStringLiteral("zib"),
        // Social networks: refused earlier with a sentence of their own.
        QStringLiteral("linkedin"),
        QStringLiteral("instagram"),
    };
    return names;
}

const QStringList &blockedLinuxApps()
{
    static const QStringList names{
        // Terminals.
        QStringLiteral("xterm"),
        QStringLiteral("uxterm"),
        QStringLiteral("debian-xterm"),
        QStringLiteral("debian-uxterm"),
        QStringLiteral("konsole"),
        QStringLiteral("gnome terminal"),
        QStringLiteral("gnome-terminal"),
        QStringLiteral("xfce terminal"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("mate terminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("terminator"),
        QStringLiteral("tilix"),
        QStringLiteral("kitty"),
        QStringLiteral("alacritty"),
        QStringLiteral("wezterm"),
        QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),
        QStringLiteral("rxvt-unicode"),
        QStringLiteral("guake"),
        QStringLiteral("yakuake"),
        QStringLiteral("tilda"),
        QStringLiteral("terminology"),
        QStringLiteral("sakura"),
        QStringLiteral("ptyxis"),
        QStringLiteral("x-terminal-emulator"),
        // Password managers and key stores.
        QStringLiteral("passwords and keys"),
        QStringLiteral("seahorse"),
        QStringLiteral("org.gnome.seahorse.application"),
        QStringLiteral("keepassxc"),
        QStringLiteral("keepass"),
        QStringLiteral("keepass2"),
        QStringLiteral("keepassx"),
        QStringLiteral("kwalletmanager"),
        QStringLiteral("kwalletmanager5"),
        QStringLiteral("kde wallet manager"),
        QStringLiteral("kleopatra"),
        QStringLiteral("secrets"),
        QStringLiteral("password safe"),
        QStringLiteral("qtpass"),
        QStringLiteral("enpass"),
        QStringLiteral("proton pass"),
        // System settings and tools.
        QStringLiteral("settings"),
        QStringLiteral("gnome-control-center"),
        QStringLiteral("systemsettings"),
        QStringLiteral("systemsettings5"),
        QStringLiteral("kcmshell"),
        QStringLiteral("kcmshell5"),
        QStringLiteral("kcmshell6"),
        QStringLiteral("xfce-settings-manager"),
        QStringLiteral("xfce4-settings-manager"),
        QStringLiteral("settings manager"),
        QStringLiteral("mate-control-center"),
        QStringLiteral("control center"),
        QStringLiteral("cinnamon-settings"),
        QStringLiteral("system monitor"),
        QStringLiteral("gnome-system-monitor"),
        QStringLiteral("systemmonitor"),
        QStringLiteral("task manager"),
        QStringLiteral("disks"),
        QStringLiteral("gnome-disks"),
        QStringLiteral("diskutility"),
        QStringLiteral("gparted"),
        QStringLiteral("dconf editor"),
        QStringLiteral("dconf-editor"),
    };
    return names;
}

const RulePattern &bankingWords()
{
    static const RulePattern re(
        QStringLiteral("\\b(bank|banking|wallet|crypto|coinbase|robinhood|venmo|paypal|zelle|cash app|mychart)\\b"));
    return re;
}

const QList<Pattern> &blockedHosts()
{
    static const QList<Pattern> rows{
        // Large banks, card issuers and brokerages: accounts and money move there.
        domains({QStringLiteral("chase.com"), QStringLiteral("bankofamerica.com"), QStringLiteral("wellsfargo.com"),
                 QStringLiteral("citi.com"), QStringLiteral("capitalone.com"), QStringLiteral("usbank.com"),
                 QStringLiteral("pnc.com"), QStringLiteral("truist.com"), QStringLiteral("americanexpress.com"),
                 QStringLiteral("discover.com"), QStringLiteral("schwab.com"), QStringLiteral("fidelity.com"),
                 QStringLiteral("vanguard.com"), QStringLiteral("etrade.com")}),
        // Payment, trading and cryptocurrency-exchange services: one click sends money.
        domains({QStringLiteral("paypal.com"), QStringLiteral("venmo.com"), QStringLiteral("robinhood.com"),
                 QStringLiteral("coinbase.com"), QStringLiteral("kraken.com")}),
        // A payment app that lives under its own top-level domain.
        domains({QStringLiteral("cash.app")}),
        // Patient portals and appointment services: health records, wherever they are hosted.
        labels({QStringLiteral("mychart"), QStringLiteral("zocdoc"), QStringLiteral("followmyhealth"),
                QStringLiteral("healow"), QStringLiteral("patientportal")}),
        // Password managers' web vaults.
        domains({QStringLiteral("1password.com"), QStringLiteral("lastpass.com"), QStringLiteral("bitwarden.com"),
                 QStringLiteral("dashlane.com"), QStringLiteral("keepersecurity.com")}),
        // The account and security pages of the largest mail provider: password and recovery settings.
        domains({QStringLiteral("accounts.google.com")}),
        // Government and military hosts.
        Pattern(QStringLiteral("\\.(gov|mil)$")),
        // The two social networks the agent does not work on yet; must stay last.
        domains({QStringLiteral("linkedin.com"), QStringLiteral("instagram.com")}),
    };
    return rows;
}

const Pattern &signInPath()
{
    static const Pattern re(QStringLiteral(
        "/(login|signin|sign-in|logon|auth|password|reset|2fa|mfa|verify|checkout|billing|payment)s?\\b"));
    return re;
}

const RulePattern &commitWords()
{
    static const RulePattern re(QStringLiteral(
        "\\b(send|post|submit|publish|pay|buy|purchase|order|checkout|delete|remove|invite|connect|follow|sign|confirm|"
        "transfer|book|reply|share|apply|subscribe|unsubscribe|donate|place|schedule|accept|decline|empty trash|"
        "erase)\\b"));
    return re;
}

std::optional<QString> appName(const QString &address)
{
    if (!address.startsWith(QLatin1String("app:"), Qt::CaseInsensitive))
        return std::nullopt;
    // The prefix must be four whole characters: "app:" with a mark on the colon is not it.
    if (address.size() > 4) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, address);
        finder.setPosition(4);
        if (!finder.isAtBoundary())
            return std::nullopt;
    }
    const QStringList pieces = address.mid(4).split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return QString();
    return trimmedSpacesAndTabs(pieces.first());
}

std::optional<QString> checkApp(const QString &name)
{
    // Compared as the user reads it: invisible format characters do not make another name.
    QString n = text::withoutFormatCharacters(trimmedSpacesAndTabs(name)).toLower();
    if (n.endsWith(QLatin1String(".app")))
        n.chop(4);
    else if (n.endsWith(QLatin1String(".desktop")))
        n.chop(8);
    if (n.isEmpty())
        return QStringLiteral("Name the app to open, like app:Mail.");
    if (n == u"linkedin" || n == u"instagram")
        return socialSentence;
    // A desktop entry id ("org.kde.konsole") also goes by its last part.
    const QString lastPart = n.contains(u' ') ? n : n.section(u'.', -1);
    // Names are compared as they read: "Kеepassxc" with a Cyrillic е is KeePassXC.
    static const QSet<QString> refused = [] {
        QSet<QString> out;
        for (const QStringList *list : {&blockedApps(), &blockedLinuxApps()}) {
            for (const QString &name : *list)
                out.insert(RuleText::folded(name));
        }
        return out;
    }();
    const auto blocked = [](const QString &candidate) { return refused.contains(RuleText::folded(candidate)); };
    if (blocked(n) || blocked(lastPart) || bankingWords().search(n))
        return refusedAppSentence();
    return std::nullopt;
}

std::optional<QString> checkCategories(const QStringList &categories)
{
    // A terminal runs whatever is typed; a settings panel changes passwords,
    // accounts, networks and sharing.
    for (const QLatin1String refused : {QLatin1String("TerminalEmulator"), QLatin1String("Settings"),
                                        QLatin1String("X-GNOME-Settings-Panel")}) {
        if (categories.contains(refused))
            return refusedAppSentence();
    }
    return std::nullopt;
}

std::optional<QString> checkURL(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return notWebSentence;
    const QString scheme = url.scheme().toLower();
    QString host = url.host().toLower();
    if (host.isEmpty())
        return notWebSentence;
    if (scheme != u"https" && scheme != u"http")
        return QStringLiteral("Zib Agent only opens web pages.");
    // "chase.com." is the same site as "chase.com"; the rows match on the name without the root dot.
    if (host.endsWith(u'.'))
        host.chop(1);
    const QList<Pattern> &hosts = blockedHosts();
    if (hosts.last().search(host))
        return socialSentence;
    for (const Pattern &row : hosts) {
        if (row.search(host))
            return QStringLiteral("Zib Agent never works on banking, payment, health, password or government sites.");
    }
    if (signInPath().search(url.path(QUrl::FullyDecoded)))
        return QStringLiteral("Zib Agent never works on sign in, password or payment pages.");
    return std::nullopt;
}

std::optional<QString> approval(const ScreenAction &action, const std::optional<ElementInfo> &element)
{
    if (action.kind == u"click" && element && commits(*element))
        return QStringLiteral("Click ") + quoted(element->label);
    if (action.kind == u"type" && action.submit.value_or(false))
        return QStringLiteral("Type and press Return in ") +
               quoted(element ? element->label : QStringLiteral("the field"));
    return std::nullopt;
}

std::optional<QString> refuse(const ScreenAction &action, const QList<AgentApp> &apps, std::optional<int> current)
{
    const QString &kind = action.kind;
    const QString url = action.url.value_or(QString());
    if (kind == u"open") {
        if (apps.size() >= maxApps)
            return QStringLiteral("Zib Agent works in at most %1 apps at once.").arg(maxApps);
        if (const auto name = appName(url))
            return checkApp(*name);
        return checkURL(url);
    }
    if (kind == u"navigate") {
        if (appName(url))
            return QStringLiteral("Use open for an app.");
        return checkURL(url);
    }
    if (kind == u"switch" || kind == u"close") {
        if (action.tab) {
            for (const AgentApp &a : apps) {
                if (a.tab == *action.tab)
                    return std::nullopt;
            }
        }
        return QStringLiteral("There is no agent app %1.").arg(action.tab.value_or(-1));
    }
    if (kind == u"click" || kind == u"type" || kind == u"select" || kind == u"scroll") {
        if (!current)
            return QStringLiteral("There is no agent app open yet.");
        return std::nullopt;
    }
    if (kind == u"crm_find" || kind == u"crm_note" || kind == u"crm_task" || kind == u"crm_lead" || kind == u"ask" ||
        kind == u"done")
        return std::nullopt;
    return QStringLiteral("Zib Agent can't ") + quoted(kind) + u'.';
}

} // namespace ScreenPolicy
