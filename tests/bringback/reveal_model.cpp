// The Bring back model's scan, names, pages of cards, drafts and reset, with
// fakes at every seam and the loopback back end writing the drafts.

#include "bringback/ReviveAPI.h"
#include "reveal_support.h"
#include "support/Await.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace reveal;
using State = RevealModel::CardState;
using Kind = RevealModel::Phase::Kind;

namespace {

// Answers the draft call with drafts for the lead positions given, in the request's order.
TestServer::Handler draftsFor(std::map<int, QStringList> byPosition)
{
    return [byPosition](const RecordedRequest &) {
        QJsonArray drafts;
        for (const auto &[position, texts] : byPosition)
            drafts.append(
                QJsonObject{{u"id"_s, QString::number(position)}, {u"texts"_s, QJsonArray::fromStringList(texts)}});
        return ScriptedReply::json(200, QJsonObject{{u"drafts"_s, drafts}});
    };
}

// An address book that fails while it is read, on the scan's worker.
class FailingContactStore final : public ContactStore
{
public:
    Authorization authorization() const override { return Authorization::Authorized; }
    QCoro::Task<bool> requestAccess() override { co_return true; }
    std::vector<ContactCard> contacts() const override { throw std::runtime_error("the address book went away"); }
};

} // namespace

class TestRevealModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<World> w;

private Q_SLOTS:
    void init() { w = std::make_unique<World>(); }
    void cleanup() { w.reset(); }

    void scanFindsLeadsWithTheirNames()
    {
        {
            ChatDbFixture db(w->dbPath(), ChatDbFixture::Shape::Full);
            quietFixture::build(db, kStart);
        }
        w->contacts.setAuthorization(ContactStore::Authorization::Authorized);
        w->contacts.setCards(
            {{u"Mira"_s, u"Kovac"_s, {u"+1 (555) 201-0001"_s}, {}}, {u"Lou"_s, {}, {u"555-201-0009"_s}, {}}});
        RevealModel &model = w->make();
        QVERIFY(model.namesAllowed());
        QSignalSpy phases(&model, &RevealModel::phaseChanged);

        QVERIFY(w->scanned());
        QCOMPARE(phases.size(), 2); // scanning, then ready
        QCOMPARE(model.phase().kind, Kind::Ready);
        QStringList all;
        for (const QuietLead &lead : model.all())
            all << lead.id;
        QCOMPARE(all, quietFixture::expectedIds);
        QCOMPARE(model.all()[0].name, std::optional(u"Mira Kovac"_s));
        QCOMPARE(model.all()[1].name, std::optional(u"Lou"_s));
        QCOMPARE(model.all()[2].name, std::nullopt);
        QCOMPARE(model.unansweredCount(), 2);
        QCOMPARE(ids(model.cards()), quietFixture::expectedIds.mid(0, 5));
        for (const auto &card : model.cards()) {
            QCOMPARE(card.state, State::fresh());
            QVERIFY(card.include);
            QVERIFY(card.draft.isEmpty());
        }

        // A database that cannot be read fails the scan and keeps what was shown.
        MessagesDB::setPathOverride(w->dir.filePath(u"gone/chat.db"_s));
        QVERIFY(w->scanned());
        QCOMPARE(model.phase().kind, Kind::Failed);
        QCOMPARE(model.phase().message, u"Zib couldn't read your Messages. Check Full Disk Access in This Mac."_s);
        QCOMPARE(model.all().size(), size_t(6));
        QCOMPARE(model.cards().size(), size_t(5));
    }

    // A name longer than a chat title is no name: the handle stands in, on the card and in the draft request.
    void aNameTooLongIsNone()
    {
        {
            ChatDbFixture db(w->dbPath(), ChatDbFixture::Shape::Full);
            quietFixture::build(db, kStart);
        }
        w->contacts.setAuthorization(ContactStore::Authorization::Authorized);
        w->contacts.setCards({{u"Mira"_s, QString(196, u'K'), {u"+1 (555) 201-0001"_s}, {}},
                              {u"Lou"_s, QString(195, u'L'), {u"555-201-0009"_s}, {}}});
        RevealModel &model = w->make();
        QVERIFY(w->scanned());
        QCOMPARE(model.all()[0].name, std::nullopt);
        QCOMPARE(model.all()[1].name, std::optional(u"Lou "_s + QString(195, u'L')));
        const QModelIndex first = model.cardModel()->index(0);
        QCOMPARE(first.data(RevealCards::NameRole).toString(), QuietScan::pretty(model.all()[0].handle));

        w->server.handle("POST", u"/api/mac/revive"_s, draftsFor({}));
        await(model.write());
        const auto requests = w->server.requests("POST", u"/api/mac/revive"_s);
        QCOMPARE(requests.size(), 1);
        const QJsonArray leads = requests[0].json()[u"leads"_s].toArray();
        QVERIFY(!leads[0].toObject().contains(u"name"_s));
        QCOMPARE(leads[1][u"name"_s].toString(), u"Lou"_s);
    }

    // Whatever fails on the worker, the scan ends failed, and the next one runs.
    void aFailureOnTheWorkerEndsTheScan()
    {
        {
            ChatDbFixture db(w->dbPath());
            buildTwelve(db, kStart);
        }
        FailingContactStore failing;
        ContactStore::setStandard(&failing);
        RevealModel &model = w->make();
        QVERIFY(w->scanned());
        QCOMPARE(model.phase().kind, Kind::Failed);
        QCOMPARE(model.phase().message, u"Zib couldn't read your Messages. Check Full Disk Access in This Mac."_s);

        ContactStore::setStandard(&w->contacts);
        QVERIFY(w->scanned());
        QCOMPARE(model.phase().kind, Kind::Ready);
        QCOMPARE(model.all().size(), size_t(12));
    }

    void pagesFiveAtATimeKeepingSentCards()
    {
        {
            ChatDbFixture db(w->dbPath());
            buildTwelve(db, kStart);
        }
        w->remember(RevealModel::sentKey,
                    {{twelveId(7), kStart.addSecs(-2 * kDay)}, {twelveId(9), kStart.addSecs(-4 * kDay)}});
        RevealModel &model = w->make();
        const auto page = [&](std::initializer_list<int> leads) {
            QStringList out;
            for (int i : leads)
                out << twelveId(i);
            return out;
        };
        QVERIFY(w->scanned());
        QCOMPARE(ids(model.cards()), page({0, 1, 2, 3, 4}));

        model.nextFive();
        QCOMPARE(ids(model.cards()), page({5, 6, 7, 8, 9}));
        const auto &sent = model.cards()[2];
        QCOMPARE(sent.state, State::sent()); // sent two days ago
        QVERIFY(!sent.include);
        QCOMPARE(model.cards()[4].state, State::fresh()); // four days ago is forgotten
        QVERIFY(model.cards()[4].include);

        // A card written by hand is dropped by the next page; the sent one stays.
        RevealCards *cards = model.cardModel();
        QVERIFY(cards->setDraft(twelveId(5), u"Still thinking about it?"_s));
        QVERIFY(cards->setByHand(twelveId(5), true));
        QCOMPARE(model.cards()[0].state, State::ready());
        QSignalSpy resets(cards, &QAbstractItemModel::modelReset);
        QSignalSpy removed(cards, &QAbstractItemModel::rowsRemoved);
        model.nextFive();
        QCOMPARE(ids(model.cards()), page({7, 10, 11}));
        QCOMPARE(resets.size(), 0); // the kept card keeps its row
        QCOMPARE(removed.size(), 4);

        model.nextFive(); // wrapped around
        QCOMPARE(ids(model.cards()), page({7, 0, 1, 2, 3, 4}));
        model.nextFive(); // the kept lead is not shown twice
        QCOMPARE(ids(model.cards()), page({7, 5, 6, 8, 9, 10}));
        model.nextFive();
        QCOMPARE(ids(model.cards()), page({7, 11}));

        // An edit to a card that has gone is dropped.
        QVERIFY(!cards->setDraft(twelveId(5), u"too late"_s));
        QVERIFY(!cards->setData(cards->index(5), u"x"_s, RevealCards::DraftRole));
        QVERIFY(cards->setData(cards->index(1), false, RevealCards::IncludeRole));
        QVERIFY(!model.cards()[1].include);
    }

    void writeFillsDraftsByLead()
    {
        {
            ChatDbFixture db(w->dbPath());
            buildTwelve(db, kStart);
        }
        RevealModel &model = w->make();
        QVERIFY(w->scanned());
        model.cardModel()->setInclude(twelveId(3), false);
        // Drafts as long as a text can be, and one a character longer, which no card takes.
        const QString longest(draftLimit, u'a');
        w->server.handle("POST", u"/api/mac/revive"_s,
                         draftsFor({{0, {u"Hi again!"_s, u"  "_s, u" Still looking? "_s}},
                                    {1, {longest.left(draftLimit / 2), longest.left(draftLimit / 2)}},
                                    {2, {u"Hello"_s}},
                                    {3, {longest}}}));

        await(model.write());
        const auto requests = w->server.requests("POST", u"/api/mac/revive"_s);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("Authorization"), std::optional<QByteArray>("Bearer access-1"));
        const QJsonObject body = requests[0].json();
        QCOMPARE(body[u"account_id"_s].toString(), u"acct-1"_s);
        QCOMPARE(body[u"leads"_s].toArray().size(), 4); // the included new cards, in page order

        const auto &cards = model.cards();
        QCOMPARE(cards[0].draft, u"Hi again!\nStill looking?"_s);
        QCOMPARE(cards[0].state, State::ready());
        QCOMPARE(cards[1].state, State::fresh());
        QCOMPARE(cards[2].draft, u"Hello"_s);
        QCOMPARE(cards[1].draft, QString()); // joined by a line feed, one too long
        QCOMPARE(cards[3].state, State::fresh()); // not included: not asked for
        QCOMPARE(cards[4].state, State::ready());
        QCOMPARE(cards[4].draft, longest);
        QCOMPARE(model.note(),
                 std::optional(u"Zib couldn't write 1 of these. Tap Write it myself, or try again in a minute."_s));
        QVERIFY(!model.busy());
        QCOMPARE(ids(model.picked()), (QStringList{twelveId(0), twelveId(2), twelveId(4)}));

        // A ready card whose draft is only blanks, or shows nothing at all, is not picked.
        model.cardModel()->setDraft(twelveId(2), u" \n "_s);
        QCOMPARE(ids(model.picked()), (QStringList{twelveId(0), twelveId(4)}));
        model.cardModel()->setDraft(twelveId(4), u"\u200B\n\u200D\u2060 "_s);
        QCOMPARE(ids(model.picked()), (QStringList{twelveId(0)}));
    }

    void writeFailures()
    {
        {
            ChatDbFixture db(w->dbPath());
            buildTwelve(db, kStart);
        }
        RevealModel &model = w->make();
        QVERIFY(w->scanned());
        w->server.script(
            "POST", u"/api/mac/revive"_s,
            {ScriptedReply::json(401, QJsonObject{{u"error"_s, u"expired"_s}}),
             ScriptedReply::json(403, QJsonObject{{u"error"_s, u"Your writer is off."_s}, {u"code"_s, u"no_writer"_s}}),
             ScriptedReply::json(500, QJsonObject{{u"error"_s, u"Try later."_s}})});

        // Refused once: renewed and asked again, which the service turns down for good.
        await(model.write());
        QCOMPARE(w->renewals, 1);
        const auto requests = w->server.requests("POST", u"/api/mac/revive"_s);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].header("Authorization"), std::optional<QByteArray>("Bearer access-renewed"));
        QCOMPARE(model.note(), std::optional(u"Your writer is off."_s));
        QVERIFY(model.writerOff());
        for (const auto &card : model.cards())
            QCOMPARE(card.state, State::fresh());

        await(model.write());
        QCOMPARE(model.note(), std::optional(u"Try later."_s));
        QVERIFY(!model.writerOff());

        // Without an account id nothing is asked.
        w->accountId.clear();
        await(model.write());
        QCOMPARE(model.note(), std::optional(u"Reconnect to the internet to continue."_s));
        QCOMPARE(w->server.requests().size(), 3);

        // With no included new card there is nothing to do, not even a note.
        for (const auto &card : std::vector(model.cards()))
            model.cardModel()->setInclude(card.id(), false);
        w->accountId.clear();
        QSignalSpy notes(&model, &RevealModel::noteChanged);
        await(model.write());
        QCOMPARE(notes.size(), 0);
    }

    void writeSkipsCardsThatWent()
    {
        {
            ChatDbFixture db(w->dbPath());
            buildTwelve(db, kStart);
        }
        RevealModel &model = w->make();
        QVERIFY(w->scanned());
        // A note from before goes when writing starts.
        w->accountId.clear();
        await(model.write());
        QCOMPARE(model.note(), std::optional(u"Reconnect to the internet to continue."_s));
        w->accountId = u"acct-1"_s;
        // The user pages on while the drafts are being written.
        bool allWriting = true;
        w->server.handle("POST", u"/api/mac/revive"_s, [&](const RecordedRequest &request) {
            for (const auto &card : model.cards())
                allWriting = allWriting && card.state == State::writing();
            model.nextFive();
            return draftsFor({{0, {u"Hi"_s}}})(request);
        });
        await(model.write());
        QVERIFY(allWriting);
        QCOMPARE(ids(model.cards()).first(), twelveId(5));
        for (const auto &card : model.cards())
            QCOMPARE(card.state, State::fresh());
        QCOMPARE(model.note(), std::nullopt);
    }

    // A draft call still out when the user signs out belongs to the session
    // that made it: whatever it answers changes nothing afterwards, and the
    // next session writes at once.
    void aDraftCallEndsWithItsSession_data()
    {
        QTest::addColumn<bool>("drafted"); // the old call answers with drafts, else with an error
        QTest::addColumn<bool>("nextSession");
        QTest::newRow("an error, on the idle page") << false << false;
        QTest::newRow("an error, in the next session") << false << true;
        QTest::newRow("drafts, in the next session") << true << true;
    }
    void aDraftCallEndsWithItsSession()
    {
        QFETCH(bool, drafted);
        QFETCH(bool, nextSession);
        {
            ChatDbFixture db(w->dbPath());
            buildTwelve(db, kStart);
        }
        RevealModel &model = w->make();
        QVERIFY(w->scanned());
        const QString path = u"/api/mac/revive"_s;
        const auto written = [](const QString &text) {
            const QJsonArray drafts{QJsonObject{{u"id"_s, u"0"_s}, {u"texts"_s, QJsonArray{text}}}};
            return ScriptedReply::json(200, QJsonObject{{u"drafts"_s, drafts}});
        };
        const ScriptedReply old =
            drafted ? written(u"Written for the old account"_s)
                    : ScriptedReply::json(403, QJsonObject{{u"error"_s, u"The old account's writer is off."_s},
                                                           {u"code"_s, u"no_writer"_s}});
        w->server.hold("POST", path);
        w->server.script("POST", path, {old, written(u"Hi from the new session"_s)});
        auto call = model.write();
        QVERIFY(settle([&] { return w->server.requests("POST", path).size() == 1; }));

        model.reset();
        QVERIFY(!model.busy());
        if (nextSession)
            QVERIFY(w->scanned());
        w->server.release("POST", path);
        QVERIFY(settle([&] { return call.isReady(); }));
        QCOMPARE(model.note(), std::nullopt);
        QVERIFY(!model.writerOff());
        QVERIFY(!model.busy());
        for (const auto &card : model.cards()) {
            QCOMPARE(card.state, State::fresh());
            QCOMPARE(card.draft, QString());
        }
        if (!nextSession)
            return;

        await(model.write());
        QCOMPARE(w->server.requests("POST", path).size(), 2);
        QCOMPARE(model.cards()[0].draft, u"Hi from the new session"_s);
        QCOMPARE(model.cards()[0].state, State::ready());
    }

    // A reset ends the draft call at once, without waiting for the service.
    void aResetAbortsTheDraftCall()
    {
        {
            ChatDbFixture db(w->dbPath());
            buildTwelve(db, kStart);
        }
        RevealModel &model = w->make();
        QVERIFY(w->scanned());
        const QString path = u"/api/mac/revive"_s;
        w->server.hold("POST", path);
        auto call = model.write();
        QVERIFY(settle([&] { return w->server.requests("POST", path).size() == 1; }));
        model.reset();
        QVERIFY(settle([&] { return call.isReady(); }));
        w->server.release("POST", path);
        QCOMPARE(model.note(), std::nullopt);
    }

    // A reset while the session is being renewed for the draft call: when the
    // renewal ends, nothing more is asked and nothing is shown.
    void aResetDuringTheRenewalLeavesNothing()
    {
        {
            ChatDbFixture db(w->dbPath());
            buildTwelve(db, kStart);
        }
        RevealModel &model = w->make();
        QVERIFY(w->scanned());
        bool renewing = false;
        model.setRenewProvider([&]() -> QCoro::Task<std::optional<Session>> {
            renewing = true;
            co_await w->clock.sleep(1s);
            co_return session(u"access-renewed"_s);
        });
        const QString path = u"/api/mac/revive"_s;
        w->server.script("POST", path,
                         {ScriptedReply::json(401, QJsonObject{{u"error"_s, u"expired"_s}}),
                          ScriptedReply::json(500, QJsonObject{{u"error"_s, u"Written for the old session."_s}})});
        auto call = model.write();
        QVERIFY(settle([&] { return renewing; }));
        model.reset();
        w->clock.advance(1s);
        QVERIFY(settle([&] { return call.isReady(); }));
        QCOMPARE(w->server.requests("POST", path).size(), 1);
        QCOMPARE(model.note(), std::nullopt);
        QVERIFY(!model.busy());
        QVERIFY(!model.writerOff());
        QVERIFY(model.cards().empty());
    }

    // A draft holding what no text can carry (a NUL, half of a surrogate
    // pair) is refused whole when it arrives, so nothing goes halfway.
    void unsendableDraftsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("texts"); // as the service writes them
        QTest::addColumn<QString>("draft");    // the draft taken, or none
        QTest::newRow("a NUL on a later line") << QByteArray(R"(["Hi","Still \u0000 looking?"])") << QString();
        QTest::newRow("a lone high surrogate") << QByteArray(R"(["Hi","x\ud83d"])") << QString();
        QTest::newRow("a lone low surrogate") << QByteArray(R"(["Hi","\ude00x"])") << QString();
        QTest::newRow("a high surrogate before a letter") << QByteArray(R"(["Hi","\ud83dx"])") << QString();
        QTest::newRow("a pair, reversed") << QByteArray(R"(["Hi","\ude00\ud83d"])") << QString();
        QTest::newRow("a pair") << QByteArray(R"(["Hi","Thanks \ud83d\ude00"])") << u"Hi\nThanks \U0001F600"_s;
    }
    void unsendableDraftsAreRefused()
    {
        QFETCH(QByteArray, texts);
        QFETCH(QString, draft);
        {
            ChatDbFixture db(w->dbPath());
            buildTwelve(db, kStart);
        }
        RevealModel &model = w->make();
        QVERIFY(w->scanned());
        w->server.script("POST", u"/api/mac/revive"_s,
                         {ScriptedReply::json(200, R"({"drafts":[{"id":"0","texts":)" + texts +
                                                       R"(},{"id":"1","texts":["Hello"]}]})")});
        await(model.write());
        QCOMPARE(model.cards()[0].state, draft.isEmpty() ? State::fresh() : State::ready());
        QCOMPARE(model.cards()[0].draft, draft);
        QCOMPARE(model.cards()[1].state, State::ready());
        // Of the five cards, three were not asked for.
        QCOMPARE(model.note(), u"Zib couldn't write %1 of these. Tap Write it myself, or try again in a minute."_s.arg(
                                   draft.isEmpty() ? 4 : 3));
    }

    void showNames()
    {
        {
            ChatDbFixture db(w->dbPath(), ChatDbFixture::Shape::Full);
            quietFixture::build(db, kStart);
        }
        w->contacts.setCards({{u"Mira"_s, u"Kovac"_s, {u"+15552010001"_s}, {}}});

        // Refused before: the privacy settings open instead, and this system says it has none.
        w->contacts.setAuthorization(ContactStore::Authorization::Denied);
        w->workspace.paneAnswer = u"This system has no settings pane for contacts."_s;
        RevealModel &model = w->make();
        await(model.showNames());
        QCOMPARE(w->workspace.panes, std::vector{RevealModel::contactsPane});
        QCOMPARE(model.note(), w->workspace.paneAnswer);
        QVERIFY(!model.namesAllowed());
        QCOMPARE(model.phase().kind, Kind::Idle);
        QCOMPARE(w->contacts.requests(), 0);
        // A sentence no one could read, or one that shows nothing, is none: the note stays.
        for (const QString &answer : {QString(401, u'x'), u"\u200B "_s}) {
            w->workspace.paneAnswer = answer;
            await(model.showNames());
            QCOMPARE(model.note(), std::optional(u"This system has no settings pane for contacts."_s));
        }

        // Undecided: asked, allowed, and scanned again with names.
        w->contacts.setAuthorization(ContactStore::Authorization::NotDetermined);
        await(model.showNames());
        QVERIFY(model.namesAllowed());
        QVERIFY(settle([&] { return model.phase().kind == Kind::Ready; }));
        QCOMPARE(model.all()[0].name, std::optional(u"Mira Kovac"_s));
    }

    void resetForgetsEverything()
    {
        {
            ChatDbFixture db(w->dbPath());
            buildTwelve(db, kStart);
        }
        w->remember(RevealModel::sentKey, {{twelveId(1), kStart.addSecs(-kDay)}});
        w->defaults.setList(RevealModel::toldKey, QJsonArray{twelveId(1)});
        RevealModel &model = w->make();
        QVERIFY(w->scanned());
        w->server.script("POST", u"/api/mac/revive"_s,
                         {ScriptedReply::json(403, QJsonObject{{u"error"_s, u"off"_s}, {u"code"_s, u"no_writer"_s}})});
        await(model.write());
        QVERIFY(model.writerOff());
        QVERIFY(w->scanned()); // a scan clears the writer state
        QVERIFY(!model.writerOff());
        QCOMPARE(model.cards()[1].state, State::sent());
        await(model.write());
        QVERIFY(model.writerOff());

        model.reset();
        QCOMPARE(model.phase().kind, Kind::Idle);
        QVERIFY(model.all().empty());
        QVERIFY(model.cards().empty());
        QCOMPARE(model.note(), std::nullopt);
        QVERIFY(!model.writerOff());
        QVERIFY(!w->defaults.contains(RevealModel::sentKey));
        QVERIFY(!w->defaults.contains(RevealModel::toldKey));

        QVERIFY(w->scanned());
        QCOMPARE(model.cards()[1].state, State::fresh()); // the sent record went with the reset
    }
};

QTEST_GUILESS_MAIN(TestRevealModel)
#include "reveal_model.moc"
