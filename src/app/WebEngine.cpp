#include "app/WebEngine.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QQuickWindow>

namespace {

QString &moduleFolder()
{
    static QString folder;
    return folder;
}

} // namespace

void WebEngine::prepare()
{
    // What the engine's own initialization sets, which would load it: with the
    // attribute the application makes the context the engine's views share.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    switch (QQuickWindow::graphicsApi()) {
    case QSGRendererInterface::OpenGL:
    case QSGRendererInterface::Vulkan:
    case QSGRendererInterface::Metal:
    case QSGRendererInterface::Direct3D11: break;
    default: QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    }
}

void WebEngine::setModuleFolder(const QString &folder)
{
    moduleFolder() = folder;
}

WebEngine *WebEngine::shared()
{
    static WebEngine *engine = [] {
        const QString folder =
            moduleFolder().isEmpty() ? QCoreApplication::applicationDirPath() : moduleFolder();
        // Kept loaded for the life of the process: the engine cannot be unloaded.
        QLibrary module(folder + QStringLiteral("/" ZIB_WEB_MODULE));
        module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        const auto entry = reinterpret_cast<WebEngineModule::Entry>(module.resolve(WebEngineModule::entryName));
        if (!entry) {
            qWarning("The web view can't start: %s. Install Zib again.", qPrintable(module.errorString()));
            return static_cast<WebEngine *>(nullptr);
        }
        return entry();
    }();
    return engine;
}
