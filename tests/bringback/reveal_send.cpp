// Sending from the Bring back model in virtual time: the countdown, undo,
// the send script's failures, a reset mid-send, and the watch for replies.

#include "reveal_support.h"
#include "support/PlatformFakes.h"

#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace reveal;
using State = RevealModel::CardState;

namespace {

const QString kSentNote = u"Sent from your number. Zib tells you the moment someone writes back."_s;

// The send script as the model runs it: records every call and answers from a script.
struct Lines
{
    QMutex mutex;
    QList<QStringList> calls;
    std::function<Script::Result(const QStringList &)> answer = [](const QStringList &) {
        return Script::Result{true, u"sent"_s, {}};
    };

    RevealModel::Environment environment()
    {
        RevealModel::Environment env;
        env.sendLine = [this](const QStringList &args, double timeout) {
            Q_UNUSED(timeout);
            std::function<Script::Result(const QStringList &)> reply;
            {
                QMutexLocker lock(&mutex);
                calls << args;
                reply = answer;
            }
            return reply(args);
        };
        return env;
    }
    qsizetype count()
    {
        QMutexLocker lock(&mutex);
        return calls.size();
    }
};

} // namespace

class TestRevealSend : public QObject
{
    Q_OBJECT

    std::unique_ptr<World> w;
    std::unique_ptr<Lines> lines;
    std::atomic<int> probes = 0;
    std::unique_ptr<ChatDbFixture> db;

    RevealModel &make()
    {
        RevealModel::Environment env = lines->environment();
        env.probe = [this] {
            ++probes;
            return Permissions::ProbeResult{AutomationState::allowed(), true};
        };
        return w->make(env);
    }

    // Scans the twelve leads and writes the first cards' drafts by hand.
    void ready(RevealModel &model, const QStringList &drafts)
    {
        QVERIFY(w->scanned());
        for (qsizetype i = 0; i < drafts.size(); ++i) {
            QVERIFY(model.cardModel()->setDraft(twelveId(int(i)), drafts[i]));
            QVERIFY(model.cardModel()->setByHand(twelveId(int(i)), true));
        }
    }

    // Lets the countdown run out and the send finish.
    bool sent(RevealModel &model)
    {
        for (int i = 0; i < 10; ++i)
            w->clock.advance(1s);
        return settle([&] { return !model.sendPending(); });
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<World>();
        lines = std::make_unique<Lines>();
        probes = 0;
        db = std::make_unique<ChatDbFixture>(w->dbPath());
        buildTwelve(*db, kStart);
    }
    void cleanup()
    {
        w.reset();
        db.reset();
        lines.reset();
    }

    void countsDownThenSendsLineByLine()
    {
        // Entries three days old or more leave the record with the next write.
        // The send is recorded ten seconds after kStart.
        w->remember(RevealModel::sentKey, {{u"old"_s, kStart.addSecs(10 - 259'200)},
                                           {u"recent"_s, kStart.addSecs(10 - 259'199)},
                                           {u"future"_s, kStart.addSecs(3600)}});
        RevealModel &model = make();
        // A carriage return binds the line feed after it: one bubble on the card, one text.
        ready(model, {u"Hi there\n\n  How are you?  \nBye"_s, u"Hello\r\nagain"_s});
        model.cardModel()->setInclude(twelveId(1), true);
        QCOMPARE(model.picked().size(), size_t(2));

        QList<QVariant> shown;
        connect(&model, &RevealModel::countdownChanged, this,
                [&] { shown << (model.countdown() ? QVariant(*model.countdown()) : QVariant()); });
        model.send();
        QCOMPARE(model.countdown(), std::optional(10));
        QVERIFY(model.sendPending());

        // While it counts down, nothing else starts and the page stands still.
        const QStringList page = ids(model.cards());
        model.send();
        model.scan();
        model.nextFive();
        QCOMPARE(model.phase().kind, RevealModel::Phase::Kind::Ready);
        QCOMPARE(ids(model.cards()), page);

        for (int i = 0; i < 9; ++i)
            w->clock.advance(1s);
        QCOMPARE(model.countdown(), std::optional(1));
        QCOMPARE(probes.load(), 0);
        w->clock.advance(1s);
        QCOMPARE(model.countdown(), std::nullopt);
        model.undo(); // too late: sending has begun
        QVERIFY(settle([&] { return !model.sendPending(); }));

        QCOMPARE(shown, (QList<QVariant>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, QVariant()}));
        QCOMPARE(probes.load(), 1);
        const QStringList first{twelveId(0), twelveId(0).mid(11), u"iMessage"_s};
        const QStringList second{twelveId(1), twelveId(1).mid(11), u"iMessage"_s};
        QCOMPARE(lines->calls,
                 (QList<QStringList>{QStringList{u"Hi there"_s} + first, QStringList{u"How are you?"_s} + first,
                                     QStringList{u"Bye"_s} + first, QStringList{u"Hello\r\nagain"_s} + second}));
        QCOMPARE(model.cards()[0].state, State::sent());
        QCOMPARE(model.cards()[1].state, State::sent());
        QCOMPARE(model.note(), std::optional(kSentNote));

        const QJsonObject record = *w->defaults.dictionary(RevealModel::sentKey);
        const double sentAt = double(kStart.addSecs(10).toMSecsSinceEpoch()) / 1000;
        QCOMPARE(record, (QJsonObject{{twelveId(0), sentAt},
                                      {twelveId(1), sentAt},
                                      {u"recent"_s, double(kStart.addSecs(10 - 259'199).toSecsSinceEpoch())},
                                      {u"future"_s, double(kStart.addSecs(3600).toSecsSinceEpoch())}}));

        // Sent cards stay on the next page and are not sent again.
        model.nextFive();
        QCOMPARE(ids(model.cards()).mid(0, 2), (QStringList{twelveId(0), twelveId(1)}));
        model.send();
        QVERIFY(!model.sendPending());
    }

    void undoStopsTheCountdown()
    {
        RevealModel &model = make();
        ready(model, {u"Hi"_s});
        model.undo(); // nothing to undo
        QCOMPARE(model.note(), std::nullopt);

        model.send();
        for (int i = 0; i < 7; ++i)
            w->clock.advance(1s);
        QCOMPARE(model.countdown(), std::optional(3));
        model.undo();
        QCOMPARE(model.countdown(), std::nullopt);
        QVERIFY(!model.sendPending());
        QCOMPARE(model.note(), std::optional(u"Nothing was sent."_s));
        for (int i = 0; i < 10; ++i)
            w->clock.advance(1s);
        QTest::qWait(5);
        QCOMPARE(probes.load(), 0);
        QCOMPARE(lines->count(), 0);
        QCOMPARE(model.cards()[0].state, State::ready());
        QCOMPARE(model.countdown(), std::nullopt);

        // With nothing picked, a send starts nothing.
        model.cardModel()->setInclude(twelveId(0), false);
        model.send();
        QCOMPARE(model.countdown(), std::nullopt);
        QVERIFY(!model.sendPending());
    }

    // The lock and the countdown belong to the send that took them: an undone
    // send's task, ending later, leaves the next send's alone.
    void undoThenSendKeepsOneSend()
    {
        RevealModel &model = make();
        ready(model, {u"Hi"_s});
        model.send();
        w->clock.advance(1s);
        model.undo();
        model.send();
        model.send();
        QVERIFY(model.sendPending());
        QTest::qWait(5); // the undone task wakes and ends
        QVERIFY(model.sendPending());
        QCOMPARE(model.countdown(), std::optional(10));
        model.send();
        QVERIFY(sent(model));
        QCOMPARE(lines->count(), 1);
        QCOMPARE(probes.load(), 1);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("tries"); // lines tried for the failing card

        const QString trouble = u"Messages had trouble. Check Messages before sending again."_s;
        QTest::newRow("nothing sent") << u"Hi"_s << u"ZIB_BEFORE_SEND no chat and no number"_s
                                      << u"Not sent: Messages couldn't find this chat."_s << 1;
        QTest::newRow("both markers") << u"Hi\nThere"_s << u"ZIB_BEFORE_SEND x ZIB_AFTER_SEND y"_s << trouble << 1;
        QTest::newRow("the send failed") << u"Hi"_s << u"ZIB_AFTER_SEND (-1700)"_s << trouble << 1;
        QTest::newRow("timed out") << u"Hi"_s << u"timed out"_s << trouble << 1;
        QTest::newRow("a later line") << u"Hi\nThere\nAgain"_s << u"ZIB_BEFORE_SEND no chat"_s
                                      << u"The first part went. Messages had trouble with the rest, so check Messages "
                                         "before sending more."_s
                                      << 2;
    }
    void failures()
    {
        QFETCH(QString, draft);
        QFETCH(QString, error);
        QFETCH(QString, shown);
        QFETCH(int, tries);
        auto tried = std::make_shared<int>(0);
        lines->answer = [&, tried](const QStringList &args) {
            const bool fails = args[1] == twelveId(0) && ++*tried == tries;
            return fails ? Script::Result{false, {}, error} : Script::Result{true, u"sent"_s, {}};
        };
        RevealModel &model = make();
        ready(model, {draft, u"Hello"_s});
        model.send();
        QVERIFY(sent(model));

        QCOMPARE(model.cards()[0].state, State::failed(shown));
        QCOMPARE(model.cards()[1].state, State::sent());
        QCOMPARE(lines->count(), tries + 1);
        QCOMPARE(model.note(), std::optional(kSentNote));
        QCOMPARE(w->defaults.dictionary(RevealModel::sentKey)->keys(), QStringList{twelveId(1)});
    }

    // A typed or pasted character no text can carry (a NUL, half of a
    // surrogate pair) never reaches a card; a card that holds one anyway
    // fails whole, before any of its lines goes.
    void aDraftThatCannotGoWholeIsRefused_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::newRow("a NUL on the second line") << (u"Hi\nStill "_s + QChar(0) + u" there?"_s);
        QTest::newRow("a high surrogate before a letter") << (u"Hi\nx"_s + QChar(0xD83D) + u"y"_s);
        QTest::newRow("a lone low surrogate") << (u"Hi\n"_s + QChar(0xDE00));
    }
    void aDraftThatCannotGoWholeIsRefused()
    {
        QFETCH(QString, draft);
        RevealModel &model = make();
        ready(model, {u"Hi"_s, u"Hello"_s});
        RevealCards &cards = *model.cardModel();
        QVERIFY(!cards.setDraft(twelveId(0), draft));
        QCOMPARE(model.cards()[0].draft, u"Hi"_s);

        std::vector<RevealCard> held = model.cards();
        held[0].draft = draft;
        cards.replace(held);
        model.send();
        QVERIFY(sent(model));
        QCOMPARE(model.cards()[0].state,
                 State::failed(u"Not sent: this text holds a character Messages can't send."_s));
        QCOMPARE(model.cards()[1].state, State::sent());
        QCOMPARE(lines->count(), 1);
        QCOMPARE(w->defaults.dictionary(RevealModel::sentKey)->keys(), QStringList{twelveId(1)});
    }

    void needsPermissionForMessages()
    {
        RevealModel::Environment env = lines->environment();
        env.probe = [] { return Permissions::ProbeResult{AutomationState::denied(), std::nullopt}; };
        RevealModel &model = w->make(env);
        ready(model, {u"Hi"_s});
        model.send();
        QVERIFY(sent(model));
        QCOMPARE(model.note(),
                 std::optional(u"Zib needs your OK to use Messages. Allow it in This Mac, then send again."_s));
        QCOMPARE(model.cards()[0].state, State::ready());
        QCOMPARE(lines->count(), 0);
    }

    void resetDuringASend_data()
    {
        QTest::addColumn<QString>("draft"); // of the first card, whose first line is going when the reset comes
        QTest::newRow("between lines") << u"Hi\nThere"_s;
        QTest::newRow("on the last line") << u"Hi"_s;
    }
    void resetDuringASend()
    {
        QFETCH(QString, draft);
        // Only the first line waits: a line sent after the reset shows at once.
        QSemaphore running, release;
        std::atomic<bool> first = true;
        lines->answer = [&](const QStringList &) {
            if (first.exchange(false)) {
                running.release();
                release.acquire();
            }
            return Script::Result{true, u"sent"_s, {}};
        };
        RevealModel &model = make();
        ready(model, {draft, u"Hello"_s});
        model.send();
        for (int i = 0; i < 10; ++i)
            w->clock.advance(1s);
        QVERIFY(settle([&] { return running.available() == 1; }));

        model.reset();
        QVERIFY(!model.sendPending());
        release.release();
        // The line still finishes; then nothing changes, and a new watch waits.
        QVERIFY(settle([&] { return w->clock.pendingSleeps() == 1; }));
        QTest::qWait(5);
        QCOMPARE(lines->count(), 1);
        QVERIFY(model.cards().empty());
        QCOMPARE(model.note(), std::nullopt);
        QVERIFY(!w->defaults.contains(RevealModel::sentKey));
        QVERIFY(!w->defaults.contains(RevealModel::toldKey));
    }

    // An announced person is not announced again when a later scan shows their
    // card as sent and the watch finds their answer; and the announced record
    // keeps only the people of the sent record.
    void aLaterScanDoesNotAnnounceAgain()
    {
        w->remember(RevealModel::sentKey, {{twelveId(0), kStart.addSecs(-kDay)}});
        w->defaults.setList(RevealModel::toldKey, QJsonArray{twelveId(0), u"sent long ago"_s});
        RevealModel &model = make();
        QVERIFY(w->scanned());
        QCOMPARE(model.cards()[0].state, State::sent());
        QVERIFY(settle([&] { return w->clock.pendingSleeps() == 1; })); // the first look is done
        QCOMPARE(w->defaults.list(RevealModel::toldKey), std::optional(QJsonArray{twelveId(0)}));

        addReply(w->dbPath(), twelveId(0), u"Yes, still looking"_s, kStart.addSecs(-3600));
        const auto before = w->clock.sleeps().size();
        w->clock.advance(30s);
        QVERIFY(settle([&] { return w->clock.sleeps().size() > before; }));
        QCOMPARE(model.cards()[0].state, State::wroteBack());
        QVERIFY(w->notifier.posts.empty());
    }

    void resetDuringTheWatchLeavesNoRecord()
    {
        w->remember(RevealModel::sentKey, {{twelveId(0), kStart.addSecs(-kDay)}});
        w->defaults.setList(RevealModel::toldKey, QJsonArray{twelveId(0)});
        RevealModel &model = make();
        QVERIFY(w->scanned());
        QVERIFY(settle([&] { return w->clock.pendingSleeps() == 1; }));

        // The next look meets a busy database and is still waiting when the user signs out.
        db->lockExclusive();
        w->clock.advance(30s);
        model.reset();
        db->unlock();
        QVERIFY(settle([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        QTest::qWait(5);
        QVERIFY(!w->defaults.contains(RevealModel::toldKey));
        QVERIFY(!w->defaults.contains(RevealModel::sentKey));
    }

    void watchAnnouncesEachReplyOnce()
    {
        w->contacts.setAuthorization(ContactStore::Authorization::Authorized);
        w->contacts.setCards({{u"Mira"_s, u"Kovac"_s, {u"+1 (555) 202-0000"_s}, {}}});
        RevealModel &model = make();
        ready(model, {u"Hi Mira"_s, u"Hi"_s});
        model.send();
        QVERIFY(sent(model));
        const QDateTime sentAt = w->clock.now();

        // A reply to the first, a reaction from the second, and an answer from someone not sent to.
        addReply(w->dbPath(), twelveId(0), u"Good to hear from you!"_s, sentAt.addSecs(5));
        addReply(w->dbPath(), twelveId(1), u"Liked \u201CHi\u201D"_s, sentAt.addSecs(5), 2001);
        addReply(w->dbPath(), twelveId(2), u"Hello?"_s, sentAt.addSecs(5));
        const auto pass = [&] {
            const auto before = w->clock.sleeps().size();
            w->clock.advance(30s);
            return settle([&] { return w->clock.sleeps().size() > before; });
        };
        QVERIFY(pass());
        QCOMPARE(model.cards()[0].state, State::wroteBack());
        QCOMPARE(model.cards()[1].state, State::sent());
        QCOMPARE(model.cards()[2].state, State::fresh());
        const RecordingNotifier::Post mira{u"\u2068Mira Kovac\u2069 wrote back"_s, u"Open Messages to reply."_s, std::nullopt};
        QCOMPARE(w->notifier.posts, std::vector{mira});
        QCOMPARE(w->defaults.list(RevealModel::toldKey), std::optional(QJsonArray{twelveId(0)}));
        QVERIFY(pass());
        QCOMPARE(w->notifier.posts.size(), size_t(1));

        // After a restart the record still brings the second person's card back as sent, and
        // their answer is noticed; the first person, active again, is no longer on the page.
        w->contacts.setCards({});
        RevealModel &again = make();
        QVERIFY(w->scanned());
        QVERIFY(settle([&] { return w->clock.pendingSleeps() == 1; })); // the first look is done
        QCOMPARE(again.cards()[0].id(), twelveId(1));
        QCOMPARE(again.cards()[0].state, State::sent());
        addReply(w->dbPath(), twelveId(1), u"Sorry, just saw this"_s, sentAt.addSecs(60));
        QVERIFY(pass());
        QCOMPARE(again.cards()[0].state, State::wroteBack());
        const RecordingNotifier::Post byNumber{u"\u2068(555) 202-0001\u2069 wrote back"_s, u"Open Messages to reply."_s,
                                               std::nullopt};
        QCOMPARE(w->notifier.posts, (std::vector{mira, byNumber}));
        QStringList told;
        for (const QJsonValue &id : *w->defaults.list(RevealModel::toldKey))
            told << id.toString();
        told.sort();
        QCOMPARE(told, (QStringList{twelveId(0), twelveId(1)}));
    }
};

QTEST_GUILESS_MAIN(TestRevealSend)
#include "reveal_send.moc"
