#pragma once

// The world a Bring back model runs in during tests: fakes at every seam, a
// virtual clock, a chat.db of its own, and the loopback back end as the site.

#include "account/Config.h"
#include "bringback/RevealModel.h"
#include "messages/MessagesDB.h"
#include "platform/ContactStore.h"
#include "platform/Defaults.h"
#include "platform/Notifier.h"
#include "platform/Workspace.h"
#include "quiet_fixture.h"
#include "support/PlatformFakes.h"
#include "support/TestServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sqlite3.h>

namespace reveal {

inline const QDateTime kStart(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);

// Runs the event loop until `done` holds; work on the thread pool finishes meanwhile.
inline bool settle(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000)
        QTest::qWait(1);
    return done();
}

inline QString twelveId(int i)
{
    return QStringLiteral("iMessage;-;+155520200%1").arg(i, 2, 10, QLatin1Char('0'));
}

// Twelve equal leads, quiet 30 to 41 days, so the scan orders them 0 to 11.
inline void buildTwelve(ChatDbFixture &db, const QDateTime &now)
{
    db.exec(QStringLiteral("BEGIN")); // one write to disk, not one per row
    for (int i = 0; i < 12; ++i) {
        addConversation(db, now, twelveId(i), twelveId(i).mid(11),
                        {{(40 + i) * kDay, QStringLiteral("Hello, is the place still for sale")},
                         {(40 + i) * kDay - 3600, QStringLiteral("It is"), true},
                         {(30 + i) * kDay, QStringLiteral("Thanks, we will think")}});
    }
    db.exec(QStringLiteral("COMMIT"));
}

// A text from the other side, written into a chat.db as Messages would, after the fact.
inline void addReply(const QString &path, const QString &chatGuid, const QString &text, const QDateTime &at,
                     qint64 associated = 0)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO message (guid, text, date, is_from_me, associated_message_type) "
                       "VALUES (lower(hex(randomblob(16))), ?, ?, 0, ?)",
                       -1, &st, nullptr);
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(st, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, appleTime::nanoseconds(at));
    sqlite3_bind_int64(st, 3, associated);
    sqlite3_step(st);
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db,
                       "INSERT INTO chat_message_join (chat_id, message_id) "
                       "SELECT ROWID, last_insert_rowid() FROM chat WHERE guid = ?",
                       -1, &st, nullptr);
    const QByteArray guid = chatGuid.toUtf8();
    sqlite3_bind_text(st, 1, guid.constData(), int(guid.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

inline QStringList ids(const std::vector<RevealModel::Card> &cards)
{
    QStringList out;
    for (const auto &card : cards)
        out << card.id();
    return out;
}

inline Session session(const QString &token)
{
    return {token, QStringLiteral("refresh"), kStart.addSecs(3600), QStringLiteral("user-1"), {}};
}

class World
{
public:
    World()
    {
        Defaults::setStandard(&defaults);
        ContactStore::setStandard(&contacts);
        Workspace::setStandard(&workspace);
        Notifier::setStandard(&notifier);
        defaults.setText(QLatin1String(Config::siteOverrideKey), server.url().toString());
        MessagesDB::setPathOverride(dbPath());
        clock.setAutoAdvance(false);
    }
    ~World()
    {
        model.reset();
        // Tasks the model cancelled end on the next turns of the event loop.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        MessagesDB::setPathOverride(std::nullopt);
        Notifier::setStandard(nullptr);
        Workspace::setStandard(nullptr);
        ContactStore::setStandard(nullptr);
        Defaults::setStandard(nullptr);
    }

    QString dbPath() const { return dir.filePath(QStringLiteral("chat.db")); }

    // The model under test, with providers for a session, its renewal and an account.
    RevealModel &make(RevealModel::Environment env = {})
    {
        env.clock = &clock;
        if (!env.probe)
            env.probe = [] { return Permissions::ProbeResult{AutomationState::allowed(), true}; };
        if (!env.sendLine)
            env.sendLine = [](const QStringList &, double) { return Script::Result{true, QStringLiteral("sent"), {}}; };
        model = std::make_unique<RevealModel>(env);
        model->setSessionProvider([this]() -> QCoro::Task<std::optional<Session>> { co_return session(token); });
        model->setRenewProvider([this]() -> QCoro::Task<std::optional<Session>> {
            ++renewals;
            token = QStringLiteral("access-renewed");
            co_return session(token);
        });
        model->setAccountIdProvider([this] { return accountId; });
        return *model;
    }

    // Scans and waits for the result.
    bool scanned()
    {
        model->scan();
        return settle([&] { return model->phase().kind != RevealModel::Phase::Kind::Scanning; });
    }

    void remember(const QString &key, const std::map<QString, QDateTime> &sent)
    {
        QJsonObject stored;
        for (const auto &[id, at] : sent)
            stored.insert(id, double(at.toMSecsSinceEpoch()) / 1000.0);
        defaults.setDictionary(key, stored);
    }

    QTemporaryDir dir;
    MemoryDefaults defaults;
    MemoryContactStore contacts;
    RecordingWorkspace workspace;
    RecordingNotifier notifier;
    VirtualClock clock{kStart};
    TestServer server;
    QString token = QStringLiteral("access-1");
    QString accountId = QStringLiteral("acct-1");
    int renewals = 0;
    std::unique_ptr<RevealModel> model;
};

} // namespace reveal
