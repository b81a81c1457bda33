// The main window at rest as the application shows it: the Settings page with
// this Mac sending, its status dot pulsing, in the fixed demo state of the
// snapshots, started the way the application starts its window and drawn in
// the renderer the application picks. Prints that renderer's name.

#include "app/Renderer.h"
#include "app/WebEngine.h"
#include "diagnostics/Snapshots.h"
#include "ui/Ui.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(ZibPlugin)

int main(int argc, char **argv)
{
    WebEngine::prepare(WebEngine::Sharing::ahead);
    QApplication app(argc, argv);
    WebEngine::makeSharedContext();

    const std::vector<Snapshots::Shot> shots = Snapshots::shots();
    const auto shot = std::find_if(shots.begin(), shots.end(),
                                   [](const Snapshots::Shot &s) { return s.name == QStringLiteral("20-settings-done"); });
    if (shot == shots.end())
        return 1;
    Snapshots::View view = shot->view();
    QQmlEngine engine;
    Ui::install(engine);
    auto *component = new QQmlComponent(&engine, view.source, &engine);
    QObject *made = component->createWithInitialProperties(view.properties);
    if (!made) {
        for (const QQmlError &e : component->errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    WebEngine::shareContext();
    Renderer::use(Renderer::choose(QProcessEnvironment::systemEnvironment(), WebEngine::contextRenderer()));
    QQuickView window(&engine, nullptr);
    window.setColor(QColor(0xF5, 0xF8, 0xFF));
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setContent(view.source, component, made);
    window.resize(shot->size.toSize());
    // What drew the first frame, whoever chose it.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&window] {
            const bool software = window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
            std::printf("renderer %s\n", software ? "software" : "opengl");
            std::fflush(stdout);
        },
        Qt::SingleShotConnection);
    window.show();
    return QApplication::exec();
}
