#pragma once

// Secrets kept by the system, one item per (service, account), like a generic
// password. Without a secret service, load gives nothing and save does nothing.

#include "base/Replaceable.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

class SecretStore : public Replaceable<SecretStore>
{
public:
    virtual ~SecretStore() = default;
    virtual std::optional<QByteArray> load(const QString &service, const QString &account) = 0;
    // Creates the item or replaces its data in place. Returns false when nothing was stored.
    virtual bool save(const QString &service, const QString &account, const QByteArray &data) = 0;
    virtual void clear(const QString &service, const QString &account) = 0;
    // Starts reading these items off the calling thread, so the first load of
    // each takes that answer instead of waiting on the service; a save or
    // clear of an item in between drops its answer. Stores that answer at
    // once ignore it.
    virtual void readAhead(const QString &service, const QStringList &accounts)
    {
        Q_UNUSED(service);
        Q_UNUSED(accounts);
    }
};

template<>
SecretStore &Replaceable<SecretStore>::systemInstance();

// The freedesktop Secret Service, through libsecret.
class SystemSecretStore final : public SecretStore
{
public:
    SystemSecretStore();
    std::optional<QByteArray> load(const QString &service, const QString &account) override;
    bool save(const QString &service, const QString &account, const QByteArray &data) override;
    void clear(const QString &service, const QString &account) override;
    void readAhead(const QString &service, const QStringList &accounts) override;

private:
    struct Ahead;
    // Shared with the reading thread, which may outlive the store.
    const std::shared_ptr<Ahead> m_ahead;
};

// Kept in memory only: for tests, and for the test modes, which must not reach the user's secrets.
class MemorySecretStore final : public SecretStore
{
public:
    std::optional<QByteArray> load(const QString &service, const QString &account) override;
    bool save(const QString &service, const QString &account, const QByteArray &data) override;
    void clear(const QString &service, const QString &account) override;
    int saves = 0; // how often save was called

private:
    QMutex m_mutex;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
};
