#pragma once

// Soft light drawn as a picture made on the CPU: a glow around a rounded
// rectangle and a blurred disc. Each is drawn as image nodes, the material
// every image already uses, so a screen that shows them compiles no shader of
// its own for them, and every renderer (the software one included) draws them.
// A picture whose middle is flat is painted only as far as its edges reach and
// stretched between them, so a tall card costs what a small one does.

#include <QColor>
#include <QImage>
#include <QQuickItem>

class SoftPicture : public QQuickItem
{
    Q_OBJECT
public:
    explicit SoftPicture(QQuickItem *parent = nullptr);

protected:
    // The picture for a paint rectangle of `size` pixels; `scale` is pixels per item unit.
    virtual QImage paint(QSize size, qreal scale) const = 0;
    // Where the picture lies, in the item's coordinates.
    virtual QRectF area() const { return boundingRect(); }
    // How far in from each side the picture changes, in item units; beyond
    // that its middle is flat. Zero: it changes everywhere.
    virtual qreal edge() const { return 0; }
    void repaint();
    // Sets `member` and repaints; false when the value was already there.
    template <typename T>
    bool change(T &member, const T &value)
    {
        if (member == value)
            return false;
        member = value;
        repaint();
        return true;
    }

    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &now, const QRectF &before) override;

private:
    bool m_stale = true;
    QSize m_painted; // the picture's size in pixels, once painted
};

// The glow of a rounded rectangle the item's size, as the classic rectangular
// glow effect draws it with no spread: it reaches `glowRadius` plus
// `cornerRadius` beyond each edge and fades as the square of a smoothstep
// along each axis.
class SoftGlow : public SoftPicture
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal glowRadius READ glowRadius WRITE setGlowRadius NOTIFY glowRadiusChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    using SoftPicture::SoftPicture;

    qreal glowRadius() const { return m_glowRadius; }
    void setGlowRadius(qreal radius);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // The opacity at a distance from the picture's edge along one axis, for a fade `reach` long.
    static qreal fade(qreal fromEdge, qreal reach);

Q_SIGNALS:
    void glowRadiusChanged();
    void cornerRadiusChanged();
    void colorChanged();

protected:
    QImage paint(QSize size, qreal scale) const override;
    QRectF area() const override;
    qreal edge() const override;

private:
    qreal margin() const;
    qreal clampedCorner() const;

    qreal m_glowRadius = 0;
    qreal m_cornerRadius = 0;
    QColor m_color = Qt::white;
};

// A disc of `tint` as wide as the item less twice `blur`, blurred by a radial
// ramp: full tint up to `blur` inside its edge, half at the edge, clear at
// the item's edge.
class SoftDisc : public SoftPicture
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY blurChanged)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged)
public:
    using SoftPicture::SoftPicture;

    qreal blur() const { return m_blur; }
    void setBlur(qreal blur);
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);

    // The tint's share at `distance` from the centre of a disc `reach` in radius.
    static qreal share(qreal distance, qreal reach, qreal blur);

Q_SIGNALS:
    void blurChanged();
    void tintChanged();

protected:
    QImage paint(QSize size, qreal scale) const override;

private:
    qreal m_blur = 0;
    QColor m_tint = Qt::transparent;
};
