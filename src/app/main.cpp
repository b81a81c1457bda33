// The one executable: the command-line tool when its first argument is a
// tool word, else the application (normally, or in a test mode).

#include "app/Launch.h"
#include "app/WebView.h"
#include "app/ZibApp.h"

#include "control/AgentCLI.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(ZibPlugin)

namespace {

QStringList toolWords()
{
    return AgentCLI::words().values();
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    const Launch::Mode mode = Launch::mode(arguments, toolWords(), QProcessEnvironment::systemEnvironment());
    if (mode == Launch::Mode::tool)
        AgentCLI::runAndExit(argc, argv);
    if (Launch::testMode(mode) && !Launch::isolate()) {
        std::fputs("zib: couldn't make a private folder for the test run.\n", stderr);
        return 1;
    }

    WebView::prepare();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zib"));
    ZibApp zib(mode);
    if (!zib.launch())
        return 0; // the running instance took over
    return QApplication::exec();
}
