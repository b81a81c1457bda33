// The local control socket over real sockets: line framing and its cap,
// requests the server answers itself, the slow handler, the socket's file and
// folder, and connections from other users.

#include "base/SortedJson.h"
#include "control/AgentClient.h"
#include "control/AgentServer.h"

#include <QCoroSignal>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray unreadable = "{\"error\":\"Zib couldn't read that request.\",\"ok\":false}";

// Answers every request with the request itself; "slow" waits for the gate.
class Echo : public QObject
{
    Q_OBJECT
public:
    AgentServer::Handler handler()
    {
        return [this](AgentRequest request) -> QCoro::Task<QJsonObject> {
            return [](Echo *self, AgentRequest request) -> QCoro::Task<QJsonObject> {
                ++self->calls;
                if (request.value(u"command"_s) == u"slow"_s)
                    co_await qCoro(self, &Echo::opened);
                co_return QJsonObject{{u"ok"_s, true}, {u"request"_s, AgentSocket::toJson(request)}};
            }(this, std::move(request));
        };
    }
    int calls = 0;
Q_SIGNALS:
    void opened();
};

QByteArray echoed(const QJsonObject &request)
{
    return "{\"ok\":true,\"request\":" + json::sorted(request).value() + "}";
}

int connectTo(const QString &path)
{
    const auto address = AgentSocket::address(path);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!address || ::connect(s, reinterpret_cast<const sockaddr *>(&*address), AgentSocket::addressLength) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Writes the bytes, optionally ends the stream, and reads until the server closes.
QByteArray rawExchange(const QString &path, QByteArray bytes, bool endStream)
{
    const int s = connectTo(path);
    if (s < 0)
        return "no connection";
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::send(s, bytes.constData() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += n;
    }
    if (endStream)
        ::shutdown(s, SHUT_WR);
    QByteArray reply;
    char chunk[4096];
    for (ssize_t n; (n = ::read(s, chunk, sizeof chunk)) > 0;)
        reply.append(chunk, n);
    ::close(s);
    return reply;
}

// Runs blocking client work off the main thread while the main thread serves the handler.
template<typename F>
auto offMain(F work)
{
    auto future = std::async(std::launch::async, std::move(work));
    [[maybe_unused]] const bool done =
        QTest::qWaitFor([&] { return future.wait_for(0s) == std::future_status::ready; }, 20000);
    return future.get();
}

mode_t modeOf(const QString &path, mode_t *type = nullptr)
{
    struct stat st
    {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    if (type)
        *type = st.st_mode & S_IFMT;
    return st.st_mode & 07777;
}

// An object line of exactly `size` bytes.
QByteArray paddedRequest(qsizetype size)
{
    const QByteArray head = "{\"command\":\"status\",\"pad\":\"";
    return head + QByteArray(size - head.size() - 2, 'x') + "\"}";
}

} // namespace

class TestAgentServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Echo> m_echo;
    std::unique_ptr<AgentServer> m_server;
    QString m_path;

    bool startServer()
    {
        m_server = std::make_unique<AgentServer>();
        return m_server->start(m_path, m_echo->handler());
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(u"/tmp/zib-sock-XXXXXX"_s);
        m_path = m_dir->filePath(u"Zib/agent.sock"_s);
        m_echo = std::make_unique<Echo>();
    }

    void cleanup()
    {
        if (m_echo)
            Q_EMIT m_echo->opened(); // lets a waiting handler end
        m_server.reset();
    }

    // ---- Lines ----

    void readLine_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<std::optional<QByteArray>>("line");
        QTest::addColumn<QByteArray>("leftOver");
        QTest::newRow("only a line feed") << QByteArray("\n") << std::optional(QByteArray("")) << QByteArray();
        QTest::newRow("nothing") << QByteArray() << std::optional<QByteArray>() << QByteArray();
        QTest::newRow("last line without line feed")
            << QByteArray("abc") << std::optional(QByteArray("abc")) << QByteArray();
        QTest::newRow("nothing after the line feed is taken")
            << QByteArray("one\ntwo") << std::optional(QByteArray("one")) << QByteArray("two");
        const QByteArray longest(AgentSocket::maxLineBytes, 'a');
        QTest::newRow("1,048,575 bytes") << longest + "\n" << std::optional(longest) << QByteArray();
        QTest::newRow("1,048,576 bytes") << longest + "a\n" << std::optional<QByteArray>() << QByteArray("\n");
    }

    void readLine()
    {
        QFETCH(QByteArray, sent);
        QFETCH(std::optional<QByteArray>, line);
        QFETCH(QByteArray, leftOver);
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        auto writer = std::async(std::launch::async, [&] {
            for (qsizetype done = 0; done < sent.size();)
                done += std::max<ssize_t>(1, ::write(pair[1], sent.constData() + done, sent.size() - done));
            ::close(pair[1]);
        });
        QCOMPARE(AgentSocket::readLine(pair[0]), line);
        QByteArray rest;
        char chunk[64];
        for (ssize_t n; (n = ::read(pair[0], chunk, sizeof chunk)) > 0;)
            rest.append(chunk, n);
        writer.get();
        ::close(pair[0]);
        QCOMPARE(rest, leftOver);
    }

    void writerWithClosedPeerRaisesNoSignal()
    {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ::close(pair[1]);
        AgentSocket::writeLine(pair[0], QByteArray(100000, 'x')); // SIGPIPE would end the test here
        ::close(pair[0]);
    }

    void addressHoldsAtMost103Bytes()
    {
        const QString base = m_dir->path() + u'/';
        const QString fits = base + QString(AgentSocket::maxPathBytes - base.toUtf8().size(), u'a');
        const QString tooLong = fits + u'a';
        QCOMPARE(fits.toUtf8().size(), 103);
        QVERIFY(AgentSocket::address(fits));
        QVERIFY(!AgentSocket::address(tooLong));
        QVERIFY(!AgentSocket::address(base + QString(50, u'é'))); // 100 characters, but more bytes

        AgentServer server;
        QVERIFY(!server.start(tooLong + u"/agent.sock"_s, m_echo->handler()));
        QCOMPARE(server.fd.load(), -1);
        QVERIFY(!QFileInfo::exists(tooLong));
        m_path = fits;
        QVERIFY(startServer());
        QCOMPARE(offMain([&] { return rawExchange(m_path, "{}\n", false); }), echoed({}) + "\n");
    }

    // ---- Serving ----

    void serves_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("endStream");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("an empty line") << QByteArray("\n") << false << unreadable;
        QTest::newRow("nothing, then the end") << QByteArray() << true << unreadable;
        QTest::newRow("no line feed, then the end")
            << QByteArray("{\"command\":\"status\"}") << true << echoed({{u"command"_s, u"status"_s}});
        QTest::newRow("an array") << QByteArray("[1]\n") << false << unreadable;
        QTest::newRow("a number") << QByteArray("3\n") << false << unreadable;
        QTest::newRow("a text") << QByteArray("\"status\"\n") << false << unreadable;
        QTest::newRow("not JSON") << QByteArray("status\n") << false << unreadable;
        QTest::newRow("only text members reach the handler")
            << QByteArray("{\"command\":\"status\",\"yes\":true,\"n\":1,\"arg\":\"a\\/b\\u00e9\"}"
                          "\n")
            << false << QByteArray("{\"ok\":true,\"request\":{\"arg\":\"a\\/bé\",\"command\":\"status\"}}");
        const QByteArray longest = paddedRequest(AgentSocket::maxLineBytes);
        QTest::newRow("1,048,575 bytes") << longest + "\n"
                                         << false << echoed(QJsonDocument::fromJson(longest).object());
        QTest::newRow("1,048,576 bytes") << paddedRequest(AgentSocket::maxLineBytes + 1) + "\n" << false << unreadable;
    }

    void serves()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, endStream);
        QFETCH(QByteArray, reply);
        QVERIFY(startServer());
        QCOMPARE(offMain([&] { return rawExchange(m_path, sent, endStream); }), reply + "\n");
        // The next client is served as usual.
        QCOMPARE(offMain([&] { return rawExchange(m_path, "{}\n", false); }), echoed({}) + "\n");
    }

    void slowHandlerTakesTooLong()
    {
        QVERIFY(startServer());
        m_server->setHandlerLimit(20ms);
        auto slow =
            std::async(std::launch::async, [&] { return rawExchange(m_path, "{\"command\":\"slow\"}\n", false); });
        QVERIFY(QTest::qWaitFor([&] { return slow.wait_for(0s) == std::future_status::ready; }));
        QCOMPARE(slow.get(), QByteArray("{\"error\":\"Zib took too long to answer.\",\"ok\":false}"
                                        "\n"));
        Q_EMIT m_echo->opened(); // the late reply goes nowhere
        QCOMPARE(offMain([&] { return rawExchange(m_path, "{}\n", false); }), echoed({}) + "\n");
    }

    // Connections are served side by side: a client waiting for a slow
    // handler, or one that says nothing, keeps nobody else waiting.
    void waitingClientsHoldNobodyBehindThem_data()
    {
        QTest::addColumn<int>("silent"); // clients connected first that send nothing
        QTest::addColumn<bool>("slow");  // a client waiting for a slow handler first
        QTest::newRow("a slow request") << 0 << true;
        QTest::newRow("eight silent clients") << 8 << false;
    }

    void waitingClientsHoldNobodyBehindThem()
    {
        QFETCH(int, silent);
        QFETCH(bool, slow);
        QVERIFY(startServer());
        m_server->setReadLimit(60s); // far beyond the wait below
        std::future<QByteArray> slowReply;
        if (slow) {
            slowReply = std::async(std::launch::async,
                                   [&] { return rawExchange(m_path, "{\"command\":\"slow\"}\n", false); });
            QVERIFY(QTest::qWaitFor([&] { return m_echo->calls == 1; }));
        }
        std::vector<int> quiet;
        for (int i = 0; i < silent; ++i) {
            quiet.push_back(connectTo(m_path));
            QVERIFY(quiet.back() >= 0);
        }
        auto next = std::async(std::launch::async, [&] { return rawExchange(m_path, "{}\n", false); });
        const bool answered = QTest::qWaitFor([&] { return next.wait_for(0s) == std::future_status::ready; }, 5000);
        for (const int s : quiet) { // lets a server that serves one at a time go on, so the test can end
            ::shutdown(s, SHUT_WR);
            ::close(s);
        }
        Q_EMIT m_echo->opened();
        QVERIFY(answered);
        QCOMPARE(next.get(), echoed({}) + "\n");
        if (slow) {
            QVERIFY(QTest::qWaitFor([&] { return slowReply.wait_for(0s) == std::future_status::ready; }));
            QCOMPARE(slowReply.get(), echoed({{u"command"_s, u"slow"_s}}) + "\n");
        }
    }

    void quietClientHoldsNobodyBehindIt_data()
    {
        QTest::addColumn<QByteArray>("quiet"); // what the quiet client sends before it falls silent
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half a line") << QByteArray("{\"command\":\"sta");
    }

    void quietClientHoldsNobodyBehindIt()
    {
        QFETCH(QByteArray, quiet);
        QVERIFY(startServer());
        // A slow request holds the server while the quiet client and the next one line up behind it,
        // the next one with its whole line sent.
        auto slow =
            std::async(std::launch::async, [&] { return rawExchange(m_path, "{\"command\":\"slow\"}\n", false); });
        QVERIFY(QTest::qWaitFor([&] { return m_echo->calls == 1; }));
        m_server->setReadLimit(5ms);
        const int silent = connectTo(m_path);
        QVERIFY(silent >= 0);
        QCOMPARE(::send(silent, quiet.constData(), quiet.size(), MSG_NOSIGNAL), ssize_t(quiet.size()));
        const int next = connectTo(m_path);
        QVERIFY(next >= 0);
        const QByteArray status = "{\"command\":\"status\"}\n";
        QCOMPARE(::send(next, status.constData(), status.size(), MSG_NOSIGNAL), ssize_t(status.size()));
        const auto readAll = [](int s) {
            QByteArray reply;
            char chunk[4096];
            for (ssize_t n; (n = ::read(s, chunk, sizeof chunk)) > 0;)
                reply.append(chunk, n);
            return reply;
        };
        auto nextReply = std::async(std::launch::async, readAll, next);
        Q_EMIT m_echo->opened();

        const bool answered =
            QTest::qWaitFor([&] { return nextReply.wait_for(0s) == std::future_status::ready; }, 10000);
        ::shutdown(silent, SHUT_WR); // lets a server without a read deadline go on, so the test can end
        QVERIFY(answered);
        QCOMPARE(nextReply.get(), echoed({{u"command"_s, u"status"_s}}) + "\n");
        QCOMPARE(readAll(silent), unreadable + "\n");
        ::close(silent);
        ::close(next);
        QVERIFY(slow.get().startsWith("{\"ok\":true"));
    }

    void startsOnce()
    {
        QVERIFY(startServer());
        const int fd = m_server->fd;
        QVERIFY(fd >= 0);
        QVERIFY(!m_server->start(m_path, m_echo->handler()));
        QCOMPARE(m_server->fd.load(), fd);
    }

    // ---- The file and its folder ----

    void replacesWhatStandsAtThePath()
    {
        QVERIFY(QDir().mkpath(m_dir->filePath(u"Zib"_s)));
        QFile stale(m_path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QVERIFY(startServer());
        mode_t type = 0;
        QCOMPARE(modeOf(m_path, &type), mode_t(0600));
        QCOMPARE(type, mode_t(S_IFSOCK));
        QCOMPARE(offMain([&] { return AgentClient::exchange({}, m_path); }),
                 std::optional(QJsonObject{{u"ok"_s, true}, {u"request"_s, QJsonObject()}}));
    }

    void folderIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("existed");
        QTest::newRow("made by the server") << false;
        QTest::newRow("existed as 0755") << true;
    }

    void folderIsOwnerOnly()
    {
        QFETCH(bool, existed);
        const QString folder = m_dir->filePath(u"Zib"_s);
        if (existed) {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
        QVERIFY(startServer());
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(m_path), mode_t(0600));
    }

    void refusesAnotherUsersFolder()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to give a folder away");
        const QString folder = m_dir->filePath(u"Zib"_s);
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        QVERIFY(!startServer());
        QVERIFY(!QFileInfo::exists(m_path));
    }

    void closesConnectionsOfOtherUsersUnserved()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        QVERIFY(startServer());
        const auto address = AgentSocket::address(m_path).value();
        const pid_t child = ::fork();
        if (child == 0) {
            // Another effective user (what the server sees), still reaching our owner-only folder as ourselves.
            if (::setresuid(-1, 65534, -1) != 0)
                ::_exit(10);
            ::setfsuid(0);
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(s, reinterpret_cast<const sockaddr *>(&address), AgentSocket::addressLength) != 0)
                ::_exit(11);
            const char request[] = "{\"command\":\"status\"}\n";
            ::send(s, request, sizeof request - 1, MSG_NOSIGNAL);
            char byte = 0;
            ::_exit(::read(s, &byte, 1) <= 0 ? 0 : 12); // 0: closed (or reset) without a reply
        }
        QVERIFY(child > 0);
        int status = -1;
        const bool ended = QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000);
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        QVERIFY(ended);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(m_echo->calls, 0);
        QCOMPARE(offMain([&] { return rawExchange(m_path, "{}\n", false); }), echoed({}) + "\n");
    }
};

QTEST_GUILESS_MAIN(TestAgentServer)
#include "test_agent_server.moc"
