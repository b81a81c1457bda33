#include "platform/SecretStore.h"

#include <libsecret/secret.h>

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

std::optional<QByteArray> SystemSecretStore::load(const QString &service, const QString &account)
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

bool SystemSecretStore::save(const QString &service, const QString &account, const QByteArray &data)
{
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
