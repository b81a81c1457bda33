#include "account/Config.h"
#include "base/Failure.h"
#include "base/Text.h"
#include "bringback/ReviveAPI.h"
#include "platform/Defaults.h"
#include "support/Await.h"
#include "support/TestServer.h"

#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

using MaybeDrafts = std::optional<ReviveAPI::Drafts>;
Q_DECLARE_METATYPE(MaybeDrafts)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

const Session kSession{u"access-1"_s, u"refresh-1"_s, QDateTime::currentDateTimeUtc().addSecs(3600), u"user-1"_s, {}};

QuietLead lead(const QString &id, std::optional<QString> name, int quietDays, std::vector<QuietLine> lines = {})
{
    QuietLead l;
    l.id = id;
    l.handle = id;
    l.name = std::move(name);
    l.quietDays = quietDays;
    l.lines = std::move(lines);
    return l;
}

const std::vector<QuietLead> kThree{lead(u"chat-a"_s, {}, 30), lead(u"chat-b"_s, {}, 40), lead(u"chat-c"_s, {}, 50)};

} // namespace

class TestReviveApi : public QObject
{
    Q_OBJECT

    MemoryDefaults m_defaults;
    std::unique_ptr<TestServer> m_server;

private Q_SLOTS:
    void init()
    {
        Defaults::setStandard(&m_defaults);
        m_server = std::make_unique<TestServer>();
        m_defaults.setText(QLatin1String(Config::siteOverrideKey), m_server->url().toString());
    }
    void cleanup()
    {
        m_server.reset();
        Defaults::setStandard(nullptr);
    }

    void sendsMaskedConversationsAndMapsDraftsBack()
    {
        const QString longLine = QString(595, u'a') + u" mira@example.com"_s;
        const std::vector<QuietLead> leads{
            lead(u"chat-a"_s, u"Mira  Kovac"_s, 38,
                 {{u"Reach me at Mira@Example.com or +1 (555) 201-0001"_s, false},
                  {u"Mine is dan@example.org, 555.201.0002"_s, true}}),
            lead(u"chat-b"_s, {}, 40),
            lead(u"chat-c"_s, u"   "_s, 50, {{longLine, false}}),
        };
        m_server->script(
            "POST", u"/api/mac/revive"_s,
            {ScriptedReply::json(200, QByteArray(R"({"drafts":[{"id":"0","texts":["Hi Mira!","Still looking?"]},)"
                                                 R"({"id":"2","texts":["Hello again"]}],"extra":1})"))});

        const auto drafts = await(ReviveAPI::drafts(leads, u"acct-1"_s, kSession));
        QCOMPARE(drafts, (ReviveAPI::Drafts{{u"chat-a"_s, {u"Hi Mira!"_s, u"Still looking?"_s}},
                                            {u"chat-c"_s, {u"Hello again"_s}}}));

        QCOMPARE(m_server->requests().size(), 1);
        const RecordedRequest &sent = m_server->requests().front();
        QCOMPARE(sent.method, "POST");
        QCOMPARE(sent.header("Authorization"), std::optional<QByteArray>("Bearer access-1"));
        QCOMPARE(sent.header("Content-Type"), std::optional<QByteArray>("application/json"));
        const QByteArray cut = "aaaaa [ema"; // masked first, then cut to 600 units
        QCOMPARE(sent.body, R"({"account_id":"acct-1","leads":[)"
                            R"({"id":"0","name":"Mira","quiet_days":38,"conversation":[)"
                            R"({"text":"Reach me at [email] or [number]","fromMe":false},)"
                            R"({"text":"Mine is [email], [number]","fromMe":true}]},)"
                            R"({"id":"1","quiet_days":40,"conversation":[]},)"
                            R"({"id":"2","quiet_days":50,"conversation":[{"text":")" +
                                QByteArray(590, 'a') + cut + R"(","fromMe":false}]}]})");
    }

    void replies_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<MaybeDrafts>("drafts");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<QString>>("code");

        const auto sentence = [](int status) {
            return u"Zib couldn't write these just now (%1). Try again in a minute."_s.arg(status);
        };
        QTest::newRow("ids out of range or no numbers")
            << ScriptedReply::json(200, QByteArray(R"({"drafts":[{"id":"7","texts":["x"]},{"id":"-1","texts":["x"]},)"
                                                   R"({"id":"one","texts":["x"]},{"id":"","texts":["x"]},)"
                                                   R"({"id":"+1","texts":["b"]},{"id":"1\n","texts":["x"]},)"
                                                   R"({"id":" 1","texts":["x"]},{"id":"2","texts":["c"]},)"
                                                   R"({"id":"2","texts":["c2"]}]})"))
            << MaybeDrafts(ReviveAPI::Drafts{{u"chat-b"_s, {u"b"_s}}, {u"chat-c"_s, {u"c2"_s}}}) << QString() << 0
            << std::optional<QString>();
        QTest::newRow("no drafts") << ScriptedReply::json(200, QByteArray(R"({"drafts":[],"error":"ignored"})"))
                                   << MaybeDrafts(ReviveAPI::Drafts{}) << QString() << 0 << std::optional<QString>();
        QTest::newRow("an id that is a number")
            << ScriptedReply::json(200, QByteArray(R"({"drafts":[{"id":1,"texts":["x"]}],"error":"unread"})"))
            << MaybeDrafts() << sentence(200) << 200 << std::optional<QString>();
        QTest::newRow("200 with an error and no drafts")
            << ScriptedReply::json(200, QByteArray(R"({"error":"Your writer is resting."})")) << MaybeDrafts()
            << u"Your writer is resting."_s << 200 << std::optional<QString>();
        QTest::newRow("401") << ScriptedReply::json(401, QByteArray(R"({"error":"Unauthorized"})")) << MaybeDrafts()
                             << u"Unauthorized"_s << 401 << std::optional<QString>();
        QTest::newRow("503 with a page") << ScriptedReply::text(503, "<html>busy</html>") << MaybeDrafts()
                                         << sentence(503) << 503 << std::optional<QString>();
        QTest::newRow("drafts with a failing status")
            << ScriptedReply::json(500, QByteArray(R"({"drafts":[{"id":"0","texts":["x"]}],"error":"Down."})"))
            << MaybeDrafts() << u"Down."_s << 500 << std::optional<QString>();
        QTest::newRow("no writer")
            << ScriptedReply::json(403, QByteArray(R"({"error":"Turn on your writer first.","code":"no_writer"})"))
            << MaybeDrafts() << u"Turn on your writer first."_s << 403 << std::optional(u"no_writer"_s);
        QTest::newRow("a code without an error") << ScriptedReply::json(500, QByteArray(R"({"code":"busy"})"))
                                                 << MaybeDrafts() << sentence(500) << 500 << std::optional(u"busy"_s);
        // An error that shows nothing is no sentence either.
        QTest::newRow("an empty error gives way") << ScriptedReply::json(500, QByteArray(R"({"error":""})"))
                                                  << MaybeDrafts() << sentence(500) << 500 << std::optional<QString>();
        // A sentence longer than any a person reads is no sentence: the standard one stands in.
        const auto saying = [](const QString &error) {
            return ScriptedReply::json(500, QJsonObject{{u"error"_s, error}, {u"code"_s, u"no_writer"_s}});
        };
        const QString longest(text::sentenceLimit, u'a');
        QTest::newRow("the longest sentence") << saying(longest) << MaybeDrafts() << longest << 500
                                              << std::optional(u"no_writer"_s);
        QTest::newRow("a sentence too long") << saying(longest + u'a') << MaybeDrafts() << sentence(500) << 500
                                             << std::optional(u"no_writer"_s);
        QTest::newRow("a million-letter word") << saying(QString(1'000'000, u'a')) << MaybeDrafts() << sentence(500)
                                               << 500 << std::optional(u"no_writer"_s);
        // A reply is read up to a mebibyte, and refused whole beyond it.
        const auto ofSize = [](qsizetype size) {
            const QByteArray frame = R"({"drafts":[{"id":"0","texts":[""]}]})";
            QByteArray body = frame;
            return body.insert(frame.indexOf("\"\"]") + 1, QByteArray(size - frame.size(), 'a'));
        };
        // A text longer than a text can be is none: the card gets no draft.
        QTest::newRow("a mebibyte") << ScriptedReply::json(200, ofSize(1 << 20))
                                    << MaybeDrafts(ReviveAPI::Drafts{{u"chat-a"_s, {}}})
                                    << QString() << 0 << std::optional<QString>();
        QTest::newRow("a byte over") << ScriptedReply::json(200, ofSize((1 << 20) + 1)) << MaybeDrafts()
                                     << sentence(200) << 200 << std::optional<QString>();
        QTest::newRow("no reply") << ScriptedReply::drop() << MaybeDrafts()
                                  << u"Zib couldn't reach the internet. Check your connection."_s << 0
                                  << std::optional<QString>();
    }
    void replies()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(MaybeDrafts, drafts);
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(std::optional<QString>, code);
        m_server->script("POST", u"/api/mac/revive"_s, {reply});

        std::optional<ReviveAPI::Drafts> got;
        const auto error = awaitFailure(
            [&]() -> QCoro::Task<void> { got = co_await ReviveAPI::drafts(kThree, u"acct-1"_s, kSession); }());
        QCOMPARE(got, drafts);
        if (drafts)
            return;
        const auto *zib = failureAs<ZibError>(error);
        QVERIFY(zib);
        QCOMPARE(zib->message, message);
        QCOMPARE(zib->status, status);
        QCOMPARE(zib->code, code);
    }
};

QTEST_GUILESS_MAIN(TestReviveApi)
#include "revive_api.moc"
