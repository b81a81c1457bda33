#include "ui/Symbols.h"

#include "ui/SymbolNames.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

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
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QIcon icon(const QString &name, const QColor &color)
{
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(render(name, color, QSize(side, side))));
    return icon;
}

} // namespace SymbolTable

SymbolProvider::SymbolProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{}

QImage SymbolProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // "<name>/<#rrggbb>"; the colour is percent-encoded on the way in.
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? id : id.left(slash);
    const QColor color(slash < 0 ? QStringLiteral("#0B1B3F") : QUrl::fromPercentEncoding(id.mid(slash + 1).toLatin1()));
    QSize want = requestedSize;
    if (want.width() <= 0 && want.height() <= 0)
        want = QSize(64, 64);
    else if (want.width() <= 0)
        want.setWidth(want.height());
    else if (want.height() <= 0)
        want.setHeight(want.width());
    QImage image = SymbolTable::render(name, color.isValid() ? color : QColor(0x0B, 0x1B, 0x3F), want);
    if (size)
        *size = image.size();
    return image;
}

QUrl Symbols::url(const QString &name, const QColor &color) const
{
    return QUrl(QStringLiteral("image://symbol/") + name + QLatin1Char('/') +
                QString::fromLatin1(QUrl::toPercentEncoding(color.name(QColor::HexRgb))));
}
