// The local control socket over real sockets: line framing and its cap,
// requests the server answers itself, the slow handler, the socket's file and
// folder, and connections from other users.

#include "base/Clock.h"
#include "base/SortedJson.h"
#include "control/AgentClient.h"
#include "control/AgentServer.h"

#include <QCoroSignal>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <QProcess>

#include <future>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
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
                ++self->finished;
                co_return QJsonObject{{u"ok"_s, true}, {u"request"_s, AgentSocket::toJson(request)}};
            }(this, std::move(request));
        };
    }
    int calls = 0;
    int finished = 0;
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

QByteArray readAll(int s)
{
    QByteArray reply;
    char chunk[4096];
    for (ssize_t n; (n = ::read(s, chunk, sizeof chunk)) > 0;)
        reply.append(chunk, n);
    return reply;
}

constexpr uid_t otherUser = 65534;

// Runs the server alone in a process of its own, as another user when asked;
// true once it listens.
bool startEcho(QProcess &server, const QString &path, bool asOtherUser)
{
    server.setProgram(QStringLiteral(CONTROL_ECHO));
    server.setArguments({path});
    if (asOtherUser)
        server.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(otherUser, otherUser, otherUser) != 0 ||
                ::setresuid(otherUser, otherUser, otherUser) != 0)
                ::_exit(99);
        });
    server.start();
    while (!server.canReadLine())
        if (!server.waitForReadyRead(30000))
            return false;
    return server.readLine() == "ready\n";
}

// Has the server set its own soft limit ("nproc" or "nofile"), to a number or "max".
bool setLimit(QProcess &server, const QByteArray &resource, const QByteArray &value)
{
    server.write(resource + ' ' + value + '\n');
    while (!server.canReadLine())
        if (!server.waitForReadyRead(30000))
            return false;
    return server.readLine() == "set\n";
}

// How many descriptors below `limit` a process has free.
int freeDescriptors(pid_t pid, int limit)
{
    int free = limit;
    const QDir fds(u"/proc/"_s + QString::number(pid) + u"/fd"_s);
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (name.toInt() < limit)
            --free;
    return free;
}

// One status request from a process of the other user; what came back until the server closed.
QByteArray exchangeAsOtherUser(const QString &path)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "no pipe";
    const auto address = AgentSocket::address(path).value();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        ::alarm(30); // never outlives a server that neither answers nor closes
        if (::setresuid(-1, otherUser, -1) != 0)
            ::_exit(10);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(s, reinterpret_cast<const sockaddr *>(&address), AgentSocket::addressLength) != 0) {
            ::write(pipe[1], "no connection", 13);
            ::_exit(0);
        }
        const char request[] = "{\"command\":\"status\"}\n";
        ::send(s, request, sizeof request - 1, MSG_NOSIGNAL);
        char chunk[4096];
        for (ssize_t n; (n = ::read(s, chunk, sizeof chunk)) > 0;)
            ::write(pipe[1], chunk, size_t(n));
        ::_exit(0);
    }
    ::close(pipe[1]);
    const QByteArray reply = readAll(pipe[0]);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return reply;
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

    // The limit passes in virtual time, on the test's word; only the request
    // under way when it passes is given up on.
    void slowHandlerTakesTooLong()
    {
        VirtualClock clock;
        Clock::setStandard(&clock);
        QVERIFY(startServer());
        m_server->setHandlerLimit(20ms);
        auto slow =
            std::async(std::launch::async, [&] { return rawExchange(m_path, "{\"command\":\"slow\"}\n", false); });
        QVERIFY(QTest::qWaitFor([&] { return m_echo->calls == 1; }));
        clock.advance(19ms);
        // Real time passing beyond the limit gives nothing up either.
        QVERIFY(!QTest::qWaitFor([&] { return slow.wait_for(0s) == std::future_status::ready; }, 100));
        clock.advance(1ms);
        QVERIFY(QTest::qWaitFor([&] { return slow.wait_for(0s) == std::future_status::ready; }));
        QCOMPARE(slow.get(), QByteArray("{\"error\":\"Zib took too long to answer.\",\"ok\":false}"
                                        "\n"));
        Q_EMIT m_echo->opened(); // the late reply goes nowhere
        QCOMPARE(offMain([&] { return rawExchange(m_path, "{}\n", false); }), echoed({}) + "\n");
    }

    // A server that stops gives up on the requests still waiting for the handler.
    void stoppingEndsTheWaits()
    {
        QVERIFY(startServer());
        auto slow =
            std::async(std::launch::async, [&] { return rawExchange(m_path, "{\"command\":\"slow\"}\n", false); });
        QVERIFY(QTest::qWaitFor([&] { return m_echo->calls == 1; }));
        m_server.reset();
        QCOMPARE(slow.get(), QByteArray("{\"error\":\"Zib took too long to answer.\",\"ok\":false}"
                                        "\n"));
        // The handler still waiting ends (a signal resumes it on the next turn
        // of the loop), its reply going nowhere.
        Q_EMIT m_echo->opened();
        QVERIFY(QTest::qWaitFor([&] { return m_echo->finished == 1; }, 60000));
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
        // Only the end of its stream ends the quiet client's wait here, so
        // nothing hangs on how soon each thread gets to run.
        m_server->setReadLimit(60s);
        // A slow request is under way while the quiet client and the next one
        // come in, the quiet one first, the next one with its whole line sent.
        auto slow =
            std::async(std::launch::async, [&] { return rawExchange(m_path, "{\"command\":\"slow\"}\n", false); });
        QVERIFY(QTest::qWaitFor([&] { return m_echo->calls == 1; }));
        const int silent = connectTo(m_path);
        QVERIFY(silent >= 0);
        QCOMPARE(::send(silent, quiet.constData(), quiet.size(), MSG_NOSIGNAL), ssize_t(quiet.size()));
        const int next = connectTo(m_path);
        QVERIFY(next >= 0);
        const QByteArray status = "{\"command\":\"status\"}\n";
        QCOMPARE(::send(next, status.constData(), status.size(), MSG_NOSIGNAL), ssize_t(status.size()));
        auto nextReply = std::async(std::launch::async, readAll, next);
        Q_EMIT m_echo->opened();

        const bool answered =
            QTest::qWaitFor([&] { return nextReply.wait_for(0s) == std::future_status::ready; }, 10000);
        ::shutdown(silent, SHUT_WR); // the quiet client ends its stream only now
        QVERIFY(answered);
        QCOMPARE(nextReply.get(), echoed({{u"command"_s, u"status"_s}}) + "\n");
        QCOMPARE(readAll(silent), unreadable + "\n");
        ::close(silent);
        ::close(next);
        QVERIFY(slow.get().startsWith("{\"ok\":true"));

        // One that stays quiet past its time is answered all the same.
        m_server->setReadLimit(5ms);
        const int late = connectTo(m_path);
        QVERIFY(late >= 0);
        QCOMPARE(::send(late, quiet.constData(), quiet.size(), MSG_NOSIGNAL), ssize_t(quiet.size()));
        QCOMPARE(readAll(late), unreadable + "\n");
        ::close(late);
    }

    // A line that came before the deadline is read, however late the reader looks.
    void aLineInTimeIsReadWhenTheReaderComesLate()
    {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        const QByteArray line = "{\"command\":\"status\"}\n";
        QCOMPARE(::write(pair[1], line.constData(), line.size()), ssize_t(line.size()));
        bool timedOut = false;
        const auto passed = std::chrono::steady_clock::now() - 1s;
        QCOMPARE(AgentSocket::readLine(pair[0], passed, &timedOut), std::optional(line.chopped(1)));
        QVERIFY(!timedOut);
        ::close(pair[1]);
        ::close(pair[0]);
    }

    // ---- Clients that never read ----

    // A write with a deadline gives up on a peer that takes nothing; one
    // already passed gives up as soon as the peer's buffer is full.
    void aWriteGivesUpOnAPeerThatNeverReads()
    {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const QByteArray big(4 << 20, 'x'); // far more than a socket holds
        auto written = std::async(std::launch::async, [&] {
            return AgentSocket::writeLine(pair[0], big, std::chrono::steady_clock::now() - 1s);
        });
        const bool ended = written.wait_for(20s) == std::future_status::ready;
        ::close(pair[1]); // lets a write that waits for the reader end, so the test can
        QVERIFY2(ended, "the write waited for a peer that never reads");
        QCOMPARE(written.get(), false);
        ::close(pair[0]);
        // What the peer has room for is written whole.
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        QVERIFY(AgentSocket::writeLine(pair[0], "{}", std::chrono::steady_clock::now() - 1s));
        ::close(pair[0]);
        QCOMPARE(readAll(pair[1]), QByteArray("{}\n"));
        ::close(pair[1]);
    }

    // Clients that send a request with a long answer and never read it are
    // left once their time to read is up (here none at all): more of them than
    // the server serves at once keep nobody else from an answer.
    void clientsThatNeverReadHoldNobody()
    {
        QVERIFY(startServer());
        m_server->setWriteLimit(0ms);
        // Each echoed reply is larger than a socket holds.
        const QByteArray request = paddedRequest(600 * 1024) + "\n";
        constexpr int clients = 70;
        std::vector<int> sockets;
        std::vector<std::future<bool>> sent;
        for (int i = 0; i < clients; ++i) {
            sockets.push_back(connectTo(m_path));
            QVERIFY(sockets.back() >= 0);
            sent.push_back(std::async(std::launch::async, [s = sockets.back(), &request] {
                for (qsizetype done = 0; done < request.size();) {
                    const ssize_t n = ::send(s, request.constData() + done, request.size() - done, MSG_NOSIGNAL);
                    if (n <= 0)
                        return false;
                    done += n;
                }
                return true;
            }));
        }
        auto next = std::async(std::launch::async,
                               [&] { return rawExchange(m_path, "{\"command\":\"status\"}\n", false); });
        const bool answered = QTest::qWaitFor([&] { return next.wait_for(0s) == std::future_status::ready; }, 30000);
        for (const int s : sockets) // frees a server that waits on them, so the test can end
            ::shutdown(s, SHUT_RDWR);
        QVERIFY2(answered, "clients that never read held the server");
        QCOMPARE(next.get(), echoed({{u"command"_s, u"status"_s}}) + "\n");
        for (auto &s : sent)
            s.wait();
        for (const int s : sockets)
            ::close(s);
    }

    // ---- Out of threads and descriptors ----

    // At the user's process limit no thread can be started for a connection:
    // that client goes unserved, the server serves on.
    void aConnectionWithoutAThreadIsClosedAndServingGoesOn()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run the server as another user, whom the process limit binds");
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755);
        const QString folder = m_dir->filePath(u"Zib"_s);
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), otherUser, otherUser), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        QProcess server;
        QVERIFY(startEcho(server, m_path, true));

        QVERIFY(setLimit(server, "nproc", "1")); // below the threads it runs already
        QCOMPARE(exchangeAsOtherUser(m_path), QByteArray()); // closed unanswered
        QVERIFY(setLimit(server, "nproc", "max"));
        QCOMPARE(exchangeAsOtherUser(m_path), echoed({{u"command"_s, u"status"_s}}) + "\n");
        QCOMPARE(server.state(), QProcess::Running);
        server.kill();
        server.waitForFinished();
    }

    // Out of descriptors, the server waits a little and accepts again.
    void outOfDescriptorsTheServerAcceptsAgainLater()
    {
        QProcess server;
        QVERIFY(startEcho(server, m_path, false));
        const pid_t pid = pid_t(server.processId());
        // A few left, all of them taken by clients that say nothing.
        int limit = 0;
        while (freeDescriptors(pid, limit) < 3)
            ++limit;
        QVERIFY(setLimit(server, "nofile", QByteArray::number(limit)));
        std::vector<int> quiet;
        for (int i = 0; i < 3; ++i) {
            quiet.push_back(connectTo(m_path));
            QVERIFY(quiet.back() >= 0);
        }
        QVERIFY(QTest::qWaitFor([&] { return freeDescriptors(pid, limit) == 0; }, 10000));
        // The next one waits in the queue while the server has no descriptor to take it with.
        auto next = std::async(std::launch::async, [&] {
            return AgentClient::exchange({{u"command"_s, u"status"_s}}, m_path, 20s);
        });
        QVERIFY(setLimit(server, "nofile", "max"));
        QVERIFY(QTest::qWaitFor([&] { return next.wait_for(0s) == std::future_status::ready; }, 20000));
        QCOMPARE(next.get(), std::optional(QJsonObject{
                                 {u"ok"_s, true}, {u"request"_s, QJsonObject{{u"command"_s, u"status"_s}}}}));
        for (const int s : quiet)
            ::close(s);
        server.kill();
        server.waitForFinished();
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
