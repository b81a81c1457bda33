#pragma once

// The states the controls report to assistive technology, and what their
// actions do. Qt Quick 6.4 builds an item's accessible state from its
// Accessible attached properties alone, so a disabled button is announced as
// enabled and focusable; it sets a control's role back to its own when
// accessibility starts (a switch reads as a push button); and its Press action
// on a button does nothing while it reports success. This puts Qt's own
// interface for each control behind one that adds what the item itself knows:
// - disabled and not focusable while it is disabled (also through a disabled
//   ancestor); not focusable while it is out of sight or takes no focus, nor
//   ever as a static text (and then without the SetFocus action);
// - names, descriptions and a static text's words through the text interface
//   without the bidirectional marks (a rich text's also without its markup);
//   a scroll bar's direction as its name;
// - the role the control declares in its property `reportedRole` (an
//   Accessible role), when it has one;
// - for a check box: checkable, and checked as the switch's `isOn` or else
//   the control's `checked`;
// - on a button: Press, and on a check box also Toggle, doing what a click does;
// - a secure field's text and value as its mask;
// - behind a modal sheet: not shown, not focusable, no action; focused only
//   when it has the keyboard focus itself, not on the way to it.

class QAccessibleInterface;
class QObject;
class QQuickItem;
class QString;

namespace Ui {

// For a factory of interfaces that wrap Qt's: the item asked about, once
// for its most derived class, and never while Qt's own interface of an item
// is being made.
QQuickItem *itemToWrap(const QString &className, QObject *object);
// Qt's own interface of the item, made by Qt's factories alone.
QAccessibleInterface *qtInterface(QQuickItem *item);

// Idempotent; call before the first view is shown. Interfaces Qt made before
// are kept as they are.
void installControlStates();

// What a click does on a button (an abstract button of Qt Quick): one that
// takes the focus on a click takes it; a checkable one changes its check
// first; then it reports the click. Nothing on a button
// that is disabled or not shown. True when it was clicked.
bool click(QQuickItem *button);

// Whether a modal sheet or dialog shows over `item` (the item is in none of
// the popups from the topmost modal one up): then it is out of reach for
// every way in, as it is for the pointer and the keyboard.
bool behindModal(const QQuickItem *item);

} // namespace Ui
