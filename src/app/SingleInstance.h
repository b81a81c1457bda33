#pragma once

// One running application per user session. Links the desktop opens (the
// "zib" scheme) start a second process; it hands them to the running one over
// the session bus, through the desktop's standard application interface, and
// exits.

#include <QObject>
#include <QStringList>

#include <functional>

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    using OpenHandler = std::function<void(const QStringList &urls)>;
    using ActivateHandler = std::function<void()>;

    // `busName` is the application's identifier ("app.zib.mac"); an empty
    // connection name means the session bus.
    explicit SingleInstance(QString busName, QString connectionName = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Claims the name and serves it; false when another instance holds it or there is no session bus.
    bool listen(OpenHandler open, ActivateHandler activate);

    // Gives up (false) or takes back (true) the name while listening, so that a
    // copy started in this one's place can take it; false when that failed.
    bool hold(bool held);

    // Gives the URLs (or, with none, a plain activation) to the instance that
    // holds the name; false when none answers.
    bool handOff(const QStringList &urls) const;

    // "/app/zib/mac" for "app.zib.mac".
    static QString objectPath(const QString &busName);

private:
    friend class ApplicationAdaptor;
    QString m_busName;
    QString m_connectionName;
    OpenHandler m_open;
    ActivateHandler m_activate;
    bool m_listening = false;
};
