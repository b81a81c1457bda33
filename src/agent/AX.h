#pragma once

// The agent's reach into other applications: finding a process's window,
// attribute text, the trust check, and the few actions it performs on
// elements (typing, choosing a menu entry, scrolling).

#include "platform/UINode.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>

class Wakeup;

namespace AX {

// The address of the platform's accessibility privacy settings.
inline constexpr char settingsAddress[] =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

// Opens the accessibility privacy settings; when this system has no such
// pane, opens nothing and answers a sentence saying so.
std::optional<QString> openSettings();
// Whether this application may use the accessibility interface; `prompt`
// asks the system to allow it first.
bool trusted(bool prompt = false);
// An attribute value as text: text unchanged, a number in its shortest form,
// an address in full; anything else is the empty text.
QString string(const QVariant &value);
// The window of a process: its focused window, else its main window, else
// its first window; null when it has none.
UINodePtr window(qint32 pid);

} // namespace AX

namespace AXActor {

inline constexpr int menuSearchLimit = 400;
inline constexpr int scrollSearchLimit = 2000;
inline constexpr double scrollStep = 0.3;

// What became of a typing.
enum class Typed {
    refused,    // the element did not take the text
    typed,      // the text was taken (and Return pressed, when asked for)
    keyRefused, // the text was taken, the Return key was not
};

// Focuses the element and sets its value; with `submit`, then presses Return
// in the process.
Typed type(const UINodePtr &element, const QString &text, bool submit, qint32 pid);
// Chooses `value` in a combo box, or in the menu a press of the element opens
// (names compared as they are sent, collapsed and ignoring case); a value
// not in the menu, or an entry that refuses the press, closes the menu with
// Escape. The pause for the menu to open ends early when `wakeup` fires.
QCoro::Task<bool> select(UINodePtr element, QString value, Wakeup *wakeup = nullptr);
// Moves the vertical scroll bar of the first scroll area (from the end of
// the window) whose bar can move by a step, held within the ends. True only
// when the bar's position changed: false when nothing in the window
// scrolls, the bar is already at that end, or it refused the position.
bool scroll(const UINodePtr &window, bool down);

} // namespace AXActor
