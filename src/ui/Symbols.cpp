#include "ui/Symbols.h"

#include "ui/SymbolNames.h"

#include <QFile>
#include <QPainter>
#include <QQuickTextureFactory>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QUrl>

#include <utility>

namespace SymbolTable {

QStringList names()
{
    QStringList list;
    for (const char *name : symbolNames)
        list << QLatin1String(name);
    return list;
}

bool has(const QString &name)
{
    return names().contains(name);
}

namespace {

// The picture at `size` on a clear ground.
QImage drawn(QSvgRenderer &renderer, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

} // namespace

QImage render(const QString &name, const QColor &color, QSize size)
{
    if (!has(name))
        return {};
    QFile file(QStringLiteral(":/zib/symbols/") + name + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!size.isValid() || size.isEmpty())
        size = renderer.defaultSize();
    return drawn(renderer, size);
}

QIcon icon(const QString &name, const QColor &color)
{
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(render(name, color, QSize(side, side))));
    return icon;
}

} // namespace SymbolTable

namespace {

// A picture uploaded as a texture of its own.
class OwnTexture final : public QQuickTextureFactory
{
public:
    explicit OwnTexture(QImage image) : m_image(std::move(image)) {}
    QSGTexture *createTexture(QQuickWindow *window) const override { return window->createTextureFromImage(m_image); }
    QSize textureSize() const override { return m_image.size(); }
    int textureByteCount() const override { return int(m_image.sizeInBytes()); }
    QImage image() const override { return m_image; }

private:
    QImage m_image;
};

QQuickTextureFactory *ownTexture(QImage image, QSize *size)
{
    if (size)
        *size = image.size();
    return image.isNull() ? nullptr : new OwnTexture(std::move(image));
}

// The size asked for, the missing side taken from the other; 64 square when none.
QSize wanted(QSize requested)
{
    if (requested.width() <= 0 && requested.height() <= 0)
        return {64, 64};
    if (requested.width() <= 0)
        return {requested.height(), requested.height()};
    if (requested.height() <= 0)
        return {requested.width(), requested.width()};
    return requested;
}

} // namespace

SymbolProvider::SymbolProvider()
    : QQuickImageProvider(QQuickImageProvider::Texture)
{}

QQuickTextureFactory *SymbolProvider::requestTexture(const QString &id, QSize *size, const QSize &requestedSize)
{
    // "<name>/<#rrggbb>"; the colour is percent-encoded on the way in.
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? id : id.left(slash);
    const QColor color(slash < 0 ? QStringLiteral("#0B1B3F") : QUrl::fromPercentEncoding(id.mid(slash + 1).toLatin1()));
    return ownTexture(
        SymbolTable::render(name, color.isValid() ? color : QColor(0x0B, 0x1B, 0x3F), wanted(requestedSize)), size);
}

IconProvider::IconProvider()
    : QQuickImageProvider(QQuickImageProvider::Texture)
{}

QQuickTextureFactory *IconProvider::requestTexture(const QString &id, QSize *size, const QSize &requestedSize)
{
    // Names only: a path in the id never reaches beyond the icons.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.contains(QLatin1String("..")))
        return ownTexture({}, size);
    QSvgRenderer renderer(QStringLiteral(":/zib/icons/") + id + QStringLiteral(".svg"));
    if (!renderer.isValid())
        return ownTexture({}, size);
    const bool asked = requestedSize.width() > 0 || requestedSize.height() > 0;
    return ownTexture(SymbolTable::drawn(renderer, asked ? wanted(requestedSize) : renderer.defaultSize()), size);
}

QUrl Symbols::url(const QString &name, const QColor &color) const
{
    return QUrl(QStringLiteral("image://symbol/") + name + QLatin1Char('/') +
                QString::fromLatin1(QUrl::toPercentEncoding(color.name(QColor::HexRgb))));
}
