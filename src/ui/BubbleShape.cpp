#include "ui/BubbleShape.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal wideRadius = 18;
constexpr qreal tightRadius = 5;

qreal cross(QPointF o, QPointF a, QPointF b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

// The convex hull, clockwise on screen (y grows downward), without repeated
// or collinear points.
QPolygonF hull(QList<QPointF> points)
{
    std::sort(points.begin(), points.end(),
              [](QPointF a, QPointF b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); });
    QPolygonF out;
    out.reserve(points.size() + 1);
    for (const QPointF &p : std::as_const(points)) { // the top half, left to right
        while (out.size() >= 2 && cross(out[out.size() - 2], out.last(), p) <= 0)
            out.removeLast();
        out.append(p);
    }
    const qsizetype top = out.size() + 1;
    for (auto p = points.crbegin() + 1; p != points.crend(); ++p) { // the bottom half, back
        while (out.size() >= top && cross(out[out.size() - 2], out.last(), *p) <= 0)
            out.removeLast();
        out.append(*p);
    }
    out.removeLast(); // the first point again
    return out;
}

QPointF outwardNormal(QPointF from, QPointF to)
{
    const QPointF d = to - from;
    const qreal length = std::hypot(d.x(), d.y());
    return length > 0 ? QPointF(d.y(), -d.x()) / length : QPointF();
}

// A fill over the inside and a fringe one device pixel wide across the edge,
// fading from the fill to nothing: antialiasing without multisampling. The
// triangles never overlap, so the shape blends once wherever it is seen
// through.
void buildMesh(QSGGeometry *geometry, const QPolygonF &shape, const QColor &fill, qreal halfFringe)
{
    const int n = int(shape.size());
    geometry->allocate(1 + 2 * n, 9 * n);
    QSGGeometry::ColoredPoint2D *v = geometry->vertexDataAsColoredPoint2D();
    quint16 *index = geometry->indexDataAsUShort();

    const QColor premultiplied = QColor::fromRgbF(fill.redF() * fill.alphaF(), fill.greenF() * fill.alphaF(),
                                                  fill.blueF() * fill.alphaF(), fill.alphaF());
    const auto r = uchar(premultiplied.red()), g = uchar(premultiplied.green()), b = uchar(premultiplied.blue()),
               a = uchar(premultiplied.alpha());
    QPointF centre;
    for (const QPointF &p : shape)
        centre += p;
    centre /= n;
    v[0].set(float(centre.x()), float(centre.y()), r, g, b, a);

    for (int i = 0; i < n; ++i) {
        const QPointF p = shape[i];
        const QPointF before = outwardNormal(shape[(i + n - 1) % n], p);
        const QPointF after = outwardNormal(p, shape[(i + 1) % n]);
        QPointF normal = before + after;
        const qreal length = std::hypot(normal.x(), normal.y());
        normal = length > 0 ? normal / length : after;
        // Keeps the fringe's width at a bend; the outline has no sharp ones.
        const qreal stretch = 1 / std::max(0.5, QPointF::dotProduct(normal, after));
        const QPointF offset = normal * (halfFringe * stretch);
        const QPointF inner = p - offset, outer = p + offset;
        v[1 + 2 * i].set(float(inner.x()), float(inner.y()), r, g, b, a);
        v[2 + 2 * i].set(float(outer.x()), float(outer.y()), 0, 0, 0, 0);

        const auto in = quint16(1 + 2 * i), out = quint16(2 + 2 * i);
        const auto nextIn = quint16(1 + 2 * ((i + 1) % n)), nextOut = quint16(nextIn + 1);
        const quint16 triangles[9] = {0, in, nextIn, in, out, nextIn, nextIn, out, nextOut};
        std::copy(std::begin(triangles), std::end(triangles), index + 9 * i);
    }
}

// The software renderer draws no meshes: there the outline is painted.
class PaintedOutline : public QSGRenderNode
{
public:
    explicit PaintedOutline(QQuickWindow *window)
        : m_window(window)
    {}

    void set(const QPolygonF &shape, const QColor &fill)
    {
        m_shape = shape;
        m_fill = fill;
        markDirty(QSGNode::DirtyMaterial);
    }

    void render(const RenderState *state) override
    {
        auto *painter = static_cast<QPainter *>(
            m_window->rendererInterface()->getResource(m_window, QSGRendererInterface::PainterResource));
        if (!painter)
            return;
        const QRegion *clip = state->clipRegion();
        if (clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_fill);
        painter->drawConvexPolygon(m_shape);
    }
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return m_shape.boundingRect(); }

private:
    QQuickWindow *m_window;
    QPolygonF m_shape;
    QColor m_fill;
};

} // namespace

BubbleShape::BubbleShape(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void BubbleShape::setMine(bool mine)
{
    if (mine == m_mine)
        return;
    m_mine = mine;
    update();
    Q_EMIT mineChanged();
}

void BubbleShape::setFill(const QColor &fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
    Q_EMIT fillChanged();
}

QPolygonF BubbleShape::outline(QSizeF size, bool mine, qreal tolerance)
{
    const qreal w = size.width(), h = size.height();
    const qreal bottomRight = mine ? tightRadius : wideRadius;
    const qreal bottomLeft = mine ? wideRadius : tightRadius;
    struct Corner
    {
        QPointF centre;
        qreal radius;
        qreal from; // radians, clockwise on screen from straight right
    };
    const Corner corners[4] = {
        {{w - wideRadius, wideRadius}, wideRadius, -M_PI / 2},
        {{w - bottomRight, h - bottomRight}, bottomRight, 0},
        {{bottomLeft, h - bottomLeft}, bottomLeft, M_PI / 2},
        {{wideRadius, wideRadius}, wideRadius, M_PI},
    };
    QList<QPointF> points;
    for (const Corner &c : corners) {
        const qreal step = 2 * std::acos(std::max(0.0, 1 - tolerance / c.radius));
        const int segments = std::max(2, int(std::ceil(M_PI / 2 / std::max(step, 1e-3))));
        for (int i = 0; i <= segments; ++i) {
            const qreal angle = c.from + M_PI / 2 * i / segments;
            points.append(c.centre + c.radius * QPointF(std::cos(angle), std::sin(angle)));
        }
    }
    return hull(points);
}

void BubbleShape::geometryChange(const QRectF &now, const QRectF &before)
{
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size())
        update();
}

QSGNode *BubbleShape::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (width() <= 0 || height() <= 0 || m_fill.alpha() == 0) {
        delete old;
        return nullptr;
    }
    const qreal pixel = 1 / window()->effectiveDevicePixelRatio();
    const QPolygonF shape = outline(size(), m_mine, pixel / 10);

    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto *node = static_cast<PaintedOutline *>(old);
        if (!node)
            node = new PaintedOutline(window());
        node->set(shape, m_fill);
        return node;
    }

    auto *node = static_cast<QSGGeometryNode *>(old);
    if (!node) {
        node = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0, 0,
                                         QSGGeometry::UnsignedShortType);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    buildMesh(node->geometry(), shape, m_fill, pixel / 2);
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}
