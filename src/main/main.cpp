// The application half of the one executable, loaded by the program when its
// first argument is no tool word: the application, normally or in a test mode.

#include "app/WebEngine.h"
#include "main/AppModule.h"
#include "main/Launch.h"
#include "main/ZibApp.h"

#include "control/AgentCLI.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <type_traits>

Q_IMPORT_QML_PLUGIN(ZibPlugin)

static_assert(std::is_same_v<decltype(&zibApplicationMain), AppModule::Entry>);

namespace {

QStringList toolWords()
{
    return AgentCLI::words().values();
}

} // namespace

int zibApplicationMain(int argc, char **argv, int folder)
{
    // The web engine's module comes from beside this one.
    WebEngine::setModuleFolder(folder);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    const Launch::Mode mode = Launch::mode(arguments, toolWords(), QProcessEnvironment::systemEnvironment());
    if (Launch::testMode(mode) && !Launch::isolate()) {
        std::fputs("zib: couldn't make a private folder for the test run.\n", stderr);
        return 1;
    }

    // The copy that runs makes the web views' shared context while its window is built.
    WebEngine::prepare(mode == Launch::Mode::normal ? WebEngine::Sharing::ahead : WebEngine::Sharing::atStart);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zib"));
    ZibApp zib(mode);
    if (!zib.launch())
        return 0; // the running instance took over
    return QApplication::exec();
}
