#include "ui/SoftLight.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Premultiplied ARGB of a colour at a share of its own alpha; the colour's
// channels are read once, not for every pixel.
class Premultiplied
{
public:
    explicit Premultiplied(const QColor &color)
        : m_r(color.redF()), m_g(color.greenF()), m_b(color.blueF()), m_a(color.alphaF())
    {
    }
    QRgb operator()(qreal share) const
    {
        const qreal a = m_a * share;
        auto channel = [a](qreal c) { return int(std::lround(c * a * 255)); };
        return qRgba(channel(m_r), channel(m_g), channel(m_b), int(std::lround(a * 255)));
    }

private:
    qreal m_r, m_g, m_b, m_a;
};

} // namespace

SoftPicture::SoftPicture(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void SoftPicture::repaint()
{
    m_stale = true;
    update();
}

void SoftPicture::geometryChange(const QRectF &now, const QRectF &before)
{
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size())
        update(); // painted again only if the painted size changes
}

namespace {

// The picture's texture, under the image nodes that show its pieces.
struct PictureNode : QSGNode
{
    std::unique_ptr<QSGTexture> texture;
};

// One axis of a picture cut in three: the near edge, one flat texel stretched
// over the middle, the far edge; or whole when it has no flat middle.
struct Cut
{
    struct Piece
    {
        qreal from, to; // in the texture, pixels
        qreal at, end;  // on screen, item units
    };
    std::vector<Piece> pieces;

    Cut(qreal start, qreal length, int painted, int edge, qreal scale)
    {
        if (edge == 0) {
            pieces.push_back({0, qreal(painted), start, start + length});
            return;
        }
        const qreal border = edge / scale;
        pieces.push_back({0, qreal(edge), start, start + border});
        pieces.push_back({qreal(edge), qreal(edge + 1), start + border, start + length - border});
        pieces.push_back({qreal(edge + 1), qreal(painted), start + length - border, start + length});
    }
};

} // namespace

QSGNode *SoftPicture::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const QRectF rect = area();
    const qreal scale = window()->effectiveDevicePixelRatio();
    const QSize full = (rect.size() * scale).toSize();
    if (full.isEmpty()) {
        delete old;
        return nullptr;
    }
    // One flat texel more than the edge on each side, so filtering the
    // stretched middle never reaches into the edges.
    const int edgePixels = edge() > 0 ? int(std::ceil(edge() * scale)) + 1 : 0;
    const auto stretches = [edgePixels](int n) { return edgePixels > 0 && n > 2 * edgePixels + 1; };
    const QSize pixels(stretches(full.width()) ? 2 * edgePixels + 1 : full.width(),
                       stretches(full.height()) ? 2 * edgePixels + 1 : full.height());

    const Cut across(rect.x(), rect.width(), pixels.width(), stretches(full.width()) ? edgePixels : 0, scale);
    const Cut down(rect.y(), rect.height(), pixels.height(), stretches(full.height()) ? edgePixels : 0, scale);
    const int pieces = int(across.pieces.size() * down.pieces.size());

    // The pieces are changed in place, never taken out and put back: the
    // software renderer gives a node added under a node it has already drawn
    // no place of its own, and draws it at the window's corner. A picture cut
    // into another number of pieces gets a new node, which it places whole.
    auto *node = static_cast<PictureNode *>(old);
    if (node && node->childCount() != pieces) {
        delete node;
        node = nullptr;
    }
    std::unique_ptr<QSGTexture> previous; // goes once no piece shows it
    if (!node || m_stale || pixels != m_painted) {
        const QImage picture = paint(pixels, scale);
        if (picture.isNull()) {
            delete node;
            return nullptr;
        }
        if (!node)
            node = new PictureNode;
        previous = std::move(node->texture);
        node->texture.reset(window()->createTextureFromImage(picture));
        m_painted = pixels;
        m_stale = false;
    }
    if (node->childCount() == 0) {
        for (int i = 0; i < pieces; ++i) {
            QSGImageNode *piece = window()->createImageNode();
            piece->setFiltering(QSGTexture::Linear);
            node->appendChildNode(piece);
        }
    }

    auto *piece = static_cast<QSGImageNode *>(node->firstChild());
    for (const Cut::Piece &y : down.pieces) {
        for (const Cut::Piece &x : across.pieces) {
            piece->setTexture(node->texture.get());
            piece->setSourceRect(QRectF(QPointF(x.from, y.from), QPointF(x.to, y.to)));
            piece->setRect(QRectF(QPointF(x.at, y.at), QPointF(x.end, y.end)));
            piece = static_cast<QSGImageNode *>(piece->nextSibling());
        }
    }
    return node;
}

qreal SoftGlow::fade(qreal fromEdge, qreal reach)
{
    if (reach <= 0)
        return 1;
    const qreal t = std::clamp(fromEdge / reach, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

void SoftGlow::setGlowRadius(qreal radius)
{
    if (change(m_glowRadius, radius))
        Q_EMIT glowRadiusChanged();
}

void SoftGlow::setCornerRadius(qreal radius)
{
    if (change(m_cornerRadius, radius))
        Q_EMIT cornerRadiusChanged();
}

void SoftGlow::setColor(const QColor &color)
{
    if (change(m_color, color))
        Q_EMIT colorChanged();
}

// A corner never rounds more than half the shorter side plus the glow.
qreal SoftGlow::clampedCorner() const
{
    return std::clamp(m_cornerRadius, 0.0, std::min(width(), height()) / 2 + m_glowRadius);
}

qreal SoftGlow::margin() const
{
    return m_glowRadius + clampedCorner();
}

qreal SoftGlow::edge() const
{
    return m_glowRadius + 2 * clampedCorner(); // the fade's reach
}

QRectF SoftGlow::area() const
{
    const qreal m = margin();
    return boundingRect().adjusted(-m, -m, m, m);
}

QImage SoftGlow::paint(QSize size, qreal scale) const
{
    if (m_color.alpha() == 0)
        return {};
    const qreal reach = edge();
    // Separable: the opacity is the product of one fade across and one down.
    auto ramp = [&](int n) {
        std::vector<qreal> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            out[size_t(i)] = fade(std::min(i + 0.5, n - i - 0.5) / scale, reach);
        return out;
    };
    const std::vector<qreal> across = ramp(size.width());
    const std::vector<qreal> down = ramp(size.height());
    const Premultiplied tint(m_color);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const qreal f = across[size_t(x)] * down[size_t(y)];
            line[x] = tint(f * f);
        }
    }
    return image;
}

qreal SoftDisc::share(qreal distance, qreal reach, qreal blur)
{
    const qreal edge = reach - blur;
    const qreal core = std::max(0.0, edge - blur);
    if (distance <= core)
        return 1;
    if (distance <= edge)
        return 1 - 0.5 * (distance - core) / std::max(edge - core, 1e-9);
    if (distance < reach)
        return 0.5 * (reach - distance) / blur;
    return 0;
}

void SoftDisc::setBlur(qreal blur)
{
    if (change(m_blur, blur))
        Q_EMIT blurChanged();
}

void SoftDisc::setTint(const QColor &tint)
{
    if (change(m_tint, tint))
        Q_EMIT tintChanged();
}

QImage SoftDisc::paint(QSize size, qreal scale) const
{
    if (m_tint.alpha() == 0)
        return {};
    const qreal reach = std::min(width(), height()) / 2;
    const QPointF centre(width() / 2, height() / 2);
    const qreal edge = std::min(m_blur, reach);
    const Premultiplied tint(m_tint);
    // Inside the flat core and beyond the reach the answer is known without a root.
    const qreal core = std::max(0.0, reach - 2 * edge);
    const QRgb full = tint(1);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // Symmetric about both axes: the top left quarter is computed, the rest mirrored.
    const int w = size.width();
    const int h = size.height();
    for (int y = 0; y < (h + 1) / 2; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const qreal dy = (y + 0.5) / scale - centre.y();
        for (int x = 0; x < (w + 1) / 2; ++x) {
            const qreal dx = (x + 0.5) / scale - centre.x();
            const qreal squared = dx * dx + dy * dy;
            QRgb pixel = 0;
            if (squared < core * core)
                pixel = full;
            else if (squared < reach * reach)
                pixel = tint(share(std::hypot(dx, dy), reach, edge));
            line[x] = line[w - 1 - x] = pixel;
        }
        std::copy(line, line + w, reinterpret_cast<QRgb *>(image.scanLine(h - 1 - y)));
    }
    return image;
}
