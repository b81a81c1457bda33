#include "ui/Keyboard.h"

#include "ui/ControlStates.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

namespace {

// Space left between a revealed control and the edge of its view.
constexpr qreal margin = 16;

// Return or Enter, whatever the modifiers: a modifier never turns a press of
// the focused control into the form's default action.
bool isReturn(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

bool isPlainButton(const QQuickItem *item)
{
    return item->inherits("QQuickAbstractButton") && !item->property("checkable").toBool();
}

// The controls a form's default action answers from when Return is left to
// it: a field and a check box (the consent box). A plain button answers
// Return itself, so the form's default button runs the action by its click.
bool reachesDefaultAction(const QQuickItem *focused)
{
    return focused->inherits("QQuickTextInput") ||
           (focused->inherits("QQuickAbstractButton") && focused->property("checkable").toBool());
}

class Keyboard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::FocusIn && type != QEvent::ShortcutOverride)
            return false;
        auto *item = qobject_cast<QQuickItem *>(watched);
        if (!item || !item->window())
            return false;
        QQuickItem *focused = item->window()->activeFocusItem();
        // A focused control that answers Return itself keeps it from a
        // window's shortcut (the send keys): a button or link is pressed, a
        // text box of several lines takes a line break.
        if (type == QEvent::ShortcutOverride) {
            if (focused != item || !isReturn(static_cast<QKeyEvent *>(event)) ||
                !(isPlainButton(item) || item->inherits("QQuickTextEdit")))
                return false;
            event->accept();
            return true;
        }
        if (focused != item) {
            // Return the focused control left unanswered, on its way up to
            // the form: the one gate of every default action.
            if (type == QEvent::KeyPress && focused && isReturn(static_cast<QKeyEvent *>(event)) &&
                !reachesDefaultAction(focused))
                return true;
            return false;
        }
        if (type == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // A click shows what it clicked; a window coming back keeps its place.
            if (reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason &&
                reason != Qt::PopupFocusReason) {
                // After the layout the focus change may bring (a page that has just become visible).
                QTimer::singleShot(0, item, [item] { Ui::reveal(item); });
            }
            return false;
        }
        auto *key = static_cast<QKeyEvent *>(event);
        // A text box of several lines takes no tab characters: Tab moves on.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && item->inherits("QQuickTextEdit")) {
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            if (QQuickItem *next = item->nextItemInFocusChain(forward))
                next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        // Return with Ctrl, Alt or Meta in a text box of several lines starts
        // a new line as Return alone does, rather than doing nothing (Shift
        // keeps its own line break).
        const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
        if (isReturn(key) && item->inherits("QQuickTextEdit") && held != Qt::NoModifier &&
            held != Qt::ShiftModifier) {
            QKeyEvent plain(QEvent::KeyPress, key->key(), key->modifiers() & Qt::KeypadModifier, QStringLiteral("\r"),
                            key->isAutoRepeat());
            QCoreApplication::sendEvent(item, &plain);
            return true;
        }
        if (!isReturn(key) || !isPlainButton(item))
            return false;
        if (!key->isAutoRepeat())
            Ui::click(item);
        return true;
    }
};

} // namespace

namespace Ui {

void installKeyboard()
{
    static QPointer<Keyboard> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new Keyboard(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

void reveal(QQuickItem *item)
{
    if (!item)
        return;
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        const QRectF shown = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
        const qreal height = view->height();
        qreal shift = 0;
        if (shown.top() < margin || shown.height() + 2 * margin > height)
            shift = shown.top() - margin;
        else if (shown.bottom() > height - margin)
            shift = shown.bottom() - (height - margin);
        if (shift == 0)
            continue;
        const qreal originY = view->property("originY").toReal();
        const qreal maxY = originY + std::max<qreal>(0, view->property("contentHeight").toReal() - height);
        const qreal y = std::clamp(view->property("contentY").toReal() + shift, originY, maxY);
        view->setProperty("contentY", y);
    }
}

} // namespace Ui
