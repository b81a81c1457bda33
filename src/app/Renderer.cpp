#include "app/Renderer.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

namespace Renderer {

bool drawsOnCpu(const QString &glRenderer)
{
    // Mesa's rasterizers (alone, or under a layer such as zink), and the one browsers ship.
    static const char *const onCpu[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"};
    for (const char *name : onCpu) {
        if (glRenderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool asked(const QProcessEnvironment &environment)
{
    return !environment.value(QStringLiteral("QT_QUICK_BACKEND")).isEmpty() ||
           !environment.value(QStringLiteral("QSG_RHI_BACKEND")).isEmpty();
}

Choice choose(const QProcessEnvironment &environment, const std::optional<QString> &glRenderer)
{
    if (asked(environment))
        return Choice::asAsked;
    if (!glRenderer)
        return Choice::openGL;
    return glRenderer->isEmpty() || drawsOnCpu(*glRenderer) ? Choice::software : Choice::openGL;
}

bool gpuDevice()
{
    // Any driver's DRM nodes, NVIDIA's own control node, the Windows host's GPU under WSL.
    const QStringList drm = QDir(QStringLiteral("/dev/dri"))
                                .entryList({QStringLiteral("renderD*"), QStringLiteral("card*")},
                                           QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return !drm.isEmpty() || QFileInfo::exists(QStringLiteral("/dev/nvidiactl")) ||
           QFileInfo::exists(QStringLiteral("/dev/dxg"));
}

std::optional<QString> rendererOf(QOpenGLContext &context)
{
    // Elsewhere an offscreen surface may be a hidden window, which only the main thread may make.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

void use(Choice choice)
{
    if (choice == Choice::software && QQuickWindow::sceneGraphBackend() != QLatin1String("software"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace Renderer
