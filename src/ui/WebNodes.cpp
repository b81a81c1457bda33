#include "ui/WebNodes.h"

#include "ui/ControlStates.h"
#include "ui/ForwardedText.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QQuickItem>
#include <QQuickWindow>

// The web engine places its view at the top left corner of the window,
// whatever the item's place in it: every web node reports where it would be
// drawn there, off by the sidebar and toolbar, and a point asked about is
// looked up there too. The engine's nodes are its own; what a screen reader
// is handed here is a node of ours for each, which answers with the engine's
// node moved to where the view is drawn, and which offers a link's press.

namespace {

class WebView;

// Whether `node`, one of the engine's, is still the one registered under `id`:
// the engine deletes its nodes as the page changes.
bool alive(const QAccessibleInterface *node, QAccessible::Id id)
{
    return node && QAccessible::accessibleInterface(id) == node;
}

class WebNode : public QAccessibleInterface, public QAccessibleActionInterface, public Ui::ForwardedText
{
public:
    WebNode(WebView *view, QAccessibleInterface *engine)
        : m_view(view)
        , m_engine(engine)
        , m_engineId(QAccessible::uniqueId(engine))
    {}

    ~WebNode() override;
    QAccessibleInterface *engine() const { return alive(m_engine, m_engineId) ? m_engine : nullptr; }

    bool isValid() const override;
    // None: the engine's node stays the one registered for the engine's object.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface *focusChild() const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override
    {
        const QAccessibleInterface *e = engine();
        return e ? e->childCount() : 0;
    }
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text t) const override
    {
        const QAccessibleInterface *e = engine();
        return e ? e->text(t) : QString();
    }
    void setText(QAccessible::Text t, const QString &text) override
    {
        if (QAccessibleInterface *e = engine())
            e->setText(t, text);
    }
    QRect rect() const override;
    QAccessible::Role role() const override
    {
        const QAccessibleInterface *e = engine();
        return e ? e->role() : QAccessible::NoRole;
    }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        QAccessibleInterface *e = engine();
        if (!e)
            return nullptr;
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        if (type == QAccessible::TextInterface)
            return engineText() ? static_cast<QAccessibleTextInterface *>(this) : nullptr;
        // Table and value answers hold no places; other places are not asked for.
        if (type == QAccessible::ValueInterface || type == QAccessible::TableInterface ||
            type == QAccessible::TableCellInterface || type == QAccessible::EditableTextInterface)
            return e->interface_cast(type);
        return nullptr;
    }

    // The engine's actions, and on a link its press, which clicks it where it is drawn.
    QStringList actionNames() const override
    {
        QStringList names;
        if (role() == QAccessible::Link && !state().invisible)
            names << pressAction();
        if (const QAccessibleActionInterface *a = engineActions())
            names << a->actionNames();
        return names;
    }
    void doAction(const QString &name) override;
    QStringList keyBindingsForAction(const QString &name) const override
    {
        const QAccessibleActionInterface *a = engineActions();
        return a ? a->keyBindingsForAction(name) : QStringList();
    }

    // The text interface: the engine's, with its places moved.
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;

private:
    QAccessibleActionInterface *engineActions() const
    {
        QAccessibleInterface *e = engine();
        return e ? static_cast<QAccessibleActionInterface *>(e->interface_cast(QAccessible::ActionInterface)) : nullptr;
    }
    QAccessibleTextInterface *forwardedText() const override { return engineText(); }
    QAccessibleTextInterface *engineText() const
    {
        QAccessibleInterface *e = engine();
        return e ? static_cast<QAccessibleTextInterface *>(e->interface_cast(QAccessible::TextInterface)) : nullptr;
    }

    WebView *m_view;
    QAccessibleInterface *m_engine;
    QAccessible::Id m_engineId;
};

// The place the web view is shown in, as the web view itself: the engine's
// interface of the view (found anew, as the view is replaced after a
// sign-out), with children of ours for the engine's. It keeps one node of
// ours for each node of the engine's it met.
class WebView : public QAccessibleInterface
{
public:
    WebView(QQuickItem *place, QAccessibleInterface *qtPlace)
        : m_place(place)
        , m_qtPlace(qtPlace)
        , m_qtPlaceId(QAccessible::uniqueId(qtPlace))
    {}
    ~WebView() override
    {
        for (const QAccessible::Id id : std::as_const(m_nodes))
            if (QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
        if (alive(m_qtPlace, m_qtPlaceId))
            QAccessible::deleteAccessibleInterface(m_qtPlaceId);
    }

    // Ours for the engine's `node`; this for the engine's interface of the view.
    QAccessibleInterface *ours(QAccessibleInterface *node)
    {
        if (!node)
            return nullptr;
        if (node == this || m_mine.contains(node))
            return node;
        if (node == qt())
            return this;
        const QAccessible::Id engineId = QAccessible::uniqueId(node);
        if (const auto known = m_nodes.constFind(engineId); known != m_nodes.cend()) {
            QAccessibleInterface *mine = QAccessible::accessibleInterface(*known);
            if (mine && m_mine.contains(mine) && static_cast<WebNode *>(mine)->engine() == node)
                return mine;
            if (mine)
                QAccessible::deleteAccessibleInterface(*known);
        }
        auto *mine = new WebNode(this, node);
        m_mine.insert(mine);
        m_nodes.insert(engineId, QAccessible::registerAccessibleInterface(mine));
        return mine;
    }
    void forget(const WebNode *node) { m_mine.remove(node); }
    // The engine's node behind `node`, when it is one of ours.
    const QAccessibleInterface *engineOf(const QAccessibleInterface *node) const
    {
        return m_mine.contains(node) ? static_cast<const WebNode *>(node)->engine() : node;
    }

    // The web view shown, if any, and the engine's interface of it.
    QQuickItem *view() const
    {
        return m_place ? m_place->property("view").value<QQuickItem *>() : nullptr;
    }
    QAccessibleInterface *qt() const
    {
        QQuickItem *v = view();
        return v && v->parentItem() == m_place ? QAccessible::queryAccessibleInterface(v) : nullptr;
    }

    // How far the view is drawn from where the engine places it: the window's corner.
    QPoint shift() const
    {
        const QQuickItem *v = view();
        return v ? v->mapToScene(QPointF(0, 0)).toPoint() : QPoint();
    }
    bool hidden() const
    {
        return !m_place || !m_place->isVisible() || !m_place->window() || !qt() || Ui::behindModal(m_place);
    }
    bool focused() const
    {
        const QQuickItem *v = view();
        return v && v->hasActiveFocus();
    }

    bool isValid() const override { return m_place && alive(m_qtPlace, m_qtPlaceId); }
    QObject *object() const override { return m_place; }
    QWindow *window() const override { return m_place ? m_place->window() : nullptr; }
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface *focusChild() const override
    {
        QAccessibleInterface *q = qt();
        return q && focused() ? self()->ours(q->focusChild()) : nullptr;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *q = qt();
        if (!q || hidden())
            return nullptr;
        const QPoint at = QPoint(x, y) - shift();
        return self()->ours(q->childAt(at.x(), at.y()));
    }
    QAccessibleInterface *parent() const override
    {
        return alive(m_qtPlace, m_qtPlaceId) ? m_qtPlace->parent() : nullptr;
    }
    QAccessibleInterface *child(int index) const override
    {
        QAccessibleInterface *q = qt();
        return q ? self()->ours(q->child(index)) : nullptr;
    }
    int childCount() const override
    {
        QAccessibleInterface *q = qt();
        return q ? q->childCount() : 0;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        QAccessibleInterface *q = qt();
        return q ? q->indexOfChild(engineOf(child)) : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        QAccessibleInterface *q = qt();
        return q ? q->text(t) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_place || !m_place->window())
            return {};
        return QRectF(m_place->mapToGlobal(QPointF(0, 0)), m_place->size()).toAlignedRect();
    }
    QAccessible::Role role() const override
    {
        QAccessibleInterface *q = qt();
        return q ? q->role() : QAccessible::Grouping;
    }
    QAccessible::State state() const override
    {
        QAccessibleInterface *q = qt();
        QAccessible::State s = q ? q->state() : QAccessible::State();
        if (hidden()) {
            s.invisible = true;
            s.focusable = false;
        }
        if (!focused() || hidden())
            s.focused = false;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType) override { return nullptr; }

private:
    WebView *self() const { return const_cast<WebView *>(this); }

    QPointer<QQuickItem> m_place;
    QAccessibleInterface *m_qtPlace; // Qt's own interface of the place, for its parent
    QAccessible::Id m_qtPlaceId;
    QHash<QAccessible::Id, QAccessible::Id> m_nodes; // the engine's node → ours
    QSet<const QAccessibleInterface *> m_mine;
};

WebNode::~WebNode()
{
    if (m_view)
        m_view->forget(this);
}

bool WebNode::isValid() const
{
    return engine() && m_view->isValid() && engine()->isValid();
}

QWindow *WebNode::window() const
{
    return m_view->window();
}


QAccessibleInterface *WebNode::focusChild() const
{
    QAccessibleInterface *e = engine();
    return e ? m_view->ours(e->focusChild()) : nullptr;
}

QAccessibleInterface *WebNode::childAt(int x, int y) const
{
    QAccessibleInterface *e = engine();
    if (!e || m_view->hidden())
        return nullptr;
    const QPoint at = QPoint(x, y) - m_view->shift();
    return m_view->ours(e->childAt(at.x(), at.y()));
}

QAccessibleInterface *WebNode::parent() const
{
    QAccessibleInterface *e = engine();
    return e ? m_view->ours(e->parent()) : nullptr;
}

QAccessibleInterface *WebNode::child(int index) const
{
    QAccessibleInterface *e = engine();
    return e ? m_view->ours(e->child(index)) : nullptr;
}

int WebNode::indexOfChild(const QAccessibleInterface *child) const
{
    const QAccessibleInterface *e = engine();
    return e ? e->indexOfChild(m_view->engineOf(child)) : -1;
}

QRect WebNode::rect() const
{
    const QAccessibleInterface *e = engine();
    if (!e)
        return {};
    const QRect placed = e->rect();
    return placed.isValid() ? placed.translated(m_view->shift()) : placed;
}

QAccessible::State WebNode::state() const
{
    const QAccessibleInterface *e = engine();
    if (!e) {
        QAccessible::State gone;
        gone.invisible = true;
        return gone;
    }
    QAccessible::State s = e->state();
    if (m_view->hidden()) {
        s.invisible = true;
        s.focusable = false;
    }
    // The page's focus is the window's only while the view has the keyboard.
    if (!m_view->focused() || m_view->hidden())
        s.focused = false;
    return s;
}

void WebNode::doAction(const QString &name)
{
    if (m_view->hidden())
        return;
    if (name == pressAction() && role() == QAccessible::Link) {
        // What a click does, at the middle of the link as drawn.
        QQuickItem *item = m_view->view();
        QQuickWindow *window = item ? item->window() : nullptr;
        const QRect at = rect();
        if (!window || !at.isValid())
            return;
        const QPointF point = window->mapFromGlobal(at.center());
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, point, window->mapToGlobal(point), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QGuiApplication::sendEvent(window, &click);
        }
        return;
    }
    if (QAccessibleActionInterface *a = engineActions())
        a->doAction(name);
}

QRect WebNode::characterRect(int offset) const
{
    const QRect placed = ForwardedText::characterRect(offset);
    return placed.isValid() ? placed.translated(m_view->shift()) : placed;
}

int WebNode::offsetAtPoint(const QPoint &point) const
{
    return ForwardedText::offsetAtPoint(point - m_view->shift());
}

// The item that shows the web view says so with its property `showsWebView`.
QAccessibleInterface *webNodes(const QString &className, QObject *object)
{
    QQuickItem *item = Ui::itemToWrap(className, object);
    if (!item || !item->property("showsWebView").toBool())
        return nullptr;
    QAccessibleInterface *qt = Ui::qtInterface(item);
    return qt ? new WebView(item, qt) : nullptr;
}

} // namespace

namespace Ui {

void installWebNodes()
{
    QAccessible::removeFactory(webNodes);
    QAccessible::installFactory(webNodes);
}

} // namespace Ui
