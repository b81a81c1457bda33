#pragma once

// Whether the application starts when the user logs in.

#include "base/Replaceable.h"

#include <QString>

class LoginItem : public Replaceable<LoginItem>
{
public:
    virtual ~LoginItem() = default;
    // Throws ZibError with the reason when the system refuses.
    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
    // Registered, but waiting for the user's approval in the system's settings;
    // this desktop never holds one back.
    virtual bool awaitsApproval() const { return false; }
};

template<>
LoginItem &Replaceable<LoginItem>::systemInstance();

// An XDG autostart entry: "<XDG config>/autostart/<id>.desktop" that runs
// this executable. Turning it off removes the file.
class AutostartLoginItem final : public LoginItem
{
public:
    // Empty arguments take the standard folder, the application's identifier
    // and name, and the running executable.
    explicit AutostartLoginItem(QString folder = QString(), QString id = QString(), QString name = QString(),
                                QString executable = QString());

    void setEnabled(bool on) override;
    bool isEnabled() const override;
    QString filePath() const;

    // The text of the entry; the executable is quoted as the desktop-entry rules ask.
    static QString entryText(const QString &name, const QString &executable);

private:
    QString m_folder, m_id, m_name, m_executable;
};
