#pragma once

// Whether the desktop asks applications to reduce motion.

#include "base/Replaceable.h"

#include <QDBusVariant>
#include <QObject>

class DesktopMotion : public QObject, public Replaceable<DesktopMotion>
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool reduced() const = 0;

Q_SIGNALS:
    void changed();
};

template<>
DesktopMotion &Replaceable<DesktopMotion>::systemInstance();

// The desktop's "enable-animations" setting through the settings portal;
// without a portal, motion is not reduced.
class PortalDesktopMotion final : public DesktopMotion
{
    Q_OBJECT
public:
    PortalDesktopMotion();
    bool reduced() const override { return m_reduced; }

private Q_SLOTS:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void take(const QVariant &value);
    bool m_reduced = false;
};
