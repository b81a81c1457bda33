#pragma once

// Moments the application re-checks its account at: the computer woke from
// sleep, or the application came to the front.

#include "base/Replaceable.h"

#include <QObject>

class SystemEvents : public QObject, public Replaceable<SystemEvents>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The window layer calls this when the application becomes active.
    void announceActive() { Q_EMIT becameActive(); }
    void announceWake() { Q_EMIT woke(); }

Q_SIGNALS:
    void woke();
    void becameActive();
};

template<>
SystemEvents &Replaceable<SystemEvents>::systemInstance();

// logind's PrepareForSleep(false) on the system bus announces a wake; without
// a system bus or logind no wake is ever announced.
class LogindSystemEvents final : public SystemEvents
{
    Q_OBJECT
public:
    // An empty connection name means the system bus; tests name another connection.
    explicit LogindSystemEvents(const QString &connectionName = QString());

private Q_SLOTS:
    void prepareForSleep(bool starting);
};
