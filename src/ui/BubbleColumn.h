#pragma once

// A column of chat bubbles, one for each line, that makes only the bubbles
// in view. A long draft has hundreds of lines and the card showing it sits in
// a scrolling page: making a bubble for every line took most of a second.
// The column measures the lines it has not made with the text layout of the
// bubble (so its height and the page's scroll range are right), and makes a
// bubble when its line comes near the view.
//
// The delegate is a `Bubble`: it has `text`, and it tells its text font and
// the room around the text (`font`, `insetX`, `insetY`).

#include <QFont>
#include <QFuture>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QStringList>

#include <vector>

class BubbleColumn : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList lines READ lines WRITE setLines NOTIFY linesChanged)
    Q_PROPERTY(QQmlComponent *delegate READ delegate WRITE setDelegate NOTIFY delegateChanged)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
public:
    explicit BubbleColumn(QQuickItem *parent = nullptr);
    ~BubbleColumn() override;

    QStringList lines() const { return m_lines; }
    void setLines(const QStringList &lines);
    QQmlComponent *delegate() const { return m_delegate; }
    void setDelegate(QQmlComponent *delegate);
    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);

    // The bubble of a line while it is made (near the view), else null.
    Q_INVOKABLE QQuickItem *bubbleAt(int line) const;
    // The height a line's bubble takes at the column's width, measured
    // without making it.
    Q_INVOKABLE qreal measure(int line);

Q_SIGNALS:
    void linesChanged();
    void delegateChanged();
    void spacingChanged();

protected:
    void componentComplete() override;
    void updatePolish() override;
    void geometryChange(const QRectF &now, const QRectF &before) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    // The delegate's text font and the room around its text.
    struct Metrics
    {
        QFont font;
        qreal insetX = 0;
        qreal insetY = 0;
        qreal row = 0; // a bubble of one row
        qreal height(const QString &line, qreal rowWidth) const;
    };

    using Measured = QList<std::pair<int, qreal>>; // line, height

    static void drop(QQuickItem *&bubble);
    void clear();
    void forget();
    qreal knownHeight(int line);
    void watchView();
    bool readMetrics();
    void measureLater();
    QQuickItem *make(int line);

    QStringList m_lines;
    QPointer<QQmlComponent> m_delegate;
    qreal m_spacing = 0;

    std::vector<QQuickItem *> m_bubbles; // by line; null while not made
    std::vector<qreal> m_heights;        // by line at the width; negative until measured
    int m_run = 0;                       // counts the changes of lines and width
    bool m_measuring = false;
    QFuture<Measured> m_measure; // stopped when the lines or the width change
    bool m_haveMetrics = false;
    Metrics m_metrics;

    QPointer<QQuickItem> m_view;
    std::vector<QMetaObject::Connection> m_watching;
};
