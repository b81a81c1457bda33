#pragma once

// Which scene graph draws the windows. Where the only OpenGL is a rasterizer
// running on the CPU, or there is none, Qt Quick's software scene graph draws
// instead: it repaints only what changed, so a window at rest costs next to
// nothing, and its first frame comes sooner. Where a GPU draws, OpenGL stays.
// A renderer the user asked Qt for through its own variables is kept.

#include <QProcessEnvironment>
#include <QString>

#include <optional>

class QOpenGLContext;

namespace Renderer {

enum class Choice {
    asAsked,  // the user's QT_QUICK_BACKEND or QSG_RHI_BACKEND: Qt follows it
    openGL,   // drawn on a GPU
    software, // Qt Quick's software scene graph
};

// True when `glRenderer` (an OpenGL GL_RENDERER string) names a rasterizer that runs on the CPU.
bool drawsOnCpu(const QString &glRenderer);

// The choice for the renderer OpenGL reported: empty when there is no OpenGL,
// nothing when it was not asked (OpenGL then stays, as Qt would pick).
Choice choose(const QProcessEnvironment &environment, const std::optional<QString> &glRenderer);

// True when the user asked Qt for a renderer of their own.
bool asked(const QProcessEnvironment &environment);

// True when this machine has a device node a GPU is driven through. Without
// one, OpenGL can only rasterize on the CPU, which is known without loading it.
bool gpuDevice();

// The GL_RENDERER string of `context`, made current on a small offscreen
// surface on the calling thread, which owns the context; nothing when it
// can't be made current there (on X11 only).
std::optional<QString> rendererOf(QOpenGLContext &context);

// Before the first window is made, and before the first image is loaded: the
// scene graph settles on its renderer then, and later choices are ignored
// (OpenGL then stays, as Qt picks it).
void use(Choice choice);

} // namespace Renderer
