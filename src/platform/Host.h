#pragma once

// Facts about this computer and its user, as the system reports them.

#include "base/Replaceable.h"

#include <QMutex>
#include <QString>

#include <optional>

class Host : public Replaceable<Host>
{
public:
    virtual ~Host() = default;

    // The computer's human-readable name, or nothing when the system gives none.
    virtual std::optional<QString> computerName() const = 0;
    // The short name of the logged-in user.
    virtual QString userName() const = 0;
    // The operating system's human-readable version text.
    virtual QString osVersion() const = 0;
    // The IANA identifier of the current time zone, e.g. "Europe/Berlin".
    virtual QString timeZone() const = 0;
    // The user's home folder, without a trailing "/".
    virtual QString home() const = 0;

    // computerName(), or "Mac" when the system gives none.
    QString computerNameOrMac() const;
};

template<>
Host &Replaceable<Host>::systemInstance();

// /etc/machine-info (PRETTY_HOSTNAME) or gethostname, getpwuid, /etc/os-release.
class SystemHost final : public Host
{
public:
    std::optional<QString> computerName() const override;
    QString userName() const override;
    QString osVersion() const override;
    QString timeZone() const override;
    QString home() const override;
};
