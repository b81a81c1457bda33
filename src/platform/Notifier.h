#pragma once

// Posting notifications now, asking whether they are allowed, and hearing
// which one the user clicked (with the dashboard path it carried, if any).

#include "base/Replaceable.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class Notifier : public QObject, public Replaceable<Notifier>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Fire and forget: a failure to post is ignored.
    virtual void post(const QString &title, const QString &body, const std::optional<QString> &path) = 0;
    virtual QCoro::Task<bool> allowed() = 0;

Q_SIGNALS:
    // The user clicked a notification this notifier posted.
    void clicked(const std::optional<QString> &path);
};

template<>
Notifier &Replaceable<Notifier>::systemInstance();

// org.freedesktop.Notifications on the session bus. Without that service
// notifications are not allowed and posting does nothing.
class DBusNotifier final : public Notifier
{
    Q_OBJECT
public:
    explicit DBusNotifier(QString appName, QObject *parent = nullptr);

    void post(const QString &title, const QString &body, const std::optional<QString> &path) override;
    QCoro::Task<bool> allowed() override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    void listen();
    void notify(const QString &title, const QString &body, const std::optional<QString> &path);
    QString m_appName;
    bool m_listening = false;
    // Whether the server reads a body as markup; asked once, before the first post.
    std::optional<bool> m_markup;
    std::map<uint, std::optional<QString>> m_posted; // notification id -> path
};
