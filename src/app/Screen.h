#pragma once

// What the main window shows: a full-window screen, and inside the ready
// window one of four pages.

#include "messages/MessagesDB.h"

#include <QMetaType>
#include <QObject>
#include <QString>

class Screen
{
    Q_GADGET
    Q_PROPERTY(Kind kind READ kindOf CONSTANT)
    Q_PROPERTY(QString accountName MEMBER accountName CONSTANT)
    Q_PROPERTY(int access READ accessValue CONSTANT)
public:
    enum class Kind { loading, signIn, paused, revoked, offline, moveToApplications, fullDiskAccess, ready };
    Q_ENUM(Kind)

    Kind kind = Kind::loading;
    QString accountName;                        // paused only
    MessagesAccess access = MessagesAccess::ok; // fullDiskAccess only

    static Screen loading() { return of(Kind::loading); }
    static Screen signIn() { return of(Kind::signIn); }
    static Screen paused(QString accountName)
    {
        Screen s = of(Kind::paused);
        s.accountName = std::move(accountName);
        return s;
    }
    static Screen revoked() { return of(Kind::revoked); }
    static Screen offline() { return of(Kind::offline); }
    static Screen moveToApplications() { return of(Kind::moveToApplications); }
    static Screen fullDiskAccess(MessagesAccess access)
    {
        Screen s = of(Kind::fullDiskAccess);
        s.access = access;
        return s;
    }
    static Screen ready() { return of(Kind::ready); }
    static Screen of(Kind kind)
    {
        Screen s;
        s.kind = kind;
        return s;
    }

    Kind kindOf() const { return kind; }
    int accessValue() const { return int(access); }
    bool is(Kind k) const { return kind == k; }

    // Only the payload of its own case counts.
    bool operator==(const Screen &other) const
    {
        if (kind != other.kind)
            return false;
        if (kind == Kind::paused)
            return accountName == other.accountName;
        if (kind == Kind::fullDiskAccess)
            return access == other.access;
        return true;
    }
};

// The page of the ready window.
class TabKind
{
    Q_GADGET
public:
    enum class Tab { reveal, dashboard, agent, mac };
    Q_ENUM(Tab)
};
using Tab = TabKind::Tab;

Q_DECLARE_METATYPE(Screen)
