#include "ui/ControlStates.h"

#include "ui/ForwardedText.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextDocument>

#include <algorithm>

namespace {

bool isButton(const QQuickItem *item)
{
    return item->inherits("QQuickAbstractButton");
}


bool isPlainText(const QQuickItem *item)
{
    if (!item->inherits("QQuickText"))
        return false;
    const int format = item->property("textFormat").toInt();
    return format == Qt::PlainText ||
           (format == Qt::AutoText && !Qt::mightBeRichText(item->property("text").toString()));
}

// The marks that keep an outside name from turning a sentence around on
// screen, and set the sentence's direction, are noise to speech and braille.
QString withoutMarks(QString text)
{
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    });
    return text;
}

// The characters from `start` up to `end` (-1: to the end), as a text interface answers.
QString slice(const QString &all, int start, int end)
{
    if (end < 0 || end > all.size())
        end = int(all.size());
    return start < 0 || start >= end ? QString() : all.mid(start, end - start);
}

// A static text's words through the text interface: Qt Quick 6.4
// answers an empty text there. Nothing of it can be selected or edited.
class TextReading : public QAccessibleTextInterface
{
public:
    explicit TextReading(QQuickItem *item)
        : m_item(item)
    {}
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return slice(words(), start, end); }
    int characterCount() const override { return int(words().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QString words() const
    {
        if (!m_item)
            return {};
        const QString shown = m_item->property("text").toString();
        if (isPlainText(m_item))
            return withoutMarks(shown);
        // Rich text (a highlighted headline): its words without the markup.
        QTextDocument document;
        document.setHtml(shown);
        return withoutMarks(document.toPlainText());
    }
    QPointer<QQuickItem> m_item;
};

// The popup a popup item is drawn for (Qt Quick makes the popup its owner).
QObject *popupOf(const QQuickItem *popupItem)
{
    QObject *popup = popupItem->parent();
    return popup && popup->inherits("QQuickPopup") ? popup : nullptr;
}

// Whether the item is a field that masks what is typed in it.
bool isSecret(const QObject *item)
{
    if (!item || !item->inherits("QQuickTextInput"))
        return false;
    const QVariant echo = item->property("echoMode");
    return echo.isValid() && echo.toInt() != 0; // 0: TextInput.Normal
}

// A secure field's text as its mask: one mask character for each character
// typed, none without an echo, never what was typed. Positions (the caret,
// the selection, where a character is drawn) are Qt's; the words are not.
class MaskedText : public Ui::ForwardedText
{
public:
    explicit MaskedText(QQuickItem *item, QAccessibleInterface *qt)
        : m_item(item)
        , m_qt(qt)
    {}
    int cursorPosition() const override { return std::clamp(ForwardedText::cursorPosition(), 0, characterCount()); }
    QString text(int start, int end) const override { return slice(masked(), start, end); }
    int characterCount() const override { return int(masked().size()); }
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // The mask of what is typed, as drawn: what is shown for a moment of the
    // last character typed is masked too.
    QString masked() const
    {
        if (!m_item)
            return {};
        const qsizetype count = m_item->property("displayText").toString().size();
        QString mask = m_item->property("passwordCharacter").toString().left(1);
        if (mask.isEmpty())
            mask = QStringLiteral("\u2022");
        return QString(count, mask.at(0));
    }

private:
    QAccessibleTextInterface *forwardedText() const override
    {
        return static_cast<QAccessibleTextInterface *>(m_qt->interface_cast(QAccessible::TextInterface));
    }
    QPointer<QQuickItem> m_item;
    QAccessibleInterface *m_qt;
};

// Qt's interface for a control, with the state the control itself knows.
// Everything else is Qt's answer; Qt's interface stays registered under its
// own id (its sub-interfaces and children are still Qt's) and goes with this.
class ControlState : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ControlState(QQuickItem *item, QAccessibleInterface *qt)
        : m_item(item)
        , m_qt(qt)
        , m_qtId(QAccessible::uniqueId(qt))
        , m_text(item)
        , m_masked(item, qt)
    {}
    ~ControlState() override
    {
        // The cache may have deleted Qt's interface already, with the item,
        // and given its id to another.
        if (QAccessible::accessibleInterface(m_qtId) == m_qt)
            QAccessible::deleteAccessibleInterface(m_qtId);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = m_qt->state();
        if (m_item && !m_item->isEnabled()) { // isEnabled() includes the ancestors
            s.disabled = true;
            s.focusable = false;
        }
        // A control of a page out of sight, or one the keyboard never reaches
        // (a scroll bar), takes no focus.
        // A scroll bar with nothing to scroll is not drawn.
        const bool undrawnBar = m_item && m_item->inherits("QQuickScrollBar") && m_item->property("size").toReal() >= 1;
        if (m_item && (!m_item->isVisible() || undrawnBar)) {
            s.invisible = true;
            s.focusable = false;
            s.focused = false;
        }
        if (const QVariant policy = m_item ? m_item->property("focusPolicy") : QVariant();
            policy.isValid() && policy.toInt() == Qt::NoFocus)
            s.focusable = false;
        // Qt Quick makes every static text focusable: a text is read, never focused.
        if (m_item && m_item->inherits("QQuickText"))
            s.focusable = false;
        // Behind a modal sheet nothing is shown to a screen reader, nor reachable.
        if (Ui::behindModal(m_item)) {
            s.invisible = true;
            s.focusable = false;
            s.focused = false;
        }
        // Qt Quick reports every focus scope on the way to the focused control
        // as focused (a sheet, a scroll view, a panel): only the control is.
        if (s.focused && m_item && (!m_item->window() || m_item->window()->activeFocusItem() != m_item))
            s.focused = false;
        if (m_item && checkBox()) {
            s.checkable = true;
            const QVariant on = m_item->property("isOn"); // our switch; Qt's check box has `checked`
            s.checked = (on.isValid() ? on : m_item->property("checked")).toBool();
        }
        return s;
    }

    bool isValid() const override { return m_item && m_qt->isValid(); }
    QObject *object() const override { return m_item; }
    QWindow *window() const override { return m_qt->window(); }
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        return m_qt->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return self(m_qt->focusChild()); }
    QAccessibleInterface *childAt(int x, int y) const override { return m_qt->childAt(x, y); }
    QAccessibleInterface *parent() const override { return m_qt->parent(); }
    QAccessibleInterface *child(int index) const override { return m_qt->child(index); }
    int childCount() const override { return m_qt->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override { return m_qt->indexOfChild(child); }
    QString text(QAccessible::Text t) const override
    {
        // A secure field's value is its mask; its name and description are
        // its label and hint, never what was typed.
        if (t == QAccessible::Value && isSecret(m_item))
            return m_masked.masked();
        const QString qt = withoutMarks(m_qt->text(t));
        // A scroll bar has no label of its own: it is named by its direction.
        if (t == QAccessible::Name && qt.isEmpty() && m_item && m_item->inherits("QQuickScrollBar"))
            return m_item->property("orientation").toInt() == Qt::Horizontal ? QStringLiteral("Horizontal scroll bar")
                                                                                : QStringLiteral("Vertical scroll bar");
        return qt;
    }
    void setText(QAccessible::Text t, const QString &text) override { m_qt->setText(t, text); }
    QRect rect() const override { return m_qt->rect(); }
    QAccessible::Role role() const override
    {
        const QVariant declared = m_item ? m_item->property("reportedRole") : QVariant();
        return declared.isValid() ? QAccessible::Role(declared.toInt()) : m_qt->role();
    }
    QColor foregroundColor() const override { return m_qt->foregroundColor(); }
    QColor backgroundColor() const override { return m_qt->backgroundColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface && m_item)
            return static_cast<QAccessibleActionInterface *>(this);
        if (type == QAccessible::TextInterface && m_item && m_item->inherits("QQuickText"))
            return static_cast<QAccessibleTextInterface *>(&m_text);
        if (isSecret(m_item)) {
            if (type == QAccessible::TextInterface)
                return static_cast<QAccessibleTextInterface *>(&m_masked);
            // Its value is the mask; nothing typed is read or copied out.
            if (type == QAccessible::EditableTextInterface || type == QAccessible::ValueInterface)
                return nullptr;
        }
        return m_qt->interface_cast(type);
    }

    // A button's actions: Qt's, with Press (and Toggle on a check box) doing what a click does.
    QStringList actionNames() const override
    {
        QStringList names = clicks();
        const bool focusable = state().focusable;
        if (const QAccessibleActionInterface *qt = qtActions())
            for (const QString &name : qt->actionNames())
                if (!names.contains(name) && (focusable || name != setFocusAction()))
                    names << name;
        return names;
    }
    void doAction(const QString &name) override
    {
        if (!actionNames().contains(name) || Ui::behindModal(m_item))
            return;
        if (clicks().contains(name))
            Ui::click(m_item);
        else if (QAccessibleActionInterface *qt = qtActions())
            qt->doAction(name);
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        const QAccessibleActionInterface *qt = qtActions();
        return qt ? qt->keyBindingsForAction(name) : QStringList();
    }

private:
    bool checkBox() const
    {
        const QAccessible::Role r = role();
        return r == QAccessible::CheckBox || r == QAccessible::RadioButton;
    }
    QStringList clicks() const
    {
        if (!m_item || !isButton(m_item))
            return {};
        if (checkBox())
            return {toggleAction(), pressAction()};
        return {pressAction()};
    }
    QAccessibleActionInterface *qtActions() const
    {
        return static_cast<QAccessibleActionInterface *>(m_qt->interface_cast(QAccessible::ActionInterface));
    }

    QAccessibleInterface *self(QAccessibleInterface *found) const
    {
        return found == m_qt ? const_cast<ControlState *>(this) : found;
    }

    QPointer<QQuickItem> m_item;
    QAccessibleInterface *m_qt;
    QAccessible::Id m_qtId;
    TextReading m_text;
    MaskedText m_masked;
};

QAccessibleInterface *controlStates(const QString &className, QObject *object)
{
    // Only the controls a user operates and the texts: other items (the web
    // view among them) have interfaces their own code expects to find as
    // they made them.
    QQuickItem *item = Ui::itemToWrap(className, object);
    if (!item ||
        !(item->inherits("QQuickControl") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit") ||
          item->inherits("QQuickText")))
        return nullptr;
    QAccessibleInterface *qt = Ui::qtInterface(item);
    return qt ? new ControlState(item, qt) : nullptr;
}

} // namespace

// The popups shown are the visible popup items in the window's overlay,
// bottom to top; above the topmost modal one, a popup it opened (a menu).
bool Ui::behindModal(const QQuickItem *item)
{
    const QQuickWindow *window = item ? item->window() : nullptr;
    if (!window)
        return false;
    // The overlay that holds the popups shown: a child of the window's content item.
    const QQuickItem *overlay = nullptr;
    for (const QQuickItem *child : window->contentItem()->childItems())
        if (child->inherits("QQuickOverlay"))
            overlay = child;
    if (!overlay || !overlay->isVisible())
        return false;
    QList<QQuickItem *> shown; // bottom to top
    for (QQuickItem *child : overlay->childItems())
        if (child->isVisible() && child->inherits("QQuickPopupItem"))
            shown << child;
    std::stable_sort(shown.begin(), shown.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    bool aboveModal = false;
    bool blocked = false;
    for (QQuickItem *popupItem : shown) {
        const QObject *popup = popupOf(popupItem);
        const bool modal = popup && popup->property("modal").toBool();
        const bool inside = popupItem == item || popupItem->isAncestorOf(item);
        if (modal) {
            aboveModal = true;
            blocked = !inside;
        } else if (aboveModal && inside) {
            blocked = false;
        }
    }
    return blocked;
}

namespace {
// Set while Qt's own factories are asked for the interface being wrapped.
bool askingQt = false;
} // namespace

namespace Ui {

QQuickItem *itemToWrap(const QString &className, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    // Qt Quick answers for an item under any of its class names: ask once,
    // for the most derived.
    return !askingQt && item && className == QLatin1StringView(item->metaObject()->className()) ? item : nullptr;
}

QAccessibleInterface *qtInterface(QQuickItem *item)
{
    askingQt = true;
    QAccessibleInterface *qt = QAccessible::queryAccessibleInterface(item);
    askingQt = false;
    return qt;
}

bool click(QQuickItem *button)
{
    if (!button || !isButton(button) || !button->isEnabled() || !button->isVisible() || behindModal(button))
        return false;
    if (const QVariant policy = button->property("focusPolicy");
        policy.isValid() && (policy.toInt() & Qt::ClickFocus) && !button->hasActiveFocus())
        button->forceActiveFocus(Qt::MouseFocusReason);
    if (button->property("checkable").toBool()) {
        const bool was = button->property("checked").toBool();
        QMetaObject::invokeMethod(button, "toggle");
        if (button->property("checked").toBool() != was)
            QMetaObject::invokeMethod(button, "toggled");
    }
    QMetaObject::invokeMethod(button, "clicked");
    return true;
}

void installControlStates()
{
    // The factory installed last is asked first.
    QAccessible::removeFactory(controlStates);
    QAccessible::installFactory(controlStates);
}

} // namespace Ui
