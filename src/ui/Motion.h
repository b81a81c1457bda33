#pragma once

// The motion switch: animations of the design system are dropped while
// `still` is set (the snapshot mode sets it) or the desktop asks for reduced
// motion; the change then shows at once.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class Motion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool still READ still WRITE setStill NOTIFY changed)
    Q_PROPERTY(bool reduced READ reduced NOTIFY changed)
    // Motion is off: still, or reduced motion asked for.
    Q_PROPERTY(bool off READ off NOTIFY changed)
public:
    // One for the process, shared with every engine.
    static Motion *create(class QQmlEngine *, class QJSEngine *);
    static Motion &shared();

    bool still() const { return m_still; }
    void setStill(bool on);
    bool reduced() const;
    bool off() const { return still() || reduced(); }

Q_SIGNALS:
    void changed();

private:
    Motion();
    bool m_still = false;
};

class Look : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool systemIsDark READ systemIsDark CONSTANT)
public:
    using QObject::QObject;
    // Read anew at every call from the "AppleInterfaceStyle" setting.
    static bool systemIsDark();
};
