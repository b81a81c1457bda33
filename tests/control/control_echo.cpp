// The control server alone, answering each request with the request itself,
// on the socket path given first. It says "ready" on its standard output once
// it listens. A line "<resource> <soft limit>" on its standard input sets its
// own limit ("nproc" for processes, "nofile" for open files; "max" for as
// high as allowed) and is answered "set" or "refused".

#include "control/AgentServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <chrono>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {

void setLimit()
{
    char line[64] = {};
    ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
    if (n <= 0) {
        QCoreApplication::exit(0);
        return;
    }
    char name[16] = {}, value[24] = {};
    rlimit limit{};
    const int resource = std::sscanf(line, "%15s %23s", name, value) == 2
                             ? (std::strcmp(name, "nproc") == 0 ? RLIMIT_NPROC : RLIMIT_NOFILE)
                             : -1;
    bool set = resource >= 0 && ::getrlimit(__rlimit_resource(resource), &limit) == 0;
    if (set) {
        limit.rlim_cur = std::strcmp(value, "max") == 0 ? limit.rlim_max : rlim_t(std::strtoull(value, nullptr, 10));
        set = ::setrlimit(__rlimit_resource(resource), &limit) == 0;
    }
    std::puts(set ? "set" : "refused");
    std::fflush(stdout);
}

} // namespace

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
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, setLimit);
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
