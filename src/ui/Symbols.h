#pragma once

// The system symbols the views name, each an SVG of ours drawn in one colour
// ("currentColor"). QML reaches them as "image://symbol/<name>/<#rrggbb>",
// and the application's own pictures as "image://icon/<name>".

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace SymbolTable {

QStringList names();
bool has(const QString &name);
// The symbol drawn in `color` at `size`; a null image for an unknown name.
QImage render(const QString &name, const QColor &color, QSize size);
QIcon icon(const QString &name, const QColor &color);

} // namespace SymbolTable

// Each picture reaches the scene graph as a texture of its own, never in the
// shared atlas: a window showing a few small icons then never allocates the
// atlas's megabytes, which costs a software renderer tens of milliseconds.
class SymbolProvider final : public QQuickImageProvider
{
public:
    SymbolProvider();
    QQuickTextureFactory *requestTexture(const QString &id, QSize *size, const QSize &requestedSize) override;
};

// The application's own pictures, ":/zib/icons/<name>.svg", as "image://icon/<name>".
class IconProvider final : public QQuickImageProvider
{
public:
    IconProvider();
    QQuickTextureFactory *requestTexture(const QString &id, QSize *size, const QSize &requestedSize) override;
};

class Symbols : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QUrl url(const QString &name, const QColor &color) const;
};
