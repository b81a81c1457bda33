#pragma once

// Whether the signed-in user holds an active seat in an account.

#include "account/Session.h"
#include "base/Failure.h"
#include "base/Outside.h"

#include <QCoroTask>
#include <QJsonValue>

#include <optional>
#include <vector>

struct Access
{
    enum class Kind { Active, Paused, Revoked };
    Kind kind = Kind::Revoked;
    QString accountId;   // active only
    QString accountName; // active and paused

    static Access active(QString id, QString name) { return {Kind::Active, std::move(id), std::move(name)}; }
    static Access paused(QString name) { return {Kind::Paused, QString(), std::move(name)}; }
    static Access revoked() { return {}; }
    bool operator==(const Access &) const = default;
};

namespace AccessCheck {

class Failure : public ::Failure
{
public:
    enum class Case { offline, signedOut };
    explicit Failure(Case which)
        : which(which)
    {}
    QString description() const override;
    bool operator==(const Failure &other) const { return which == other.which; }
    Case which;
};

struct Row
{
    struct Account
    {
        // Shown in our sentences: one line a person can read, else "Your account".
        static constexpr outside::Field nameField{200, 1};
        static constexpr outside::Field statusField{40, 1};

        QString id;
        QString name;
        QString status;
        bool operator==(const Account &) const = default;
    };
    QString status;
    QString accountId; // "account_id"
    std::optional<Account> accounts;
    bool operator==(const Row &) const = default;

    static std::optional<Row> fromJson(const QJsonValue &value);
};

// Throws AccessCheck::Failure only. Never renews the session.
QCoro::Task<Access> fetch(Session session);

Access decide(const std::vector<Row> &rows);

// The rows of a reply body; an unreadable body is no rows.
std::vector<Row> rowsFrom(const QByteArray &body);

} // namespace AccessCheck
