#include "platform/SecretStore.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace {

const SecretSchema *schema()
{
    static const SecretSchema s = {
        "app.zib.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

} // namespace

template<>
SecretStore &Replaceable<SecretStore>::systemInstance()
{
    static SystemSecretStore system;
    return system;
}

namespace {

std::optional<QByteArray> lookUp(const QString &service, const QString &account)
{
    GError *error = nullptr;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    gchar *secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.constData(), "account",
                                                a.constData(), nullptr);
    if (error)
        g_error_free(error);
    if (!secret)
        return std::nullopt;
    QByteArray out(secret);
    secret_password_free(secret);
    return out;
}

using Item = std::pair<QString, QString>; // service, account

} // namespace

struct SystemSecretStore::Ahead
{
    std::mutex mutex;
    std::condition_variable done;
    std::set<Item> pending;          // wanted and not read yet
    std::deque<Item> queue;          // in the order asked
    bool reading = false;            // a thread serves the queue: one opens the service, not one per call
    std::map<Item, std::optional<QByteArray>> answers;

    // Forgets the item's answer, read or still being read.
    void drop(const Item &item)
    {
        const std::lock_guard lock(mutex);
        pending.erase(item);
        answers.erase(item);
        done.notify_all();
    }
};

SystemSecretStore::SystemSecretStore()
    : m_ahead(std::make_shared<Ahead>())
{
}

void SystemSecretStore::readAhead(const QString &service, const QStringList &accounts)
{
    const std::lock_guard lock(m_ahead->mutex);
    for (const QString &account : accounts) {
        m_ahead->pending.insert({service, account});
        m_ahead->queue.push_back({service, account});
    }
    if (std::exchange(m_ahead->reading, true))
        return;
    std::thread([ahead = m_ahead] {
        std::unique_lock lock(ahead->mutex);
        while (!ahead->queue.empty()) {
            const Item item = ahead->queue.front();
            ahead->queue.pop_front();
            if (!ahead->pending.contains(item))
                continue; // written meanwhile: its load asks the service itself
            lock.unlock();
            std::optional<QByteArray> secret = lookUp(item.first, item.second);
            lock.lock();
            // Still wanted only if no save or clear came in between.
            if (ahead->pending.erase(item))
                ahead->answers.insert_or_assign(item, std::move(secret));
            ahead->done.notify_all();
        }
        ahead->reading = false;
    }).detach();
}

std::optional<QByteArray> SystemSecretStore::load(const QString &service, const QString &account)
{
    const Item item{service, account};
    {
        std::unique_lock lock(m_ahead->mutex);
        m_ahead->done.wait(lock, [&] { return !m_ahead->pending.contains(item); });
        if (const auto it = m_ahead->answers.find(item); it != m_ahead->answers.end()) {
            std::optional<QByteArray> answer = std::move(it->second);
            m_ahead->answers.erase(it);
            return answer;
        }
    }
    return lookUp(service, account);
}

bool SystemSecretStore::save(const QString &service, const QString &account, const QByteArray &data)
{
    m_ahead->drop({service, account});
    GError *error = nullptr;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const QByteArray label = service.toUtf8() + " " + account.toUtf8();
    // Storing under the same attributes replaces the existing item's secret.
    const gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), data.constData(), nullptr,
                                   &error, "service", s.constData(), "account", a.constData(), nullptr);
    if (error)
        g_error_free(error);
    return ok;
}

void SystemSecretStore::clear(const QString &service, const QString &account)
{
    m_ahead->drop({service, account});
    GError *error = nullptr;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
    if (error)
        g_error_free(error);
}

std::optional<QByteArray> MemorySecretStore::load(const QString &service, const QString &account)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_items.find({service, account});
    if (it == m_items.end())
        return std::nullopt;
    return it->second;
}

bool MemorySecretStore::save(const QString &service, const QString &account, const QByteArray &data)
{
    QMutexLocker lock(&m_mutex);
    ++saves;
    m_items.insert_or_assign({service, account}, data);
    return true;
}

void MemorySecretStore::clear(const QString &service, const QString &account)
{
    QMutexLocker lock(&m_mutex);
    m_items.erase({service, account});
}
