#pragma once

// The keyboard beyond what Qt Quick 6.4 does by itself, for every window:
// - Return and Enter, with any modifiers, on a focused button or link press
//   it, as Space does (a click, see Ui::click), instead of reaching the form's
//   default action or a window's shortcut (the send keys); in a text box of
//   several lines they start a new line whatever the modifiers. Only from a
//   field or a check box do they go on to the form (its Keys handlers, and
//   the window's shortcuts); what any other control leaves unanswered goes
//   no further.
// - Tab and Backtab in a text box of several lines move the focus on instead
//   of typing a tab.
// - A control that takes the focus from the keyboard is scrolled into sight
//   in every scroll view around it, so Tab never leaves the focus below the
//   fold.

class QQuickItem;

namespace Ui {

// Idempotent; needs the application object.
void installKeyboard();

// Scrolls each flickable around `item`, innermost first, just enough to show
// it whole with a small margin (its top, when it is taller than the view).
void reveal(QQuickItem *item);

} // namespace Ui
