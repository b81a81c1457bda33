#pragma once

// Whether what an object draws can be seen now: its item is visible, and its
// window is shown, not minimized and exposed (a window the platform reports
// covered is not). Animations that loop, and timers that only refresh what is
// drawn, run only while it is: `running: pulsing && Seen.now`. The item is the
// object itself, or the nearest item above it (an animation's or a timer's).

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

class SeenAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool now READ now NOTIFY nowChanged)
public:
    explicit SeenAttached(QObject *attachee);
    bool now() const { return m_now; }

Q_SIGNALS:
    void nowChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QQuickWindow *window);
    void update();

    QObject *m_attachee;
    QPointer<QQuickItem> m_item;
    QPointer<QQuickWindow> m_window;
    bool m_now = false;
};

class Seen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Seen is only an attached property")
    QML_ATTACHED(SeenAttached)
public:
    static SeenAttached *qmlAttachedProperties(QObject *object) { return new SeenAttached(object); }
};

// True while `window` is shown, not minimized and exposed.
bool windowSeen(const QQuickWindow *window);
