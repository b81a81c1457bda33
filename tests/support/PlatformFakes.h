#pragma once

// Test doubles of the platform seams: each set by the test, recording what
// the code under test asked of it.

#include "platform/AutomationPermission.h"
#include "platform/ContactStore.h"
#include "platform/DesktopMotion.h"
#include "platform/DiskImage.h"
#include "platform/FileProbe.h"
#include "platform/Host.h"
#include "platform/LoginItem.h"
#include "platform/Notifier.h"
#include "platform/PowerAssertion.h"
#include "platform/RunningInstances.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MemoryLoginItem final : public LoginItem
{
public:
    void setEnabled(bool on) override
    {
        calls++;
        enabled = on;
    }
    bool isEnabled() const override { return enabled; }
    bool awaitsApproval() const override { return awaiting; }
    bool enabled = false;
    bool awaiting = false;
    int calls = 0;
};

// Contacts and an authorization set by the test.
class MemoryContactStore final : public ContactStore
{
public:
    Authorization authorization() const override;
    QCoro::Task<bool> requestAccess() override;
    std::vector<ContactCard> contacts() const override;

    void setAuthorization(Authorization status);
    void setCards(std::vector<ContactCard> cards);
    // What the user answers when asked while undecided.
    void setAnswer(bool grant);
    int enumerations() const;
    int requests() const;

private:
    mutable QMutex m_mutex;
    Authorization m_status = Authorization::NotDetermined;
    std::vector<ContactCard> m_cards;
    bool m_answer = true;
    mutable int m_enumerations = 0;
    int m_requests = 0;
};

// Counts the holds in force.
class RecordingPowerAssertion final : public PowerAssertion
{
public:
    std::unique_ptr<Hold> begin(const QString &reason) override;

    int active() const { return *m_active; }
    QStringList reasons; // of every hold begun, in order

private:
    std::shared_ptr<int> m_active = std::make_shared<int>(0);
};

// Set by tests.
class FixedDesktopMotion final : public DesktopMotion
{
    Q_OBJECT
public:
    using DesktopMotion::DesktopMotion;
    bool reduced() const override { return on; }
    void set(bool reduce)
    {
        on = reduce;
        Q_EMIT changed();
    }
    bool on = false;
};

// Records posts; a test calls click() to play the user.
class RecordingNotifier final : public Notifier
{
    Q_OBJECT
public:
    struct Post
    {
        QString title;
        QString body;
        std::optional<QString> path;
        bool operator==(const Post &) const = default;
    };
    using Notifier::Notifier;
    void post(const QString &title, const QString &body, const std::optional<QString> &path) override
    {
        posts.push_back({title, body, path});
    }
    QCoro::Task<bool> allowed() override { co_return allow; }
    void click(const std::optional<QString> &path) { Q_EMIT clicked(path); }

    std::vector<Post> posts;
    bool allow = true;
};

// The real file system, except for the paths a test marked unreadable or unlistable.
class ScriptedFileProbe final : public FileProbe
{
public:
    void denyRead(const QString &path);
    void denyList(const QString &folder);

    bool isDirectory(const QString &path) const override;
    bool exists(const QString &path) const override;
    bool readable(const QString &path) const override;
    std::optional<QStringList> list(const QString &folder) const override;

private:
    mutable QMutex m_mutex;
    QSet<QString> m_unreadable;
    QSet<QString> m_unlistable;
    SystemFileProbe m_real;
};

class FixedAutomationPermission final : public AutomationPermission
{
public:
    explicit FixedAutomationPermission(State state = State::Unknown)
        : current(state)
    {}
    State state(const QString &target) override
    {
        lastTarget = target;
        return current;
    }
    State current;
    QString lastTarget;
};

// Settable facts for tests; starts with fixed values and a name of "Test Mac".
class FakeHost final : public Host
{
public:
    std::optional<QString> computerName() const override;
    QString userName() const override;
    QString osVersion() const override;
    QString timeZone() const override;
    QString home() const override;

    void setComputerName(std::optional<QString> name);
    void setUserName(const QString &name);
    void setOsVersion(const QString &version);
    void setTimeZone(const QString &zone);
    void setHome(const QString &home);

private:
    mutable QMutex m_mutex;
    std::optional<QString> m_computerName = QStringLiteral("Test Mac");
    QString m_userName = QStringLiteral("tester");
    QString m_osVersion = QStringLiteral("Version 14.5 (Build 23F79)");
    QString m_timeZone = QStringLiteral("Europe/Berlin");
    QString m_home = QStringLiteral("/home/tester");
};

class FixedRunningInstances final : public RunningInstances
{
public:
    std::vector<Instance> list(const QString &) override
    {
        ++asked;
        return instances;
    }
    std::vector<Instance> instances;
    int asked = 0;
};

// The system's images, with every call counted; `refuseAttach` makes attach fail.
class RecordingDiskImage final : public DiskImage
{
public:
    bool attach(const QString &image, const QString &mountPoint) override
    {
        ++attaches;
        lastMountPoint = mountPoint;
        if (refuseAttach)
            return false;
        if (lay)
            return QDir().mkdir(mountPoint) && lay(mountPoint);
        return m_real.attach(image, mountPoint);
    }
    void detach(const QString &mountPoint) override
    {
        ++detaches;
        m_real.detach(mountPoint);
    }
    bool refuseAttach = false;
    // Lays out the mount point instead of unpacking the image, when set.
    std::function<bool(const QString &mountPoint)> lay;
    int attaches = 0;
    int detaches = 0;
    QString lastMountPoint;

private:
    ArchiveDiskImage m_real;
};

class RecordingWorkspace final : public Workspace
{
public:
    bool open(const QUrl &url) override
    {
        opened.push_back(url);
        return true;
    }
    std::optional<QString> openSettingsPane(const QString &pane) override
    {
        panes.push_back(pane);
        return paneAnswer;
    }
    std::vector<QUrl> opened;
    std::vector<QString> panes;
    std::optional<QString> paneAnswer;
};
