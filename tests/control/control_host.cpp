// A stand-in for the application in local-control tests: the same executable
// doubles as the command-line tool, and otherwise runs an application model
// with fakes at its seams and the control server, without any interface. It
// writes its process id to "control-host.pid" in its home so a test can end it.

#include "ModelFakes.h"
#include "app/StatusFile.h"
#include "base/Clock.h"
#include "control/AgentCLI.h"
#include "control/AgentCommands.h"
#include "control/StartReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    // Started, as far as a tool that started it needs to hear.
    StartReport::close(StartReport::take());
    if (argc > 1 && AgentCLI::words().contains(QString::fromLocal8Bit(argv[1])))
        AgentCLI::runAndExit(argc, argv);

    QCoreApplication app(argc, argv);
    QFile pid(QDir::homePath() + u"/control-host.pid"_s);
    if (pid.open(QIODevice::WriteOnly))
        pid.write(QByteArray::number(QCoreApplication::applicationPid()));
    pid.close();

    ModelFakes fakes;
    fakes.storeSession(Clock::standard().now());
    AppModel::Environment env = fakes.environment(QDir::homePath());
    env.writeStatus = [](const AppModel &model) {
        StatusFile::write(StatusFile::of(model, false), StatusFile::appURL());
    };
    env.startLocalControl = AgentCommands::starter([](AppModel &) {
        AgentCommands::Parts parts;
        parts.availableVersion = [] { return std::optional(u"9.9.9"_s); };
        return parts;
    });
    AppModel model(std::move(env));
    return app.exec();
}
