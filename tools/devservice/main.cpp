// The development service: the application's back ends in memory on
// loopback, with one demo account and a few texts queued for sending.
//
//   zib-devservice [--port N] [--chat-db PATH]
//
// --chat-db writes a demo Messages database (with the chats the queued texts
// go to, and a few that went quiet for Bring back to find) to PATH first. The demo account signs in with the e-mail and password
// printed at start; an e-mailed code is always 123456.

#include "base/Clock.h"
#include "messages/AppleTime.h"
#include "support/ChatDbFixture.h"
#include "support/TestRelayService.h"
#include "support/TestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <cstdio>
#include <stdexcept>

namespace {

const QString demoEmail = QStringLiteral("demo@zib.test");
const QString demoPassword = QStringLiteral("zib-demo");
const QString demoCode = QStringLiteral("123456");
const QString demoUser = QStringLiteral("user-demo");
const QString demoAccount = QStringLiteral("acct-demo");
const QString demoAccountName = QStringLiteral("Demo Realty");
// The Messages account the demo's own texts went out from (as the Messages stand-in's settings say).
const QString demoMessagesAccount = QStringLiteral("E:demo@zib.test");

struct Contact
{
    QString handle;
    QString text;
};
const QList<Contact> contacts = {
    {QStringLiteral("+15552010001"),
     QStringLiteral("Hi Maya, the Elm St house is open Saturday 10-12. Want me to save you a slot?")},
    {QStringLiteral("+15552010002"),
     QStringLiteral("Following up on the condo on 5th: the sellers accepted repairs. Still interested?")},
    {QStringLiteral("+15552010003"), QStringLiteral("Quick one: are you free for a call about the listing this week?")},
};

QString chatGuid(const QString &handle)
{
    return QStringLiteral("iMessage;-;") + handle;
}

void writeChatDb(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ChatDbFixture db(path, ChatDbFixture::Shape::Full);
    qint64 date = 700000000; // Apple seconds, early 2023
    for (const Contact &c : contacts) {
        const qint64 handle = db.addHandle(c.handle);
        const qint64 chat = db.addChat({chatGuid(c.handle), c.handle}, {handle});
        FixtureMessage in;
        in.text = QStringLiteral("Thanks for the tour! Let me think about it.");
        in.date = date += 3600;
        in.handleId = handle;
        in.chatId = chat;
        db.addMessage(in);
        FixtureMessage out;
        out.text = QStringLiteral("Of course, take your time.");
        out.date = date += 600;
        out.fromMe = true;
        out.account = demoMessagesAccount;
        out.handleId = handle;
        out.chatId = chat;
        db.addMessage(out);
    }

    // Conversations that went quiet weeks ago, the last word theirs: what Bring back finds.
    struct Quiet
    {
        QString handle;
        int days;
        QString mine, theirs;
    };
    const Quiet quiet[] = {
        {QStringLiteral("+15552010101"), 34, QStringLiteral("Love it. Can we see it Saturday?"),
         QStringLiteral("Is the house on Elm still open? Could we see it this week?")},
        {QStringLiteral("+15552010102"), 61, QStringLiteral("The school district is a big plus there."),
         QStringLiteral("We're going to wait until spring I think")},
        {QStringLiteral("+15552010104"), 140, QStringLiteral("Happy to run the numbers any time."),
         QStringLiteral("What would our place list for now?")},
    };
    // Recent rows count in nanoseconds, as a Messages database of today stores them.
    const qint64 now = appleTime::nanoseconds(QDateTime::currentDateTimeUtc());
    constexpr qint64 hour = 3600'000'000'000;
    for (const Quiet &q : quiet) {
        const qint64 handle = db.addHandle(q.handle);
        const qint64 chat = db.addChat({chatGuid(q.handle), q.handle}, {handle});
        const qint64 when = now - q.days * 24 * hour;
        db.addMessage({.text = QStringLiteral("Thanks for sending those listings over!"),
                       .date = when - 2 * hour,
                       .handleId = handle,
                       .chatId = chat});
        db.addMessage({.text = q.mine,
                       .date = when - hour,
                       .fromMe = true,
                       .handleId = handle,
                       .account = demoMessagesAccount,
                       .chatId = chat});
        db.addMessage({.text = q.theirs, .date = when, .handleId = handle, .chatId = chat});
    }
}

QString bearer(const RecordedRequest &r)
{
    const QByteArray value = r.header("Authorization").value_or(QByteArray());
    return value.startsWith("Bearer ") ? QString::fromUtf8(value.mid(7)) : QString();
}

class Service
{
public:
    explicit Service(quint16 port)
        : m_server(nullptr, port)
        , m_relay(m_server, Clock::standard(), QStringLiteral("demo-line-token"))
    {
        for (const Contact &c : contacts) {
            TestRelayService::Send send;
            send.chatGuid = chatGuid(c.handle);
            send.recipient = c.handle;
            send.parts = {c.text};
            m_relay.enqueue(send);
        }
        auth();
        site();
        dashboard();
    }

    bool listening() const { return m_server.port() != 0; }
    QUrl url() const { return m_server.url(); }

private:
    ScriptedReply tokens()
    {
        ++m_issued;
        m_access = QStringLiteral("demo-access-%1").arg(m_issued);
        return ScriptedReply::json(200,
                                   TestServer::tokenReply(m_access, QStringLiteral("demo-refresh-%1").arg(m_issued),
                                                          3600, std::nullopt, demoUser, demoEmail));
    }
    bool signedIn(const RecordedRequest &r) const { return !m_access.isEmpty() && bearer(r) == m_access; }

    void auth()
    {
        m_server.handle("POST", QStringLiteral("/auth/v1/token"), [this](const RecordedRequest &r) {
            const QUrlQuery query(r.query);
            const QJsonObject body = r.json();
            const QString grant = query.queryItemValue(QStringLiteral("grant_type"));
            if (grant == QLatin1String("password")) {
                if (body.value(QStringLiteral("email")).toString().trimmed().compare(demoEmail, Qt::CaseInsensitive) ==
                        0 &&
                    body.value(QStringLiteral("password")).toString() == demoPassword)
                    return tokens();
                return TestServer::authError(TestServer::ErrorShape::ErrorDescription, 400,
                                             QStringLiteral("Invalid login credentials"));
            }
            if (grant == QLatin1String("refresh_token") && body.value(QStringLiteral("refresh_token")).toString() ==
                                                               QStringLiteral("demo-refresh-%1").arg(m_issued))
                return tokens();
            return TestServer::authError(TestServer::ErrorShape::ErrorDescription, 400,
                                         QStringLiteral("Invalid Refresh Token"));
        });
        m_server.handle("POST", QStringLiteral("/auth/v1/otp"), [](const RecordedRequest &r) {
            std::printf("code for %s: %s\n", qPrintable(r.json().value(QStringLiteral("email")).toString()),
                        qPrintable(demoCode));
            std::fflush(stdout);
            return ScriptedReply::json(200, QJsonObject{});
        });
        m_server.handle("POST", QStringLiteral("/auth/v1/verify"), [this](const RecordedRequest &r) {
            if (r.json().value(QStringLiteral("token")).toString().trimmed() == demoCode)
                return tokens();
            return TestServer::authError(TestServer::ErrorShape::CodeErrorCodeMsg, 403,
                                         QStringLiteral("Token has expired or is invalid"));
        });
        m_server.handle("POST", QStringLiteral("/auth/v1/logout"), [this](const RecordedRequest &) {
            m_access.clear();
            return ScriptedReply::text(204, QByteArray());
        });
        m_server.handle("GET", QStringLiteral("/rest/v1/account_members"), [this](const RecordedRequest &r) {
            if (!signedIn(r))
                return ScriptedReply::json(401,
                                           QJsonObject{{QStringLiteral("message"), QStringLiteral("JWT expired")}});
            const QJsonObject account{{QStringLiteral("id"), demoAccount},
                                      {QStringLiteral("name"), demoAccountName},
                                      {QStringLiteral("status"), QStringLiteral("active")}};
            return ScriptedReply::json(200, QJsonArray{QJsonObject{{QStringLiteral("status"), QStringLiteral("active")},
                                                                   {QStringLiteral("account_id"), demoAccount},
                                                                   {QStringLiteral("accounts"), account}}});
        });
    }

    void site()
    {
        m_server.handle("POST", QStringLiteral("/api/mac/line"), [this](const RecordedRequest &r) {
            if (!signedIn(r))
                return ScriptedReply::json(401,
                                           QJsonObject{{QStringLiteral("error"), QStringLiteral("Sign in again.")}});
            const QString handle = r.json().value(QStringLiteral("handle")).toString();
            std::printf("linked this Mac to send as %s\n", qPrintable(handle));
            std::fflush(stdout);
            return ScriptedReply::json(200, QJsonObject{{QStringLiteral("token"), QStringLiteral("demo-line-token")},
                                                        {QStringLiteral("handle"), handle}});
        });
        m_server.handle("DELETE", QStringLiteral("/api/mac/line"),
                        [](const RecordedRequest &) { return ScriptedReply::json(200, QJsonObject{}); });
        m_server.handle("POST", QStringLiteral("/api/mac/history"), [this](const RecordedRequest &r) {
            if (!signedIn(r))
                return ScriptedReply::json(401, QJsonObject{});
            const auto samples = r.json().value(QStringLiteral("samples")).toArray();
            return ScriptedReply::json(200, QJsonObject{{QStringLiteral("kept"), samples.size()}});
        });
        // Drafts in a voice of sorts, one per lead, by the lead's id.
        m_server.handle("POST", QStringLiteral("/api/mac/revive"), [this](const RecordedRequest &r) {
            if (!signedIn(r))
                return ScriptedReply::json(401, QJsonObject{});
            QJsonArray drafts;
            for (const QJsonValue &lead : r.json().value(QStringLiteral("leads")).toArray()) {
                const QString name = lead[QStringLiteral("name")].toString();
                const QString hello = name.isEmpty() ? QStringLiteral("Hi there!") : QStringLiteral("Hi %1!").arg(name);
                drafts.append(QJsonObject{
                    {QStringLiteral("id"), lead[QStringLiteral("id")].toString()},
                    {QStringLiteral("texts"),
                     QJsonArray{hello + QStringLiteral(" Sorry this slipped through. Still thinking about it?")}}});
            }
            return ScriptedReply::json(200, QJsonObject{{QStringLiteral("drafts"), drafts}});
        });
        m_server.handle("GET", QStringLiteral("/api/mac/latest"), [](const RecordedRequest &) {
            return ScriptedReply::json(200, QJsonObject{{QStringLiteral("version"), QStringLiteral("0.1")},
                                                        {QStringLiteral("url"), QString()},
                                                        {QStringLiteral("sha256"), QString()}});
        });
    }

    // The web dashboard: the app trades its session for a cookie, then shows
    // the pages; they list the queued texts and what the Mac reports.
    void dashboard()
    {
        m_server.handle("POST", QStringLiteral("/api/mac/session"), [this](const RecordedRequest &r) {
            if (!signedIn(r))
                return ScriptedReply::json(401, QJsonObject{});
            m_web = QStringLiteral("demo-web-%1").arg(m_issued);
            ScriptedReply reply = ScriptedReply::text(204, QByteArray());
            reply.headers = {{"Set-Cookie", "zib_web=" + m_web.toUtf8() + "; Path=/; HttpOnly; SameSite=Lax"}};
            return reply;
        });
        // The dashboard, its combos and the pages of the combos the demo's links and help name.
        for (const QString &path : {QStringLiteral("/app"), QStringLiteral("/app/combos"),
                                    QStringLiteral("/app/combos/spring-deal"), QStringLiteral("/app/combos/speed-to-lead")})
            m_server.handle("GET", path, [this, path](const RecordedRequest &r) { return page(r, path); });
    }

    bool hasWebCookie(const RecordedRequest &r) const
    {
        const QByteArray wanted = "zib_web=" + m_web.toUtf8();
        for (const QByteArray &part : r.header("Cookie").value_or(QByteArray()).split(';'))
            if (!m_web.isEmpty() && part.trimmed() == wanted)
                return true;
        return false;
    }

    ScriptedReply page(const RecordedRequest &r, const QString &path) const
    {
        QByteArray body;
        int status = 200;
        if (!hasWebCookie(r)) {
            status = 401;
            body = "<p>Open your dashboard from the Zib app.</p>";
        } else if (const QString combo = path.section(QLatin1Char('/'), 3); !combo.isEmpty()) {
            body = "<h1>Combo: " + combo.toHtmlEscaped().toUtf8() +
                   "</h1><p>Install it from the hosted dashboard; this local service only shows its page.</p>"
                   "<p><a href=\"/app/combos\">All combos</a></p>";
        } else if (path.endsWith(QLatin1String("combos"))) {
            body = "<h1>Combos</h1><p>No combos installed yet.</p><p><a href=\"/app\">Back to the dashboard</a></p>";
        } else {
            body = "<h1>" + demoAccountName.toHtmlEscaped().toUtf8() + "</h1><h2>Queued texts</h2><ul>";
            for (const Contact &c : contacts)
                body +=
                    "<li><b>" + c.handle.toHtmlEscaped().toUtf8() + "</b> " + c.text.toHtmlEscaped().toUtf8() + "</li>";
            body +=
                "</ul><h2>This Mac</h2><p id=\"mac\">Waiting for the app…</p><p><a href=\"/app/combos\">Combos</a></p>"
                "<script>if (window.zibMac) window.zibMac.onReadiness = function (r) {"
                " document.getElementById(\"mac\").textContent = \"Version \" + r.version +"
                " \", Full Disk Access \" + (r.fullDiskAccess ? \"on\" : \"off\") +"
                " \", sending \" + (r.lineLive ? \"live\" : r.sendingEnabled ? \"on\" : \"off\"); };</script>";
        }
        ScriptedReply reply = ScriptedReply::text(
            status, "<!doctype html><html><head><meta charset=\"utf-8\"><title>Zib dashboard</title><style>"
                    "body{font-family:sans-serif;margin:32px;color:#0b1f44;background:#f5f8ff}"
                    "li{margin:6px 0}a{color:#2f6bff}</style></head><body>" +
                        body + "</body></html>");
        reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        return reply;
    }

    TestServer m_server;
    TestRelayService m_relay;
    QString m_access;
    QString m_web; // the dashboard's cookie for the current session
    int m_issued = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    quint16 port = 0;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--port") && i + 1 < args.size()) {
            port = args.at(++i).toUShort();
        } else if (args.at(i) == QLatin1String("--chat-db") && i + 1 < args.size()) {
            try {
                writeChatDb(args.at(++i));
            } catch (const std::exception &e) {
                std::fprintf(stderr, "zib-devservice: %s\n", e.what());
                return 1;
            }
        } else {
            std::fputs("usage: zib-devservice [--port N] [--chat-db PATH]\n", stderr);
            return 2;
        }
    }
    Service service(port);
    if (!service.listening()) {
        std::fprintf(stderr, "zib-devservice: can't listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("listening on %s\ndemo account: %s / %s\n", qPrintable(service.url().toString()), qPrintable(demoEmail),
                qPrintable(demoPassword));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
