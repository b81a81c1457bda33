#include "control/AgentServer.h"

#include "app/StatusFile.h"
#include "base/Clock.h"
#include "base/Json.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <cerrno>
#include <system_error>
#include <vector>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A line longer than this leaves its memory to be given back.
constexpr qsizetype largeLine = 64 * 1024;

QJsonObject failure(const char *sentence)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QLatin1String(sentence)}};
}

// Only members with text values reach the handler.
AgentRequest textMembers(const QJsonObject &object)
{
    AgentRequest request;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString())
            request.insert(it.key(), it.value().toString());
    return request;
}

QJsonObject tooLong()
{
    return failure("Zib took too long to answer.");
}

} // namespace

struct AgentServer::Pending
{
    // The first reply settles it: the handler's, its limit's, or the server's when it stops.
    void settle(QJsonObject value)
    {
        {
            const std::lock_guard lock(mutex);
            if (reply)
                return;
            reply = std::move(value);
        }
        settled.notify_all();
    }

    QJsonObject take()
    {
        std::unique_lock lock(mutex);
        settled.wait(lock, [this] { return reply.has_value(); });
        return *reply;
    }

    std::mutex mutex;
    std::condition_variable settled;
    std::optional<QJsonObject> reply;
};

AgentServer::AgentServer() = default;

AgentServer::~AgentServer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        // No limit passes while the handler's thread waits here below.
        for (const std::weak_ptr<Pending> &waiting : m_pending)
            if (const auto pending = waiting.lock())
                pending->settle(tooLong());
    }
    m_freed.notify_all();
    const int listening = fd.exchange(-1);
    if (listening >= 0)
        ::shutdown(listening, SHUT_RDWR); // wakes accept()
    if (m_thread.joinable())
        m_thread.join();
    if (listening >= 0)
        ::close(listening);
}

AgentServer &AgentServer::shared()
{
    static auto *instance = new AgentServer; // never destroyed: nothing stops the application's server
    return *instance;
}

bool AgentServer::start(const QString &path, Handler handler)
{
    if (fd >= 0 || m_thread.joinable())
        return false;
    const std::optional<sockaddr_un> address = AgentSocket::address(path);
    if (!address)
        return false;
    if (!StatusFile::makePrivateFolder(QFileInfo(path).absolutePath()))
        return false;
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData()); // a stale socket of an earlier run, or anything else standing there

    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0)
        return false;
    // Owner-only from the moment the file exists, not only after the chmod below.
    const mode_t before = ::umask(0177);
    const bool bound =
        ::bind(listening, reinterpret_cast<const sockaddr *>(&*address), AgentSocket::addressLength) == 0;
    ::umask(before);
    if (!bound || ::chmod(native.constData(), 0600) != 0 || ::listen(listening, 8) != 0) {
        ::close(listening);
        return false;
    }

    m_handler = std::move(handler);
    m_context = std::make_unique<QObject>();
    fd = listening;
    m_thread = std::thread([this] { acceptLoop(); });
    return true;
}

void AgentServer::acceptLoop()
{
    struct Serving
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<Serving> serving;
    const auto reap = [&serving] {
        std::erase_if(serving, [](Serving &s) {
            if (!*s.ended)
                return false;
            s.thread.join();
            return true;
        });
    };
    for (;;) {
        reap();
        {
            std::unique_lock lock(m_mutex);
            m_freed.wait(lock, [this] { return m_serving < maxServing || m_stopping; });
        }
        const int listening = fd;
        if (listening < 0 || m_stopping)
            break;
        const int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            const int error = errno;
            if (m_stopping)
                break;
            if (error == EINTR || error == ECONNABORTED || error == EPROTO)
                continue;
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // Out of descriptors or memory for now: a connection that ends
                // frees some, so wait a little and take the queue again.
                std::unique_lock lock(m_mutex);
                m_freed.wait_for(lock, busyPause, [this] { return m_stopping.load(); });
                continue;
            }
            break; // the socket itself is gone: the server accepts nothing more
        }
        if (!AgentSocket::peerIsThisUser(connection)) {
            ::close(connection);
            continue;
        }
        {
            const std::lock_guard lock(m_mutex);
            ++m_serving;
        }
        auto ended = std::make_shared<std::atomic<bool>>(false);
        try {
            serving.push_back({std::thread([this, connection, ended] {
                                   serve(connection);
                                   ::close(connection);
                                   {
                                       const std::lock_guard lock(m_mutex);
                                       --m_serving;
                                   }
                                   *ended = true;
                                   m_freed.notify_all();
                               }),
                               ended});
        } catch (const std::system_error &) {
            // No thread to be had (the user's process limit, say): this one
            // client goes unserved, the others are served as threads free up.
            ::close(connection);
            const std::lock_guard lock(m_mutex);
            --m_serving;
        }
    }
    for (Serving &s : serving)
        s.thread.join();
}

void AgentServer::serve(int connection)
{
    QJsonObject reply = failure("Zib couldn't read that request.");
    const AgentSocket::Deadline deadline = std::chrono::steady_clock::now() + m_readLimit.load();
    std::optional<QByteArray> line = AgentSocket::readLine(connection, deadline);
    if (line)
        if (const std::optional<QJsonObject> object = json::parseObject(*line))
            reply = answer(textMembers(*object));
    const bool large = !line || line->size() > largeLine;
    line.reset();
    AgentSocket::writeLine(connection, AgentSocket::encode(reply), std::chrono::steady_clock::now() + m_writeLimit.load());
    // A line of up to a megabyte was held on this thread; freed, it would stay
    // with the thread's heap, and many clients at once would leave the
    // application that much bigger for good.
    if (large)
        ::malloc_trim(0);
}

QJsonObject AgentServer::answer(const AgentRequest &request)
{
    auto pending = std::make_shared<Pending>();
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return tooLong();
        std::erase_if(m_pending, [](const std::weak_ptr<Pending> &p) { return p.expired(); });
        m_pending.push_back(pending);
    }
    // The handler's task is never cancelled: after its limit it runs on and its reply is dropped.
    QMetaObject::invokeMethod(
        m_context.get(),
        [handler = m_handler, request, pending, limit = m_limit.load(), context = m_context.get()] {
            // Holds the limit, which goes with it once the handler answers.
            QPointer watch = new QObject(context);
            Clock::standard().limit(limit, watch, [pending, watch] {
                pending->settle(tooLong());
                watch->deleteLater();
            });
            [](Handler handler, AgentRequest request, std::shared_ptr<Pending> pending,
               QPointer<QObject> watch) -> QCoro::Task<void> {
                QJsonObject value = co_await handler(std::move(request));
                pending->settle(std::move(value));
                if (watch)
                    watch->deleteLater();
            }(handler, request, pending, watch);
        },
        Qt::QueuedConnection);
    return pending->take();
}
