// The Bring back model end to end: it scans a chat.db, has the loopback back
// end write drafts, sends two cards through the Messages stand-in (which
// writes the rows into the chat.db), and notices a reply written afterwards.

#include "messages/Sqlite.h"
#include "messages/sending_support.h"
#include "reveal_support.h"
#include "support/Await.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace reveal;
using State = RevealModel::CardState;

namespace {

struct SentRow
{
    QString chat;
    QString text;
    bool operator==(const SentRow &) const = default;
};

QList<SentRow> sentRows(const QString &path, qint64 since)
{
    QList<SentRow> rows;
    sqlite::Connection db = sqlite::Connection::openReadOnly(path);
    sqlite::Statement st = db.prepare("SELECT c.guid, m.text FROM message m "
                                      "JOIN chat_message_join j ON j.message_id = m.ROWID "
                                      "JOIN chat c ON c.ROWID = j.chat_id "
                                      "WHERE m.is_from_me = 1 AND m.date > ? ORDER BY m.ROWID");
    st.bind(1, since);
    while (st.step() == SQLITE_ROW)
        rows << SentRow{st.text(0), st.text(1)};
    return rows;
}

} // namespace

namespace QTest {
template<>
inline char *toString(const SentRow &row)
{
    return QTest::toString(row.chat + u": "_s + row.text);
}
} // namespace QTest

class TestRevealEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scansWritesSendsAndHearsBack()
    {
        World w;
        StandinSetup standin;
        standin.settings({});
        // The stand-in dates its rows with the real clock, so virtual time starts there too.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        w.clock.setNow(now);
        {
            ChatDbFixture db(standin.databasePath(), ChatDbFixture::Shape::Full);
            quietFixture::build(db, now);
        }
        MessagesDB::setPathOverride(standin.databasePath());
        w.contacts.setAuthorization(ContactStore::Authorization::Authorized);
        w.contacts.setCards({{u"Mira"_s, u"Kovac"_s, {u"+1 (555) 201-0001"_s}, {}}});

        RevealModel::Environment env = RevealModel::Environment::standard();
        RevealModel &model = w.make(env);
        QVERIFY(w.scanned());
        QCOMPARE(ids(model.cards()), quietFixture::expectedIds.mid(0, 5));

        w.server.handle("POST", u"/api/mac/revive"_s, [](const RecordedRequest &request) {
            const QJsonArray leads = request.json()[u"leads"_s].toArray();
            QJsonArray drafts;
            if (leads.size() == 5 && leads[0][u"name"_s] == u"Mira"_s) {
                drafts.append(
                    QJsonObject{{u"id"_s, u"0"_s}, {u"texts"_s, QJsonArray{u"Hi Mira, still thinking about Elm?"_s}}});
                drafts.append(QJsonObject{{u"id"_s, u"1"_s},
                                          {u"texts"_s, QJsonArray{u"Hello again!"_s, u"Want the new listings?"_s}}});
            }
            return ScriptedReply::json(200, QJsonObject{{u"drafts"_s, drafts}});
        });
        await(model.write());
        QCOMPARE(model.picked().size(), size_t(2));

        model.send();
        for (int i = 0; i < 10; ++i)
            w.clock.advance(1s);
        QVERIFY(settle([&] { return !model.sendPending(); }));
        QCOMPARE(model.note(),
                 std::optional(u"Sent from your number. Zib tells you the moment someone writes back."_s));
        QCOMPARE(model.cards()[0].state, State::sent());
        QCOMPARE(model.cards()[1].state, State::sent());

        const QString mira = quietFixture::expectedIds[0];
        const QString sms = quietFixture::expectedIds[1];
        const qint64 before = appleTime::nanoseconds(now.addSecs(-60));
        QCOMPARE(sentRows(standin.databasePath(), before),
                 (QList<SentRow>{{mira, u"Hi Mira, still thinking about Elm?"_s},
                                 {sms, u"Hello again!"_s},
                                 {sms, u"Want the new listings?"_s}}));

        // Mira answers; the next look finds it.
        addReply(standin.databasePath(), mira, u"Yes! Can we see it Saturday?"_s, w.clock.now().addSecs(1));
        w.clock.advance(30s);
        QVERIFY(settle([&] { return model.cards()[0].state == State::wroteBack(); }));
        QCOMPARE(model.cards()[1].state, State::sent());
        QCOMPARE(w.notifier.posts.size(), size_t(1));
        QCOMPARE(w.notifier.posts[0].title, u"\u2068Mira Kovac\u2069 wrote back"_s);
    }
};

QTEST_GUILESS_MAIN(TestRevealEndToEnd)
#include "end_to_end.moc"
