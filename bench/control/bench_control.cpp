// Local control's cost: a status request through the tool's client against a
// running server and the real command handler, next to a bare exchange (connect,
// write a line, read the reply) on the same socket that the server answers by
// itself, and the whole "zib status" command as a process: the real program,
// started as a user starts it.
//
// The benchmarks run on a thread of their own; the main thread runs the event
// loop the handler needs.

#include "app/AppModel.h"
#include "control/AgentClient.h"
#include "control/AgentCommands.h"
#include "platform/Defaults.h"
#include "platform/LoginItem.h"
#include "platform/SecretStore.h"
#include "support/PlatformFakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

QString g_socket;
std::string g_program = ZIB_PROGRAM;
std::string g_dataHome;

void statusRoundTrip(benchmark::State &state)
{
    const AgentRequest request{{QStringLiteral("command"), QStringLiteral("status")},
                               {QStringLiteral("arg"), QString()},
                               {QStringLiteral("yes"), QStringLiteral("0")}};
    for (auto _ : state) {
        std::optional<QJsonObject> reply = AgentClient::exchange(request, g_socket);
        if (!reply)
            state.SkipWithError("no reply");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(statusRoundTrip)->Unit(benchmark::kMicrosecond);

// The cheapest exchange the server makes: a line it answers itself, read in one piece.
void bareExchange(benchmark::State &state)
{
    const sockaddr_un address = AgentSocket::address(g_socket).value();
    char buffer[256];
    for (auto _ : state) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(s, reinterpret_cast<const sockaddr *>(&address), AgentSocket::addressLength) != 0)
            state.SkipWithError("no connection");
        ::send(s, "\n", 1, MSG_NOSIGNAL);
        while (::read(s, buffer, sizeof buffer) > 0) {
        }
        ::close(s);
    }
}
BENCHMARK(bareExchange)->Unit(benchmark::kMicrosecond);

// "zib status" from process start to exit.
void wholeCommand(benchmark::State &state)
{
    const std::string dataHome = "XDG_DATA_HOME=" + g_dataHome;
    const std::string home = "HOME=" + QDir::homePath().toStdString();
    char *argv[] = {g_program.data(), const_cast<char *>("status"), nullptr};
    char *envp[] = {const_cast<char *>(dataHome.c_str()), const_cast<char *>(home.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, g_program.c_str(), &actions, nullptr, argv, envp) != 0)
            state.SkipWithError("no process");
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the command failed");
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(wholeCommand)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    g_dataHome = data.path().toStdString();
    g_socket = AgentSocket::path();

    // The model as the application holds it, with nothing stored.
    MemoryDefaults defaults;
    Defaults::setStandard(&defaults);
    MemorySecretStore secrets;
    SecretStore::setStandard(&secrets);
    MemoryLoginItem login;
    LoginItem::setStandard(&login);
    AppModel model(AppModel::Still{});
    AgentServer server;
    if (!server.start(g_socket, AgentCommands::handlerFor(model, {})))
        return 1;

    benchmark::Initialize(&argc, argv);
    std::thread runner([&] {
        benchmark::RunSpecifiedBenchmarks();
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    runner.join();
    benchmark::Shutdown();
    return 0;
}
