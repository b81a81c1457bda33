// The self-test's first four steps: sign-in, permissions, the Messages
// readers over a sample database, and a queued send turned into arguments.

#include "diagnostics/SampleMessages.h"
#include "diagnostics/SelfTest.h"

#include "account/Auth.h"
#include "base/Clock.h"
#include "base/Failure.h"
#include "bringback/QuietScan.h"
#include "messages/ClaimedSend.h"
#include "messages/MessagesDB.h"
#include "messages/Permissions.h"
#include "messages/RelayDB.h"
#include "messages/ScriptTexts.h"
#include "messages/Sender.h"
#include "platform/ContactStore.h"

#include <QFile>
#include <QJsonDocument>

#include <algorithm>

namespace SelfTest {

namespace {

Step passed(const QString &name, QString detail)
{
    return {name, Result::pass, std::move(detail)};
}

Step failed(const QString &name, QString detail)
{
    return {name, Result::fail, std::move(detail)};
}

QString accessName(MessagesAccess access)
{
    switch (access) {
    case MessagesAccess::ok: return QStringLiteral("ok");
    case MessagesAccess::needsFullDiskAccess: return QStringLiteral("needsFullDiskAccess");
    case MessagesAccess::noMessages: return QStringLiteral("noMessages");
    }
    return {};
}

QString automationName(const AutomationState &state)
{
    switch (state.kind) {
    case AutomationState::Kind::unknown: return QStringLiteral("unknown");
    case AutomationState::Kind::allowed: return QStringLiteral("allowed");
    case AutomationState::Kind::denied: return QStringLiteral("denied");
    case AutomationState::Kind::failed: return QStringLiteral("failed");
    }
    return {};
}

// Every reader of the Messages database reads `path` while this lives.
class MessagesOverride
{
public:
    explicit MessagesOverride(const QString &path) { MessagesDB::setPathOverride(path); }
    ~MessagesOverride() { MessagesDB::setPathOverride(std::nullopt); }
    MessagesOverride(const MessagesOverride &) = delete;
    MessagesOverride &operator=(const MessagesOverride &) = delete;
};

// What the relay service hands over for one send, as it arrives.
constexpr auto fixedSend =
    R"({"outboxId":"selftest","leaseToken":"selftest","chatGuid":"iMessage;-;+15552010001","isGroup":false,
 "recipient":"+15552010001","service":"iMessage","parts":["Hi Mira!","Still thinking about Elm Street?"]})";

Step readSample()
{
    MessagesScan scan;
    try {
        scan = MessagesDB::scan();
    } catch (...) {
        return failed(sampleName, QStringLiteral("MessagesDB.scan couldn't read it"));
    }
    if (scan.sent != 3 || scan.messages != 7)
        return failed(sampleName, QStringLiteral("counted %1 sent of %2, expected 3 of 7")
                                      .arg(QString::number(scan.sent), QString::number(scan.messages)));
    const bool numberShown = std::any_of(scan.samples.begin(), scan.samples.end(), [](const Sample &s) {
        return s.text.contains(QLatin1String("555 201 0009"));
    });
    if (scan.samples.empty() || numberShown)
        return failed(sampleName, QStringLiteral("voice samples are missing or a phone number wasn't hidden"));

    const QDateTime now = Clock::standard().now();
    const auto leads = QuietScan::withDB([&now](const sqlite::Connection &db) { return QuietScan::scan(db, now); });
    if (!leads || leads->size() != 1 || leads->front().handle != QLatin1String("+15552010001") ||
        !leads->front().unanswered())
        return failed(sampleName,
                      QStringLiteral("Bring back didn't find exactly the one quiet person who asked a question"));

    const std::optional<std::vector<ChatRow>> rows = RelayDB::rows(0, 50);
    const bool allEvents = rows && std::all_of(rows->begin(), rows->end(),
                                               [](const ChatRow &row) { return RelayDB::event(row).has_value(); });
    if (!rows || rows->size() != 7 || !allEvents)
        return failed(sampleName, QStringLiteral("replies coming in: the rows didn't all read as events"));

    return passed(sampleName, QStringLiteral("%1 texts, %2 voice samples with numbers hidden, 1 quiet person, %3 rows "
                                             "for the relay")
                                  .arg(QString::number(scan.messages), QString::number(scan.samples.size()),
                                       QString::number(rows->size())));
}

} // namespace

bool testAccount(const QString &email)
{
    const QStringList pieces = email.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    return !pieces.isEmpty() && pieces.first().toLower().contains(QLatin1String("test"));
}

QCoro::Task<Step> signIn(QProcessEnvironment environment)
{
    const QString email = environment.value(QLatin1String(emailVariable));
    const QString password = environment.value(QLatin1String(passwordVariable));
    if (email.isEmpty() || password.isEmpty())
        co_return Step{signInName, Result::skip,
                       QStringLiteral("no test account (ZIB_SELFTEST_EMAIL and ZIB_SELFTEST_PASSWORD)")};
    if (!testAccount(email))
        co_return failed(signInName, QStringLiteral("ZIB_SELFTEST_EMAIL must be a test account, with \"test\" in its "
                                                    "name"));
    std::optional<QString> failure;
    try {
        const Session session = co_await Auth::signIn(email, password);
        // Never stored: the session is gone again before the step ends.
        co_await Auth::signOut(session);
    } catch (const ZibError &error) {
        failure = error.message;
    } catch (...) {
        failure = QStringLiteral("sign in failed");
    }
    if (failure)
        co_return failed(signInName, *failure);
    co_return passed(signInName, QStringLiteral("signed in to the test account and out again"));
}

PermissionsRead permissions()
{
    const MessagesAccess access = MessagesDB::access();
    const AutomationState automation = Permissions::automationNow();
    const bool contacts = ContactStore::standard().authorization() == ContactStore::Authorization::Authorized;

    const QString disk =
        access == MessagesAccess::ok ? QStringLiteral("on") : QStringLiteral("off (") + accessName(access) + u')';
    PermissionsRead read;
    read.step = passed(permissionsName, QStringLiteral("Full Disk Access ") + disk + QStringLiteral(", Messages ") +
                                            automationName(automation) + QStringLiteral(", Contacts ") +
                                            (contacts ? QStringLiteral("on") : QStringLiteral("off")));
    read.readiness.fullDiskAccess = access == MessagesAccess::ok;
    read.readiness.messagesAutomation = automation.kind == AutomationState::Kind::allowed;
    read.readiness.contacts = contacts;
    return read;
}

Step sampleMessages(const QString &folder)
{
    const QString path = folder + QStringLiteral("/chat.db");
    // Rebuilt from nothing: a journal left beside an old database would be replayed into the new one.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    if (!SampleMessages::write(path))
        return failed(sampleName, QStringLiteral("couldn't build the sample database"));
    const MessagesOverride sample(path);
    return readSample();
}

Step queueSend()
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(fixedSend), &error);
    const std::optional<ClaimedSend> send =
        error.error == QJsonParseError::NoError ? ClaimedSend::fromJson(document.object()) : std::nullopt;
    if (!send)
        return failed(queueName, QStringLiteral("couldn't read the server's send"));

    const std::vector<QStringList> lists = Sender::arguments(*send);
    bool plain = lists.size() == 2 && !QLatin1String(ScriptTexts::send).contains(QLatin1String("\\("));
    for (size_t i = 0; plain && i < lists.size(); ++i)
        plain = lists[i].size() == 4 && lists[i].first() == send->parts.value(qsizetype(i));
    if (!plain)
        return failed(queueName, QStringLiteral("the texts don't reach Messages as plain arguments"));
    return passed(queueName, QString::number(lists.size()) +
                                 QStringLiteral(" texts ready for Messages as arguments; nothing sent"));
}

} // namespace SelfTest
