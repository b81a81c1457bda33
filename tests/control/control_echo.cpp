// The control server alone, answering each request with the request itself,
// on the socket path given first. Tests run it under limits of their own
// choosing (processes, open files) and end it when done. It says "ready" on
// its standard output once it listens.

#include "control/AgentServer.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    AgentServer server;
    // Clients that say nothing hold their connection while the test needs them to.
    server.setReadLimit(std::chrono::minutes(2));
    const bool listening = server.start(QString::fromLocal8Bit(argv[1]), [](AgentRequest request) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("request"), AgentSocket::toJson(request)}};
    });
    if (!listening)
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
