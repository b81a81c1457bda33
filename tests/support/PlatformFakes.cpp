#include "support/PlatformFakes.h"

#include <QDir>

namespace {

class CountedHold final : public PowerAssertion::Hold
{
public:
    explicit CountedHold(std::shared_ptr<int> active)
        : m_active(std::move(active))
    {
        ++*m_active;
    }
    ~CountedHold() override { --*m_active; }

private:
    std::shared_ptr<int> m_active;
};

} // namespace

ContactStore::Authorization MemoryContactStore::authorization() const
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

QCoro::Task<bool> MemoryContactStore::requestAccess()
{
    QMutexLocker lock(&m_mutex);
    ++m_requests;
    if (m_status == Authorization::NotDetermined)
        m_status = m_answer ? Authorization::Authorized : Authorization::Denied;
    co_return m_status == Authorization::Authorized;
}

std::vector<ContactCard> MemoryContactStore::contacts() const
{
    QMutexLocker lock(&m_mutex);
    ++m_enumerations;
    return m_cards;
}

void MemoryContactStore::setAuthorization(Authorization status)
{
    QMutexLocker lock(&m_mutex);
    m_status = status;
}

void MemoryContactStore::setCards(std::vector<ContactCard> cards)
{
    QMutexLocker lock(&m_mutex);
    m_cards = std::move(cards);
}

void MemoryContactStore::setAnswer(bool grant)
{
    QMutexLocker lock(&m_mutex);
    m_answer = grant;
}

int MemoryContactStore::enumerations() const
{
    QMutexLocker lock(&m_mutex);
    return m_enumerations;
}

int MemoryContactStore::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

std::unique_ptr<PowerAssertion::Hold> RecordingPowerAssertion::begin(const QString &reason)
{
    reasons << reason;
    return std::make_unique<CountedHold>(m_active);
}

void ScriptedFileProbe::denyRead(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_unreadable.insert(QDir::cleanPath(path));
}

void ScriptedFileProbe::denyList(const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    m_unlistable.insert(QDir::cleanPath(folder));
}

bool ScriptedFileProbe::isDirectory(const QString &path) const
{
    return m_real.isDirectory(path);
}

bool ScriptedFileProbe::exists(const QString &path) const
{
    return m_real.exists(path);
}

bool ScriptedFileProbe::readable(const QString &path) const
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_unreadable.contains(QDir::cleanPath(path)))
            return false;
    }
    return m_real.readable(path);
}

std::optional<QStringList> ScriptedFileProbe::list(const QString &folder) const
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_unlistable.contains(QDir::cleanPath(folder)))
            return std::nullopt;
    }
    return m_real.list(folder);
}

std::optional<QString> FakeHost::computerName() const
{
    QMutexLocker lock(&m_mutex);
    return m_computerName;
}

QString FakeHost::userName() const
{
    QMutexLocker lock(&m_mutex);
    return m_userName;
}

QString FakeHost::osVersion() const
{
    QMutexLocker lock(&m_mutex);
    return m_osVersion;
}

QString FakeHost::timeZone() const
{
    QMutexLocker lock(&m_mutex);
    return m_timeZone;
}

QString FakeHost::home() const
{
    QMutexLocker lock(&m_mutex);
    return m_home;
}

void FakeHost::setComputerName(std::optional<QString> name)
{
    QMutexLocker lock(&m_mutex);
    m_computerName = std::move(name);
}

void FakeHost::setUserName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_userName = name;
}

void FakeHost::setOsVersion(const QString &version)
{
    QMutexLocker lock(&m_mutex);
    m_osVersion = version;
}

void FakeHost::setTimeZone(const QString &zone)
{
    QMutexLocker lock(&m_mutex);
    m_timeZone = zone;
}

void FakeHost::setHome(const QString &home)
{
    QMutexLocker lock(&m_mutex);
    m_home = home;
}
