#include "account/Access.h"

#include "account/Auth.h"
#include "base/Json.h"
#include "base/Text.h"

namespace AccessCheck {

QString Failure::description() const
{
    return which == Case::signedOut ? QStringLiteral("The sign-in was refused.")
                                    : QStringLiteral("The account could not be checked.");
}

std::optional<Row> Row::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader r(value.toObject());
    Row row;
    row.status = r.text(QStringLiteral("status"));
    row.accountId = r.text(QStringLiteral("account_id"));
    if (const auto account = r.optObject(QStringLiteral("accounts"))) {
        json::Reader a(*account);
        // The name is shown in our sentences: one no person could read is none.
        row.accounts = Account{a.text(QStringLiteral("id")),
                               outside::sentence(a.text(QStringLiteral("name")), Account::nameField)
                                   .value_or(QStringLiteral("Your account")),
                               a.shown(QStringLiteral("status"), Account::statusField)};
        if (!a.ok())
            return std::nullopt;
    }
    if (!r.ok())
        return std::nullopt;
    return row;
}

std::vector<Row> rowsFrom(const QByteArray &body)
{
    const auto array = json::parseArray(body);
    if (!array)
        return {};
    return json::readList<Row>(*array, &Row::fromJson).value_or(std::vector<Row>{});
}

Access decide(const std::vector<Row> &rows)
{
    std::vector<const Row::Account *> accounts;
    for (const Row &row : rows) {
        if (row.status == QLatin1String("active") && row.accounts)
            accounts.push_back(&*row.accounts);
    }
    for (const char *status : {"active", "provisioning", "pending"}) {
        for (const auto *account : accounts) {
            if (account->status == QLatin1String(status))
                return Access::active(account->id, account->name);
        }
    }
    for (const auto *account : accounts) {
        if (account->status == QLatin1String("paused"))
            return Access::paused(account->name);
    }
    return Access::revoked();
}

QCoro::Task<Access> fetch(Session session)
{
    // The id is percent-encoded: a real one (a UUID) goes out unchanged, and no
    // stray character can add a filter to the query or make the address unformable.
    const QString userId = QString::fromLatin1(QUrl::toPercentEncoding(session.userId));
    http::Request req =
        Auth::request(QStringLiteral("/rest/v1/account_members"),
                      QStringLiteral("select=status,account_id,accounts(id,name,status)&user_id=eq.") + userId);
    req.setHeader("Authorization", "Bearer " + session.accessToken.toUtf8());

    std::optional<http::Reply> reply;
    try {
        reply = co_await http::send(std::move(req));
    } catch (const http::TransportError &) {
        throw Failure(Failure::Case::offline);
    }
    if (reply->status == 401 || reply->status == 403)
        throw Failure(Failure::Case::signedOut);
    // A reply too long to be a membership list tells nothing about the account.
    if (!reply->ok() || reply->tooLarge)
        throw Failure(Failure::Case::offline);
    co_return decide(rowsFrom(reply->body));
}

} // namespace AccessCheck
