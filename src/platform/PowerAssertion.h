#pragma once

// Keeping the computer awake while long work runs: a hold begun with a reason
// keeps idle sleep away until it is destroyed.

#include "base/Replaceable.h"

#include <QString>
#include <QStringList>

#include <memory>

class PowerAssertion : public Replaceable<PowerAssertion>
{
public:
    // Ends the assertion when destroyed.
    class Hold
    {
    public:
        virtual ~Hold() = default;
    };

    virtual ~PowerAssertion() = default;
    // Never fails: where the system offers no way to stay awake, the hold does nothing.
    virtual std::unique_ptr<Hold> begin(const QString &reason) = 0;
};

template<>
PowerAssertion &Replaceable<PowerAssertion>::systemInstance();

// logind's Inhibit("idle", ..., "block") over the system bus: it keeps the
// system from idling into sleep, never from a suspend the user asks for. The
// inhibitor lasts while the file descriptor it hands back stays open. Without
// a system bus or logind nothing is held. The call is asynchronous: begin()
// never blocks, and a hold released before logind answers holds nothing.
class LogindPowerAssertion final : public PowerAssertion
{
public:
    // An empty connection name means the system bus; tests name another connection.
    explicit LogindPowerAssertion(QString connectionName = QString(), QString who = QStringLiteral("Zib"));
    std::unique_ptr<Hold> begin(const QString &reason) override;

private:
    QString m_connectionName;
    QString m_who;
};
