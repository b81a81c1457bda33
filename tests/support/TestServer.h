#pragma once

// A loopback HTTP/1.1 server for service-call tests: replies are scripted per
// method and path, and every request is recorded as it arrived.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

class QSslConfiguration;
class QTcpSocket;

struct RecordedRequest
{
    QByteArray method;
    QString path;  // as sent, percent-encoded
    QString query; // as sent, without "?"; empty when none
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray &name) const; // case-insensitive
    QJsonObject json() const;                                       // body as an object
};

struct ScriptedReply
{
    enum class Kind { Answer, Drop, Hang, Garbage, CutShort, Stall, Chunked };

    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Kind kind = Kind::Answer;
    int delayMs = 0; // real delay before answering; keep it to a few ms

    static ScriptedReply json(int status, const QByteArray &body);
    static ScriptedReply json(int status, const QJsonObject &body);
    static ScriptedReply json(int status, const QJsonArray &body);
    static ScriptedReply text(int status, const QByteArray &body);
    static ScriptedReply drop();    // closes the connection without a reply
    static ScriptedReply hang();    // never answers
    static ScriptedReply garbage(); // bytes that are not HTTP
    // The status line and headers promise more body than `partial`; then the
    // connection closes (cutShort) or goes silent (stall).
    static ScriptedReply cutShort(int status, const QByteArray &partial);
    static ScriptedReply stall(int status, const QByteArray &partial);
    // The whole body in chunks, with no length announced.
    static ScriptedReply chunked(int status, const QByteArray &body);
};

class TestServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    // Listens on loopback: on `port`, or on a free port when it is 0.
    explicit TestServer(QObject *parent = nullptr, quint16 port = 0);
    // Serves over TLS with the configuration's certificate and key; url() is then https.
    explicit TestServer(const QSslConfiguration &tls, QObject *parent = nullptr);
    ~TestServer() override;

    QUrl url() const; // http://127.0.0.1:<port>, or https
    quint16 port() const { return m_server->serverPort(); }

    // Replies for one method and path are used in order; the last one repeats.
    void script(const QByteArray &method, const QString &path, QList<ScriptedReply> replies);
    // A handler answers every request for that method and path (after any scripted replies run out).
    void handle(const QByteArray &method, const QString &path, Handler handler);
    // What unscripted requests get; 404 by default.
    void setFallback(ScriptedReply reply) { m_fallback = std::move(reply); }
    // Replies for one method and path wait, however long, until release(); the
    // requests are recorded as they arrive. Lets a test act while a call is under way.
    void hold(const QByteArray &method, const QString &path);
    void release(const QByteArray &method, const QString &path);
    // Later requests are answered at once; those already held keep waiting for release().
    void stopHolding(const QByteArray &method, const QString &path) { m_held.erase({method, path}); }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QByteArray &method, const QString &path) const;
    void clearRequests() { m_requests.clear(); }

    // Shapes of the hosted auth API.
    static QJsonObject tokenReply(const QString &accessToken, const QString &refreshToken,
                                  std::optional<double> expiresIn, std::optional<double> expiresAt,
                                  const QString &userId, const std::optional<QString> &email);
    enum class ErrorShape { CodeMessage, CodeErrorCodeMsg, ErrorDescription };
    static ScriptedReply authError(ErrorShape shape, int status, const QString &text);

Q_SIGNALS:
    void requestReceived(const RecordedRequest &request);

private:
    TestServer(std::unique_ptr<QTcpServer> server, QObject *parent, quint16 port);
    struct Connection;
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const RecordedRequest &request);
    static void write(QTcpSocket *socket, const ScriptedReply &reply);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    std::map<std::pair<QByteArray, QString>, std::deque<ScriptedReply>> m_scripts;
    std::map<std::pair<QByteArray, QString>, Handler> m_handlers;
    std::map<QTcpSocket *, QByteArray> m_buffers;
    std::set<std::pair<QByteArray, QString>> m_held;
    std::vector<std::tuple<std::pair<QByteArray, QString>, QPointer<QTcpSocket>, ScriptedReply>> m_waiting;
    QList<RecordedRequest> m_requests;
    ScriptedReply m_fallback = ScriptedReply::text(404, "not found");
};
