#pragma once

// The Full Disk Access page's watch for the grant: every 2 s, while the screen
// is Full Disk Access and no probe runs, it starts one. It lives as long as
// the page; a wait under way when the page goes ends the loop. It never runs
// while snapshots are drawn.

#include "base/Clock.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class AccessPoll : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QObject *model MEMBER m_model)
    Q_PROPERTY(int started READ started NOTIFY startedChanged)
public:
    using QObject::QObject;
    ~AccessPoll() override { m_leaving.wake(); }
    void classBegin() override {}
    void componentComplete() override;
    // Probes this loop started.
    int started() const { return m_started; }

Q_SIGNALS:
    void startedChanged();

private:
    QPointer<QObject> m_model;
    int m_started = 0;
    Wakeup m_leaving; // cuts short the wait under way when the page goes
};
