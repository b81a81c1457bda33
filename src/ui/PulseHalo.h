#pragma once

// A disc that grows and fades, over and over, while `running`: the halo of a
// live status dot. Each frame changes only the halo's own scene-graph nodes,
// never a property of an item. Qt Quick re-delivers the pointer's hover to
// the whole window after every frame in which an item changed, and the
// halo's item would be one on every frame; drawn this way, a window whose
// only motion is the halo costs at rest what the halo's pixels cost.

#include <QAbstractAnimation>
#include <QColor>
#include <QQuickItem>

#include <atomic>
#include <memory>

class PulseHalo : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
public:
    // One pulse, in milliseconds.
    static constexpr int period = 1600;

    struct Look
    {
        qreal scale;   // of the item's size, about its centre
        qreal opacity; // of `color`
    };
    // The halo `ms` into a pulse: from 0.4 of its size and full colour to its
    // whole size and clear, both easing out quadratically.
    static Look at(int ms);
    // True when going from `drawn` to `next` may change a pixel of the halo
    // by half a step of 255 or more: a halo `radius` pixels wide, its colour
    // at `alpha`. A frame that would change less is not drawn (late in a
    // pulse, when the halo has all but faded, most would not).
    static bool shows(Look drawn, Look next, qreal radius, qreal alpha);

    explicit PulseHalo(QQuickItem *parent = nullptr);
    ~PulseHalo() override;

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool running() const { return m_running; }
    void setRunning(bool running);

    // The time into the pulse the next frame shows.
    int phase() const { return m_phase->load(std::memory_order_relaxed); }
    // Moves the pulse to `ms` and asks the window for a frame, if that shows
    // anything; the animation does this on each of its ticks.
    void advance(int ms);
    // Shows the pulse at `ms` in the next frame, whatever that changes.
    void show(int ms);

Q_SIGNALS:
    void colorChanged();
    void runningChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &now, const QRectF &before) override;

private:
    class Beat;

    QColor m_color = Qt::transparent;
    bool m_running = false;
    // Shared with the nodes, which the render thread reads it into.
    std::shared_ptr<std::atomic<int>> m_phase;
    std::unique_ptr<Beat> m_beat;
};
