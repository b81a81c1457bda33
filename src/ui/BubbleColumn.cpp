#include "ui/BubbleColumn.h"

#include "ui/Ui.h"

#include <QFutureWatcher>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>
#include <QtQml/qqmlinfo.h>
#include <QTextLayout>
#include <QTextOption>

#include <limits>
#include <memory>

namespace {

// Bubbles are made this far beyond the view, so a scroll shows made ones.
constexpr qreal ahead = 240;

} // namespace

BubbleColumn::BubbleColumn(QQuickItem *parent)
    : QQuickItem(parent)
{
    // viewportItem() is then the nearest scrolling view, not the window.
    setFlag(ItemObservesViewport);
}

BubbleColumn::~BubbleColumn()
{
    m_measure.cancel();
    clear();
}

void BubbleColumn::setLines(const QStringList &lines)
{
    if (lines == m_lines)
        return;
    clear();
    m_lines = lines;
    m_bubbles.assign(size_t(m_lines.size()), nullptr);
    forget();
    polish();
    Q_EMIT linesChanged();
}

void BubbleColumn::setDelegate(QQmlComponent *delegate)
{
    if (delegate == m_delegate)
        return;
    clear();
    m_delegate = delegate;
    m_haveMetrics = false;
    forget();
    polish();
    Q_EMIT delegateChanged();
}

void BubbleColumn::setSpacing(qreal spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    polish();
    Q_EMIT spacingChanged();
}

QQuickItem *BubbleColumn::bubbleAt(int line) const
{
    return line >= 0 && size_t(line) < m_bubbles.size() ? m_bubbles[size_t(line)] : nullptr;
}

void BubbleColumn::drop(QQuickItem *&bubble)
{
    if (!bubble)
        return;
    bubble->setVisible(false);
    bubble->setParentItem(nullptr);
    bubble->deleteLater();
    bubble = nullptr;
}

void BubbleColumn::clear()
{
    for (QQuickItem *&bubble : m_bubbles)
        drop(bubble);
}

// The heights measured are for other lines or another width.
void BubbleColumn::forget()
{
    m_heights.assign(size_t(m_lines.size()), -1);
    ++m_run;
    m_measuring = false;
    m_measure.cancel();
}

void BubbleColumn::componentComplete()
{
    QQuickItem::componentComplete();
    polish();
}

void BubbleColumn::geometryChange(const QRectF &now, const QRectF &before)
{
    QQuickItem::geometryChange(now, before);
    if (now.width() != before.width()) {
        forget();
        for (QQuickItem *bubble : m_bubbles) {
            if (bubble)
                bubble->setWidth(now.width());
        }
    }
    polish();
}

void BubbleColumn::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange || change == ItemParentHasChanged)
        watchView();
    if (change == ItemSceneChange || change == ItemParentHasChanged || change == ItemVisibleHasChanged)
        polish();
}

// What moves the column within its view: the view's content scrolling, the
// view's size, and every item between the two moving.
void BubbleColumn::watchView()
{
    for (const QMetaObject::Connection &c : m_watching)
        disconnect(c);
    m_watching.clear();
    m_view = window() ? viewportItem() : nullptr;
    if (!m_view)
        return;
    for (QQuickItem *item = parentItem(); item && item != m_view; item = item->parentItem()) {
        m_watching.push_back(connect(item, &QQuickItem::xChanged, this, &QQuickItem::polish));
        m_watching.push_back(connect(item, &QQuickItem::yChanged, this, &QQuickItem::polish));
    }
    m_watching.push_back(connect(m_view, &QQuickItem::widthChanged, this, &QQuickItem::polish));
    m_watching.push_back(connect(m_view, &QQuickItem::heightChanged, this, &QQuickItem::polish));
}

// The bubble's own font and room around its text, from a bubble made for it.
bool BubbleColumn::readMetrics()
{
    if (m_haveMetrics)
        return true;
    if (!m_delegate || m_delegate->isLoading())
        return false;
    std::unique_ptr<QObject> probe(m_delegate->create());
    if (!probe) {
        qmlWarning(this) << m_delegate->errorString();
        return false;
    }
    m_metrics.font = probe->property("font").value<QFont>();
    m_metrics.insetX = probe->property("insetX").toReal();
    m_metrics.insetY = probe->property("insetY").toReal();
    m_metrics.row = m_metrics.height(QStringLiteral(" "), 1e6);
    m_haveMetrics = true;
    return true;
}

// A line's bubble laid out as its text lays out: wrapped at word boundaries
// (anywhere when it has none), each line feed a line break.
qreal BubbleColumn::Metrics::height(const QString &line, qreal rowWidth) const
{
    QString text = line;
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(Views::unbreakable(line) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    const qreal textWidth = std::max<qreal>(0, rowWidth - insetX);
    qreal textHeight = 0;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(textWidth);
        textHeight += row.height();
    }
    layout.endLayout();
    return textHeight + insetY;
}

qreal BubbleColumn::measure(int line)
{
    if (line < 0 || line >= m_lines.size() || !readMetrics())
        return 0;
    return m_metrics.height(m_lines[line], width());
}

qreal BubbleColumn::knownHeight(int line)
{
    qreal &height = m_heights[size_t(line)];
    if (height < 0)
        height = measure(line);
    return height;
}

// Lines below the view are counted one row high until measured: the view
// is drawn first, and the exact heights come from the thread pool.
void BubbleColumn::measureLater()
{
    if (m_measuring)
        return;
    m_measuring = true;
    QList<std::pair<int, QString>> unknown;
    for (int line = 0; line < m_lines.size(); ++line) {
        if (m_heights[size_t(line)] < 0 && !m_bubbles[size_t(line)])
            unknown.append({line, m_lines[line]});
    }
    const int run = m_run;
    auto *watcher = new QFutureWatcher<Measured>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run] {
        watcher->deleteLater();
        if (run != m_run || watcher->isCanceled())
            return; // the lines or the width changed meanwhile
        m_measuring = false;
        for (const auto &[line, height] : watcher->result()) {
            if (m_heights[size_t(line)] < 0)
                m_heights[size_t(line)] = height;
        }
        polish();
    });
    m_measure = QtConcurrent::run(
        [unknown, metrics = m_metrics, rowWidth = width()](QPromise<Measured> &promise) {
            Measured heights;
            heights.reserve(unknown.size());
            for (const auto &[line, text] : unknown) {
                if (promise.isCanceled())
                    return;
                heights.append({line, metrics.height(text, rowWidth)});
            }
            promise.addResult(heights);
        });
    watcher->setFuture(m_measure);
}

QQuickItem *BubbleColumn::make(int line)
{
    QObject *object = m_delegate->createWithInitialProperties({{QStringLiteral("text"), m_lines[line]}});
    auto *bubble = qobject_cast<QQuickItem *>(object);
    if (!bubble) {
        qmlWarning(this) << (object ? QStringLiteral("the delegate is not an item") : m_delegate->errorString());
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(bubble, QQmlEngine::CppOwnership);
    bubble->setParent(this);
    bubble->setParentItem(this);
    bubble->setWidth(width());
    connect(bubble, &QQuickItem::heightChanged, this, &QQuickItem::polish);
    return bubble;
}

void BubbleColumn::updatePolish()
{
    if (m_view != (window() ? viewportItem() : nullptr))
        watchView();
    if (!m_delegate || m_lines.isEmpty() || width() <= 0 || !readMetrics()) {
        clear();
        setImplicitHeight(0);
        return;
    }
    // The part of the column in view, widened by `ahead` either way; out of
    // sight, every line counts as below it.
    qreal top = std::numeric_limits<qreal>::lowest(), bottom = top;
    if (m_view && isVisible()) {
        const QRectF seen = mapRectFromItem(m_view, QRectF(QPointF(), m_view->size()));
        top = seen.top() - ahead;
        bottom = seen.bottom() + ahead;
    }
    qreal y = 0;
    for (int line = 0; line < m_lines.size(); ++line) {
        if (line > 0)
            y += m_spacing;
        QQuickItem *&bubble = m_bubbles[size_t(line)];
        const qreal measured = m_heights[size_t(line)];
        // A line that starts in the band is made, not measured: its bubble
        // lays its text out anyway. One above it is measured now, as it
        // places the ones in view.
        const bool starts = y >= top && y <= bottom;
        const qreal known = bubble ? bubble->height() : y < top ? knownHeight(line) : measured;
        const bool near = starts || (y < top && y + known >= top);
        // Made ones go only well out of the band, so a small scroll back and
        // forth does not make them again.
        const bool keep = near || (bubble && y + known >= top - ahead && y <= bottom + ahead);
        if (near && !bubble)
            bubble = make(line);
        else if (!keep)
            drop(bubble);
        if (bubble) {
            bubble->setY(y);
            m_heights[size_t(line)] = bubble->height();
            y += bubble->height();
        } else if (measured >= 0 || y < top) {
            y += known;
        } else {
            measureLater();
            y += m_metrics.row;
        }
    }
    setImplicitHeight(y);
}
