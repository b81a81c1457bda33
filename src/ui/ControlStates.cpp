#include "ui/ControlStates.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>

namespace {

// Set while Qt's own factories are asked for the interface being wrapped.
bool askingQt = false;

// Qt's interface for a control, with the state the control itself knows.
// Everything else is Qt's answer; Qt's interface stays registered under its
// own id (its sub-interfaces and children are still Qt's) and goes with this.
class ControlState : public QAccessibleInterface
{
public:
    ControlState(QQuickItem *item, QAccessibleInterface *qt)
        : m_item(item)
        , m_qt(qt)
        , m_qtId(QAccessible::uniqueId(qt))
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
    QString text(QAccessible::Text t) const override { return m_qt->text(t); }
    void setText(QAccessible::Text t, const QString &text) override { m_qt->setText(t, text); }
    QRect rect() const override { return m_qt->rect(); }
    QAccessible::Role role() const override { return m_qt->role(); }
    QColor foregroundColor() const override { return m_qt->foregroundColor(); }
    QColor backgroundColor() const override { return m_qt->backgroundColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override { return m_qt->interface_cast(type); }

private:
    QAccessibleInterface *self(QAccessibleInterface *found) const
    {
        return found == m_qt ? const_cast<ControlState *>(this) : found;
    }

    QPointer<QQuickItem> m_item;
    QAccessibleInterface *m_qt;
    QAccessible::Id m_qtId;
};

QAccessibleInterface *controlStates(const QString &className, QObject *object)
{
    // Only the controls a user operates: other items (the web view among
    // them) have interfaces their own code expects to find as they made them.
    auto *item = qobject_cast<QQuickItem *>(object);
    if (askingQt || !item ||
        !(item->inherits("QQuickControl") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")))
        return nullptr;
    // Qt Quick answers for an item under any of its class names: ask once,
    // for the most derived.
    if (className != QLatin1StringView(item->metaObject()->className()))
        return nullptr;
    askingQt = true;
    QAccessibleInterface *qt = QAccessible::queryAccessibleInterface(item);
    askingQt = false;
    return qt ? new ControlState(item, qt) : nullptr;
}

} // namespace

namespace Ui {

void installControlStates()
{
    // The factory installed last is asked first.
    QAccessible::removeFactory(controlStates);
    QAccessible::installFactory(controlStates);
}

} // namespace Ui
