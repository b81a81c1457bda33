#include "ui/PulseHalo.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGOpacityNode>
#include <QSGTexture>
#include <QSGTransformNode>

#include <algorithm>
#include <cmath>

// Ticks with Qt's animations, on the display's beat where the render loop
// drives them, and stops with the halo.
class PulseHalo::Beat : public QAbstractAnimation
{
public:
    explicit Beat(PulseHalo &halo) : m_halo(halo) { setLoopCount(-1); }
    int duration() const override { return period; }

protected:
    void updateCurrentTime(int ms) override { m_halo.advance(ms); }

private:
    PulseHalo &m_halo;
};

namespace {

// Sizes the disc about the item's centre and fades it, from the phase it
// reads just before each frame is drawn. Only the disc's rectangle and the
// fade change, never a transform. The fade sits below this node, as a node
// faded out entirely is not preprocessed, and this node is a transform (one
// that moves nothing) because the software renderer places a changed fade
// from the transform, clip or fade right above it.
class HaloNode : public QSGTransformNode
{
public:
    HaloNode(std::shared_ptr<const std::atomic<int>> phase, QSGImageNode *disc)
        : m_phase(std::move(phase)), m_disc(disc)
    {
        setFlag(UsePreprocess);
        appendChildNode(m_fade);
        m_fade->appendChildNode(disc);
    }

    QSGImageNode *disc() const { return m_disc; }
    // The disc's picture, kept here rather than by the disc, which in some
    // of Qt's renderers does not free the picture it is given in place of
    // its own.
    std::unique_ptr<QSGTexture> texture;
    QRectF area;          // the whole halo, in the item's coordinates
    qreal pixelRatio = 0; // of the disc's picture
    QColor color;         // of the disc's picture

    void preprocess() override
    {
        const PulseHalo::Look look = PulseHalo::at(m_phase->load(std::memory_order_relaxed));
        const QSizeF size = area.size() * look.scale;
        const QRectF rect(area.center() - QPointF(size.width(), size.height()) / 2, size);
        if (m_disc->rect() != rect)
            m_disc->setRect(rect);
        if (m_fade->opacity() != look.opacity)
            m_fade->setOpacity(look.opacity);
    }

private:
    std::shared_ptr<const std::atomic<int>> m_phase;
    QSGOpacityNode *m_fade = new QSGOpacityNode;
    QSGImageNode *m_disc;
};

} // namespace

PulseHalo::Look PulseHalo::at(int ms)
{
    const qreal t = qreal(((ms % period) + period) % period) / period;
    const qreal eased = 1 - (1 - t) * (1 - t);
    return {0.4 + 0.6 * eased, 1 - eased};
}

bool PulseHalo::shows(Look drawn, Look next, qreal radius, qreal alpha)
{
    // A pixel of the halo is alpha x opacity x coverage, in steps of 1/255.
    // The fade moves it by the change of opacity; the growth moves the edge
    // by radius x change of scale, and coverage by at most that much (a
    // pixel is covered by at most one pixel of edge), or by that much over
    // the scale where the disc is drawn smaller than its picture.
    const qreal fade = std::abs(next.opacity - drawn.opacity);
    const qreal growth = radius * std::abs(next.scale - drawn.scale) / std::min(next.scale, drawn.scale);
    return 255 * alpha * (fade + std::max(next.opacity, drawn.opacity) * growth) >= 0.5;
}

PulseHalo::PulseHalo(QQuickItem *parent)
    : QQuickItem(parent), m_phase(std::make_shared<std::atomic<int>>(0)), m_beat(std::make_unique<Beat>(*this))
{
    setFlag(ItemHasContents);
}

PulseHalo::~PulseHalo() = default;

void PulseHalo::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void PulseHalo::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    if (running) {
        m_beat->start();
    } else {
        m_beat->stop();
        show(0);
    }
    Q_EMIT runningChanged();
}

void PulseHalo::advance(int ms)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const qreal radius = std::max(width(), height()) / 2 * ratio;
    if (shows(at(phase()), at(ms), radius, m_color.alphaF()))
        show(ms);
}

void PulseHalo::show(int ms)
{
    m_phase->store(ms, std::memory_order_relaxed);
    if (QQuickWindow *w = window())
        w->update();
}

void PulseHalo::geometryChange(const QRectF &now, const QRectF &before)
{
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size())
        update();
}

QSGNode *PulseHalo::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<HaloNode *>(old);
    const QRectF area = boundingRect();
    if (area.isEmpty() || !window()) {
        delete node;
        return nullptr;
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const QSize pixels = (area.size() * ratio).toSize().expandedTo(QSize(1, 1));
    if (!node) {
        QSGImageNode *disc = window()->createImageNode();
        disc->setFiltering(QSGTexture::Linear);
        node = new HaloNode(m_phase, disc);
    }
    QSGImageNode *disc = node->disc();
    std::unique_ptr<QSGTexture> previous; // goes once the disc shows the new one
    if (!node->texture || node->texture->textureSize() != pixels || node->pixelRatio != ratio
        || node->color != m_color) {
        QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(QPointF(0, 0), area.size()));
        painter.end();
        previous = std::move(node->texture);
        node->texture.reset(window()->createTextureFromImage(picture, QQuickWindow::TextureHasAlphaChannel));
        disc->setTexture(node->texture.get());
        node->pixelRatio = ratio;
        node->color = m_color;
    }
    node->area = area;
    disc->setSourceRect(QRectF(QPointF(0, 0), node->texture->textureSize()));
    node->preprocess();
    return node;
}
