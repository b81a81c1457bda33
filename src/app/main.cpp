// The one executable: the command-line tool when its first argument is a
// tool word, else the application (normally, or in a test mode).

#include "app/Launch.h"
#include "app/ZibApp.h"

#if __has_include("control/AgentCLI.h")
#include "control/AgentCLI.h"
#define ZIB_HAS_CLI 1
#endif

#include <QApplication>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(ZibPlugin)

namespace {

QStringList toolWords()
{
#ifdef ZIB_HAS_CLI
    return AgentCLI::words();
#else
    return {QStringLiteral("status"),   QStringLiteral("open"),
            QStringLiteral("combos"),   QStringLiteral("check-updates"),
            QStringLiteral("update"),   QStringLiteral("sending"),
            QStringLiteral("sign-out"), QStringLiteral("help"),
            QStringLiteral("--help"),   QStringLiteral("-h"),
            QStringLiteral("version"),  QStringLiteral("--version"),
            QStringLiteral("mcp")};
#endif
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    const Launch::Mode mode = Launch::mode(arguments, toolWords(), QProcessEnvironment::systemEnvironment());
    if (mode == Launch::Mode::tool) {
#ifdef ZIB_HAS_CLI
        AgentCLI::runAndExit(arguments);
#else
        std::fputs("zib: the command-line tool is not part of this build yet.\n", stderr);
        return 1;
#endif
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zib"));
    ZibApp zib(mode);
    if (!zib.launch())
        return 0; // the running instance took over
    return QApplication::exec();
}
