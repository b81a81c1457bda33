#include "ui/Seen.h"

#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

bool windowSeen(const QQuickWindow *window)
{
    return window && window->isVisible() && window->isExposed() && !(window->windowStates() & Qt::WindowMinimized);
}

SeenAttached::SeenAttached(QObject *attachee) : QObject(attachee), m_attachee(attachee)
{
    // An animation or a timer belongs to the item it is declared in, which may
    // not be its parent yet while its component is being made.
    QTimer::singleShot(0, this, &SeenAttached::update);
    update();
}

void SeenAttached::follow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    if (window) {
        window->installEventFilter(this);
        connect(window, &QWindow::visibilityChanged, this, &SeenAttached::update);
    }
}

bool SeenAttached::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        // Read once the window has taken the change in.
        QTimer::singleShot(0, this, &SeenAttached::update);
        break;
    default: break;
    }
    return false;
}

void SeenAttached::update()
{
    if (!m_item) {
        for (QObject *o = m_attachee; o && !m_item; o = o->parent())
            m_item = qobject_cast<QQuickItem *>(o);
        if (m_item) {
            connect(m_item, &QQuickItem::visibleChanged, this, &SeenAttached::update);
            connect(m_item, &QQuickItem::windowChanged, this, &SeenAttached::update);
        }
    }
    follow(m_item ? m_item->window() : nullptr);
    const bool now = m_item && m_item->isVisible() && windowSeen(m_window);
    if (now == m_now)
        return;
    m_now = now;
    Q_EMIT nowChanged();
}
