#pragma once

// A chat bubble's outline, filled: 18 pt corners but the sender's bottom one,
// which is 5 pt. Radii are never reduced to fit a small bubble.
//
// Drawn as one antialiased mesh rather than a path in a multisampled layer:
// a layer per bubble costs a render pass each, and a long draft has hundreds
// of bubbles. The mesh never covers a pixel twice, so a translucent bubble
// (a card fading in) shows no seams.

#include <QColor>
#include <QPolygonF>
#include <QQuickItem>

class BubbleShape : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool mine READ mine WRITE setMine NOTIFY mineChanged)
    Q_PROPERTY(QColor fill READ fill WRITE setFill NOTIFY fillChanged)
public:
    explicit BubbleShape(QQuickItem *parent = nullptr);

    bool mine() const { return m_mine; }
    void setMine(bool mine);
    QColor fill() const { return m_fill; }
    void setFill(const QColor &fill);

    // The outline of a bubble of `size`, clockwise on screen, each corner a
    // quarter circle drawn as chords no more than `tolerance` inside it. Where
    // two corners overlap (a bubble smaller than its radii) the outline is
    // the hull of both, so it stays convex.
    static QPolygonF outline(QSizeF size, bool mine, qreal tolerance);

Q_SIGNALS:
    void mineChanged();
    void fillChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &now, const QRectF &before) override;

private:
    bool m_mine = false;
    QColor m_fill = Qt::transparent;
};
