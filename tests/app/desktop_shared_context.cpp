// The graphics context the web views share, made on a thread of its own while
// the first window is built: a window drawn after it is shared draws with a
// context of the same group. On the private desktop, whose display has OpenGL.

#include "app/WebEngine.h"
#include "support/DesktopApp.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QThread>

#include <dlfcn.h>
#include <link.h>

class TestSharedContext : public QObject
{
    Q_OBJECT
    bool m_desktop;

public:
    explicit TestSharedContext(bool desktop) : m_desktop(desktop) {}

private Q_SLOTS:
    void windowsShareTheContextMadeAhead()
    {
        if (!m_desktop)
            QSKIP("no private desktop: run through scripts/test.sh");
        // Being made, and shared only when asked.
        QVERIFY(!QOpenGLContext::globalShareContext());
        WebEngine::shareContext();
        QOpenGLContext *shared = QOpenGLContext::globalShareContext();
        QVERIFY(shared && shared->isValid());
        QCOMPARE(shared->thread(), QThread::currentThread());

        QQuickWindow window;
        window.resize(64, 64);
        bool drawn = false;
        connect(&window, &QQuickWindow::frameSwapped, this, [&drawn] { drawn = true; });
        window.show();
        QVERIFY(desktop::pollFor([&drawn] { return drawn; }));
        auto *own = static_cast<QOpenGLContext *>(
            window.rendererInterface()->getResource(&window, QSGRendererInterface::OpenGLContextResource));
        QVERIFY(own);
        QVERIFY(QOpenGLContext::areSharing(own, shared));
    }
};

int main(int argc, char **argv)
{
    const bool desktop = desktop::enter();
    // Windows drawn with OpenGL, as asked, on whatever draws it here: the
    // private desktop's may be a rasterizer on the CPU.
    qputenv("QSG_RHI_BACKEND", "opengl");
    WebEngine::prepare(WebEngine::Sharing::ahead);
    QGuiApplication app(argc, argv);
    if (desktop)
        WebEngine::makeSharedContext();
    TestSharedContext test(desktop);
    const int failed = QTest::qExec(&test, argc, argv);
    // The display's OpenGL driver is unloaded when the application ends, and
    // what its globals held would then read as leaked to the leak checker:
    // every library loaded now stays loaded to the end.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            if (info->dlpi_name && *info->dlpi_name)
                ::dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
    return failed;
}

#include "desktop_shared_context.moc"
