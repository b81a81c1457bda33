#pragma once

// The application's local control server: listens on a Unix-domain socket,
// serves each connection on a thread of its own, side by side, and hands each
// request to a handler on the thread that started it (the main thread), in
// the order the requests arrive. A client that stays silent, stops halfway
// or waits for a slow handler holds nobody else; a silent one is given a
// short while to send its line, and one that never reads a short while to
// take its reply. The handler's limit is kept on its own thread by the
// standard Clock, so tests reach it by moving virtual time.
//
// The socket's file mode is its only lock, so the server is strict about it:
// the folder must be ours and owner-only, the socket is owner-only from the
// moment it exists, and a connection from any other user is closed unserved.

#include "control/AgentSocket.h"

#include <QCoroTask>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

class AgentServer final
{
public:
    using Handler = std::function<QCoro::Task<QJsonObject>(AgentRequest)>;

    // One request's reply, handed from the handler's thread to the connection's.
    struct Pending;

    AgentServer();
    // Stops accepting, ends the waits for the handler with a failure, and
    // waits for the connections being served, if any.
    ~AgentServer();
    AgentServer(const AgentServer &) = delete;
    AgentServer &operator=(const AgentServer &) = delete;

    // The instance the application uses; it lives until the process ends.
    static AgentServer &shared();

    // True when the server now listens on `path`; false when it already
    // listened or anything failed. Call on the thread the handler runs on.
    bool start(const QString &path, Handler handler);

    // How long a connection waits for the handler's reply, from when the
    // handler's thread takes the request up.
    void setHandlerLimit(std::chrono::milliseconds limit) { m_limit = limit; }
    // How long a client has to send its request line once its connection is taken.
    void setReadLimit(std::chrono::milliseconds limit) { m_readLimit = limit; }
    // How long a client has to take its reply; one that never reads is then left.
    void setWriteLimit(std::chrono::milliseconds limit) { m_writeLimit = limit; }

    // The listening socket; -1 while not listening.
    std::atomic<int> fd{-1};

private:
    void acceptLoop();
    void serve(int connection);
    QJsonObject answer(const AgentRequest &request);

    Handler m_handler;
    std::unique_ptr<QObject> m_context; // the handler's thread
    // Set from any thread, read by the accept thread.
    std::atomic<std::chrono::milliseconds> m_limit{std::chrono::milliseconds(60000)};
    std::atomic<std::chrono::milliseconds> m_readLimit{std::chrono::milliseconds(2000)};
    std::atomic<std::chrono::milliseconds> m_writeLimit{std::chrono::milliseconds(2000)};
    // How long accepting pauses when the process is out of descriptors or memory.
    static constexpr std::chrono::milliseconds busyPause{100};
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    // Connections served at once; more wait in the listen queue until one ends.
    static constexpr int maxServing = 64;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    int m_serving = 0; // guarded by m_mutex
    std::vector<std::weak_ptr<Pending>> m_pending; // guarded by m_mutex
};
