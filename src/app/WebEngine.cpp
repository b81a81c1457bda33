#include "app/WebEngine.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QThread>

#include <memory>
#include <thread>

// The setter Qt's own modules use: the public interface reads the shared
// context but only the application object's start makes one.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace {

QString &moduleFolder()
{
    static QString folder;
    return folder;
}

struct SharedContext
{
    bool ahead = false; // the program leaves the context to `makeSharedContext`
    std::thread maker;
    // Made by `maker`, handed to the main thread; ours until the application ends.
    std::unique_ptr<QOpenGLContext> context;
};

SharedContext &sharedContext()
{
    static SharedContext shared;
    return shared;
}

void releaseSharedContext()
{
    SharedContext &shared = sharedContext();
    if (shared.maker.joinable())
        shared.maker.join();
    if (shared.context && QOpenGLContext::globalShareContext() == shared.context.get())
        qt_gl_set_global_share_context(nullptr);
    shared.context.reset();
}

} // namespace

void WebEngine::prepare(Sharing sharing)
{
    // What the engine's own initialization sets, which would load it: with the
    // attribute the application makes the context the engine's views share.
    sharedContext().ahead = sharing == Sharing::ahead;
    if (!sharedContext().ahead)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    switch (QQuickWindow::graphicsApi()) {
    case QSGRendererInterface::OpenGL:
    case QSGRendererInterface::Vulkan:
    case QSGRendererInterface::Metal:
    case QSGRendererInterface::Direct3D11: break;
    default: QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    }
}

void WebEngine::makeSharedContext()
{
    SharedContext &shared = sharedContext();
    if (!shared.ahead || shared.maker.joinable() || shared.context || QOpenGLContext::globalShareContext())
        return;
    // Qt's scene graph makes its contexts on a thread of its own too.
    shared.maker = std::thread([&shared, main = QThread::currentThread()] {
        auto context = std::make_unique<QOpenGLContext>();
        if (!context->create())
            return; // no OpenGL: the engine draws without it, as it would have
        // Both belong to the main thread from now on, the group too, which
        // the context's end deletes through that thread's event loop.
        context->shareGroup()->moveToThread(main);
        context->moveToThread(main);
        shared.context = std::move(context);
    });
    // Whatever the start comes to, the thread ends before the application does.
    qAddPostRoutine(releaseSharedContext);
}

void WebEngine::shareContext()
{
    SharedContext &shared = sharedContext();
    if (shared.maker.joinable())
        shared.maker.join();
    if (shared.context && !QOpenGLContext::globalShareContext())
        qt_gl_set_global_share_context(shared.context.get());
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
