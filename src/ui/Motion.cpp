#include "ui/Motion.h"

#include "platform/Defaults.h"
#include "platform/DesktopMotion.h"

#include <QQmlEngine>

Motion::Motion()
{
    connect(&DesktopMotion::standard(), &DesktopMotion::changed, this, &Motion::changed);
}

Motion &Motion::shared()
{
    static auto *motion = new Motion;
    return *motion;
}

Motion *Motion::create(QQmlEngine *, QJSEngine *)
{
    Motion *m = &shared();
    QQmlEngine::setObjectOwnership(m, QQmlEngine::CppOwnership);
    return m;
}

void Motion::setStill(bool on)
{
    if (m_still == on)
        return;
    m_still = on;
    Q_EMIT changed();
}

bool Motion::reduced() const
{
    return DesktopMotion::standard().reduced();
}

bool Look::systemIsDark()
{
    return Defaults::standard().text(QStringLiteral("AppleInterfaceStyle")) == QStringLiteral("Dark");
}
