#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return std::nullopt;
}

QJsonObject RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

ScriptedReply ScriptedReply::json(int status, const QByteArray &body)
{
    ScriptedReply r;
    r.status = status;
    r.body = body;
    r.headers = {{"Content-Type", "application/json"}};
    return r;
}

ScriptedReply ScriptedReply::json(int status, const QJsonObject &body)
{
    return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

ScriptedReply ScriptedReply::json(int status, const QJsonArray &body)
{
    return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

ScriptedReply ScriptedReply::text(int status, const QByteArray &body)
{
    ScriptedReply r;
    r.status = status;
    r.body = body;
    r.headers = {{"Content-Type", "text/plain"}};
    return r;
}

ScriptedReply ScriptedReply::drop()
{
    ScriptedReply r;
    r.kind = Kind::Drop;
    return r;
}

ScriptedReply ScriptedReply::hang()
{
    ScriptedReply r;
    r.kind = Kind::Hang;
    return r;
}

ScriptedReply ScriptedReply::garbage()
{
    ScriptedReply r;
    r.kind = Kind::Garbage;
    return r;
}

ScriptedReply ScriptedReply::cutShort(int status, const QByteArray &partial)
{
    ScriptedReply r = text(status, partial);
    r.kind = Kind::CutShort;
    return r;
}

ScriptedReply ScriptedReply::stall(int status, const QByteArray &partial)
{
    ScriptedReply r = text(status, partial);
    r.kind = Kind::Stall;
    return r;
}

ScriptedReply ScriptedReply::chunked(int status, const QByteArray &body)
{
    ScriptedReply r = text(status, body);
    r.kind = Kind::Chunked;
    return r;
}

TestServer::TestServer(QObject *parent, quint16 port)
    : TestServer(std::make_unique<QTcpServer>(), parent, port)
{}

TestServer::TestServer(const QSslConfiguration &tls, QObject *parent)
    : TestServer(std::make_unique<QSslServer>(), parent, 0)
{
    static_cast<QSslServer *>(m_server.get())->setSslConfiguration(tls);
    m_tls = true;
}

TestServer::TestServer(std::unique_ptr<QTcpServer> server, QObject *parent, quint16 port)
    : QObject(parent)
    , m_server(std::move(server))
{
    m_server->listen(QHostAddress::LocalHost, port);
    // A TLS connection is pending only once its handshake is done.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            m_buffers[socket];
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.erase(socket);
                socket->deleteLater();
            });
        }
    });
}

TestServer::~TestServer()
{
    // The sockets die with the server, after our maps: stop their signals reaching us first.
    for (QTcpSocket *socket : m_server->findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

QUrl TestServer::url() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(m_tls ? "https" : "http")).arg(port()));
}

void TestServer::script(const QByteArray &method, const QString &path, QList<ScriptedReply> replies)
{
    auto &queue = m_scripts[{method, path}];
    queue.assign(replies.begin(), replies.end());
}

void TestServer::handle(const QByteArray &method, const QString &path, Handler handler)
{
    m_handlers[{method, path}] = std::move(handler);
}

QList<RecordedRequest> TestServer::requests(const QByteArray &method, const QString &path) const
{
    QList<RecordedRequest> out;
    for (const auto &r : m_requests) {
        if (r.method == method && r.path == path)
            out.append(r);
    }
    return out;
}

void TestServer::onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        const QByteArray target = first.value(1);
        const qsizetype q = target.indexOf('?');
        request.path = QString::fromLatin1(q < 0 ? target : target.left(q));
        request.query = q < 0 ? QString() : QString::fromLatin1(target.mid(q + 1));
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        m_requests.append(request);
        // Every reply closes its connection, and answering may drop the socket
        // (and its buffer), so one request per connection is all we read.
        m_buffers.erase(socket);
        Q_EMIT requestReceived(request);
        answer(socket, request);
    }
}

void TestServer::answer(QTcpSocket *socket, const RecordedRequest &request)
{
    const std::pair key{request.method, request.path};
    ScriptedReply reply = m_fallback;
    auto scripted = m_scripts.find(key);
    if (scripted != m_scripts.end() && !scripted->second.empty()) {
        reply = scripted->second.front();
        if (scripted->second.size() > 1)
            scripted->second.pop_front();
    } else if (auto handler = m_handlers.find(key); handler != m_handlers.end()) {
        reply = handler->second(request);
    }
    if (m_held.contains(key)) {
        m_waiting.emplace_back(key, socket, reply);
        return;
    }
    if (reply.delayMs > 0) {
        QTimer::singleShot(reply.delayMs, socket, [socket, reply] { write(socket, reply); });
    } else {
        write(socket, reply);
    }
}

void TestServer::hold(const QByteArray &method, const QString &path)
{
    m_held.insert({method, path});
}

void TestServer::release(const QByteArray &method, const QString &path)
{
    const std::pair key{method, path};
    m_held.erase(key);
    std::vector<std::tuple<std::pair<QByteArray, QString>, QPointer<QTcpSocket>, ScriptedReply>> still;
    for (auto &[held, socket, reply] : std::exchange(m_waiting, {})) {
        if (held != key)
            still.emplace_back(held, socket, reply);
        else if (socket)
            write(socket, reply);
    }
    m_waiting = std::move(still);
}

void TestServer::write(QTcpSocket *socket, const ScriptedReply &reply)
{
    switch (reply.kind) {
    case ScriptedReply::Kind::Hang: return;
    case ScriptedReply::Kind::Drop: socket->abort(); return;
    case ScriptedReply::Kind::Garbage:
        socket->write("SMTP ready, not HTTP at all\r\n\r\n");
        socket->disconnectFromHost();
        return;
    case ScriptedReply::Kind::Chunked: {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        for (const auto &[k, v] : reply.headers)
            out += k + ": " + v + "\r\n";
        out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        constexpr qsizetype piece = 4096;
        for (qsizetype at = 0; at < reply.body.size(); at += piece) {
            const QByteArray chunk = reply.body.mid(at, piece);
            out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        socket->write(out + "0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    case ScriptedReply::Kind::Answer:
    case ScriptedReply::Kind::CutShort:
    case ScriptedReply::Kind::Stall: break;
    }
    const bool whole = reply.kind == ScriptedReply::Kind::Answer;
    const qsizetype promised = reply.body.size() + (whole ? 0 : 100);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    for (const auto &[k, v] : reply.headers)
        out += k + ": " + v + "\r\n";
    out += "Content-Length: " + QByteArray::number(promised) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    socket->write(out);
    if (whole) {
        socket->disconnectFromHost();
    } else if (reply.kind == ScriptedReply::Kind::CutShort) {
        socket->flush(); // abort() would discard what is still buffered
        socket->abort();
    }
}

QJsonObject TestServer::tokenReply(const QString &accessToken, const QString &refreshToken,
                                   std::optional<double> expiresIn, std::optional<double> expiresAt,
                                   const QString &userId, const std::optional<QString> &email)
{
    QJsonObject user{{QStringLiteral("id"), userId},
                     {QStringLiteral("aud"), QStringLiteral("authenticated")},
                     {QStringLiteral("role"), QStringLiteral("authenticated")}};
    if (email)
        user.insert(QStringLiteral("email"), *email);
    QJsonObject body{{QStringLiteral("access_token"), accessToken},
                     {QStringLiteral("token_type"), QStringLiteral("bearer")},
                     {QStringLiteral("refresh_token"), refreshToken},
                     {QStringLiteral("user"), user}};
    if (expiresIn)
        body.insert(QStringLiteral("expires_in"), *expiresIn);
    if (expiresAt)
        body.insert(QStringLiteral("expires_at"), *expiresAt);
    return body;
}

ScriptedReply TestServer::authError(ErrorShape shape, int status, const QString &text)
{
    QJsonObject body;
    switch (shape) {
    case ErrorShape::CodeMessage: body = {{QStringLiteral("code"), status}, {QStringLiteral("message"), text}}; break;
    case ErrorShape::CodeErrorCodeMsg:
        body = {{QStringLiteral("code"), status},
                {QStringLiteral("error_code"), QStringLiteral("scripted_error")},
                {QStringLiteral("msg"), text}};
        break;
    case ErrorShape::ErrorDescription:
        body = {{QStringLiteral("error"), QStringLiteral("invalid_request")},
                {QStringLiteral("error_description"), text}};
        break;
    }
    return ScriptedReply::json(status, body);
}
