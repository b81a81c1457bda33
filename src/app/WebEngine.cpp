#include "app/WebEngine.h"

#include "app/Renderer.h"
#include "base/ModuleFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QOpenGLContext>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QThread>

#include <memory>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

// The setter Qt's own modules use: the public interface reads the shared
// context but only the application object's start makes one.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace {

// The descriptor of the folder the module is loaded from; -1 while none was given.
int &moduleFolder()
{
    static int folder = -1;
    return folder;
}

struct SharedContext
{
    bool ahead = false; // the program leaves the context to `makeSharedContext`
    std::thread maker;
    // Made by `maker`, handed to the main thread; ours until the application ends.
    std::unique_ptr<QOpenGLContext> context;
    // What the context is drawn with: empty when OpenGL has no context to
    // give or no GPU to draw it, nothing when it wasn't asked or couldn't tell.
    std::optional<QString> renderer;
    // The windows are drawn with OpenGL only if the context says so, so they
    // wait for it; otherwise only the engine does, when it first loads.
    bool windowsWait = true;
};

SharedContext &sharedContext()
{
    static SharedContext shared;
    return shared;
}

// Waits for the context being made and shares it with the views and windows made after.
void adoptSharedContext()
{
    SharedContext &shared = sharedContext();
    if (shared.maker.joinable())
        shared.maker.join();
    if (shared.context && !QOpenGLContext::globalShareContext())
        qt_gl_set_global_share_context(shared.context.get());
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
    // The engine builds its pages' accessibility trees on Linux only when
    // asked to, and then only while a screen reader listens: without them a
    // page is an empty document to one. Set before any thread can read the
    // environment.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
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
    // Qt's scene graph makes its contexts on a thread of its own too. Which
    // renderer draws the windows follows from what draws this context, read
    // here, where the driver is loaded anyway, unless the user chose one.
    bool probe = !Renderer::asked(QProcessEnvironment::systemEnvironment());
    if (probe && !Renderer::gpuDevice()) {
        // Only the CPU can draw: known now, and the first window needn't wait
        // for the driver. Chosen before any QML is made, since the first image
        // it loads settles the scene graph.
        shared.renderer = QString();
        shared.windowsWait = false;
        probe = false;
        Renderer::use(Renderer::Choice::software);
    }
    shared.maker = std::thread([&shared, probe, main = QThread::currentThread()] {
        auto context = std::make_unique<QOpenGLContext>();
        if (!context->create()) {
            if (probe)
                shared.renderer = QString();
            return; // no OpenGL: the engine draws without it, as it would have
        }
        if (probe)
            shared.renderer = Renderer::rendererOf(*context);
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
    if (sharedContext().windowsWait)
        adoptSharedContext();
}

std::optional<QString> WebEngine::contextRenderer()
{
    return sharedContext().renderer;
}

void WebEngine::setModuleFolder(int descriptor)
{
    if (moduleFolder() >= 0)
        ::close(moduleFolder());
    moduleFolder() = descriptor;
}

void WebEngine::setModuleFolder(const QString &folder)
{
    setModuleFolder(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

WebEngineModule::Loaded WebEngineModule::load(int folder)
{
    const ModuleFile::Loaded loaded = ModuleFile::load(folder, ZIB_WEB_MODULE);
    if (!loaded.handle)
        return {nullptr, loaded.problem};
    // Kept loaded for the life of the process: the engine cannot be unloaded.
    const auto entry = reinterpret_cast<Entry>(::dlsym(loaded.handle, entryName));
    if (!entry)
        return {nullptr, QStringLiteral(ZIB_WEB_MODULE ": no ") + QLatin1String(entryName)};
    return {entry(), {}};
}

WebEngine *WebEngine::shared()
{
    static WebEngine *engine = [] {
        // The engine shares the context whatever draws the windows.
        adoptSharedContext();
        const WebEngineModule::Loaded loaded = WebEngineModule::load(moduleFolder());
        if (!loaded.engine)
            qWarning("The web view can't start: %s. Install Zib again.", qPrintable(loaded.problem));
        return loaded.engine;
    }();
    return engine;
}
