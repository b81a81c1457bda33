#pragma once

// Rules of the Mac's own that no reply of the service can lift: which
// applications and web addresses the agent never opens or reads, which actions
// it refuses, and which wait for the user's OK. Each answer is one sentence for
// the user, or nothing when the action may pass. Pure functions over fixed
// tables; safe from any thread.

#include "agent/RulePattern.h"
#include "agent/ScreenRun.h"
#include "agent/StepProtocol.h"
#include "base/Pattern.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ScreenPolicy {

inline constexpr int maxApps = 6;

// The refusal of a password, banking, terminal or system application.
const QString &refusedAppSentence();

// Application names refused outright, lower case, compared whole.
const QStringList &blockedApps();
// The names Linux gives its terminals, password managers, key stores and
// system tools, and their desktop entry ids; lower case, compared whole (an
// id also by its last part) with a name prepared as checkApp does.
const QStringList &blockedLinuxApps();
// Banking and payment words that refuse an application name, read as the
// other rules read text (see RulePattern).
const RulePattern &bankingWords();
// The patterns follow ICU's syntax and Unicode's word rules, and match case-insensitively anywhere.

// Refused web hosts, tried in order against the lower-cased host; the last
// row is the two social networks.
const QList<Pattern> &blockedHosts();
// A sign-in, password or payment step in an address's path.
const Pattern &signInPath();
// Labels whose click commits something and needs the user's OK; judged on
// the whole label, look-alike letters folded (see RulePattern).
const RulePattern &commitWords();

// The name in an application address ("app:Mail" gives "Mail"), or nothing
// for any other text.
std::optional<QString> appName(const QString &address);
std::optional<QString> checkApp(const QString &name);
// Refuses an application whose desktop entry lists these categories
// (its "Categories" key): a terminal emulator or a settings panel.
std::optional<QString> checkCategories(const QStringList &categories);
std::optional<QString> checkURL(const QString &address);
std::optional<QString> approval(const ScreenAction &action, const std::optional<ElementInfo> &element);
std::optional<QString> refuse(const ScreenAction &action, const QList<AgentApp> &apps, std::optional<int> current);

} // namespace ScreenPolicy
