// The live dot's halo: its pulse over time, and frames that move it without
// making the window hand the resting pointer's hover around again.

#include "ui/PulseHalo.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace {

// Counts the hover moves that reach it while the pointer rests over it.
class HoverCounter : public QQuickItem
{
public:
    explicit HoverCounter(QQuickItem *parent) : QQuickItem(parent) { setAcceptHoverEvents(true); }
    int moves = 0;

protected:
    void hoverMoveEvent(QHoverEvent *event) override
    {
        ++moves;
        event->accept();
    }
};

// A white window `side` points square, holding a halo at `where`.
PulseHalo *haloIn(QQuickWindow &window, int side, QRectF where, QColor color)
{
    window.setColor(Qt::white);
    window.resize(side, side);
    auto *halo = new PulseHalo(window.contentItem());
    halo->setPosition(where.topLeft());
    halo->setSize(where.size());
    halo->setColor(color);
    return halo;
}

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

class TestPulseHalo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void look_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("opacity");
        QTest::newRow("start: small and whole") << 0 << 0.4 << 1.0;
        QTest::newRow("a quarter in: eased out") << 400 << 0.6625 << 0.5625;
        QTest::newRow("half way") << 800 << 0.85 << 0.25;
        QTest::newRow("the last frame: nearly full and clear") << 1599 << 0.99999977 << 0.00000039;
        QTest::newRow("the next pulse starts small again") << 1600 << 0.4 << 1.0;
        QTest::newRow("many pulses on") << 16 * 1600 + 800 << 0.85 << 0.25;
    }
    void look()
    {
        QFETCH(int, ms);
        QFETCH(qreal, scale);
        QFETCH(qreal, opacity);
        const PulseHalo::Look look = PulseHalo::at(ms);
        QVERIFY2(std::abs(look.scale - scale) < 1e-6, qPrintable(QString::number(look.scale)));
        QVERIFY2(std::abs(look.opacity - opacity) < 1e-6, qPrintable(QString::number(look.opacity)));
    }

    // Qt hands the hover around again after every frame in which an item
    // changed; the halo's frames change none, so a pointer resting over a
    // window whose only motion is the halo costs nothing per frame. The
    // second row is the yardstick: an item moving each frame, as an animated
    // property would, does bring a hover each frame.
    void framesLeaveTheHoverAlone_data()
    {
        QTest::addColumn<bool>("anItemMoves");
        QTest::newRow("only the halo") << false;
        QTest::newRow("an item moves too") << true;
    }
    void framesLeaveTheHoverAlone()
    {
        QFETCH(bool, anItemMoves);
        QQuickWindow window;
        auto *under = new HoverCounter(window.contentItem());
        under->setSize(QSizeF(120, 120));
        auto *mover = new QQuickItem(window.contentItem());
        PulseHalo *halo = haloIn(window, 120, QRectF(20, 20, 16, 16), QColor(0, 0, 255));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseMove(&window, QPoint(90, 90));
        QTRY_VERIFY(under->isUnderMouse());
        under->moves = 0;

        const QPoint centre(28, 28);
        const QPoint ring(33, 28); // 5 px out: outside the small halo, inside the large one
        std::vector<QImage> frames{window.grabWindow()};
        QSignalSpy drawn(&window, &QQuickWindow::frameSwapped);
        for (int ms : {800, 1200}) {
            halo->advance(ms); // asks for the frame
            if (anItemMoves)
                mover->setX(ms);
            QVERIFY(drawn.wait(20000));
            frames.push_back(window.grabWindow());
        }
        QCOMPARE(under->moves > 0, anItemMoves);

        // The frames show the pulse: whole and small, then larger and fainter.
        const QRgb white = qRgb(255, 255, 255);
        QCOMPARE(frames[0].pixel(ring), white);
        QVERIFY(distance(frames[0].pixel(centre), qRgb(0, 0, 255)) < 8);
        QVERIFY(frames[1].pixel(ring) != white);
        QVERIFY(distance(frames[1].pixel(centre), white) > distance(frames[2].pixel(centre), white));
        QVERIFY(frames[2].pixel(centre) != white);
    }

    // A frame is left out only when it would change no pixel by more than a
    // step: over a whole pulse at sixty frames a second, what shows instead
    // (the last frame drawn) is what that frame would have shown, to a step.
    void leftOutFramesShowNothing_data()
    {
        QTest::addColumn<qreal>("pixelRatio");
        QTest::newRow("one pixel a point") << 1.0;
        QTest::newRow("two pixels a point") << 2.0;
    }
    void leftOutFramesShowNothing()
    {
        QFETCH(qreal, pixelRatio);
        // The window draws at one pixel a point here, so a halo twice as
        // large stands in for two.
        const qreal radius = 8 * pixelRatio;
        QQuickWindow window;
        PulseHalo *halo = haloIn(window, 40, QRectF(QPointF(20, 20) - QPointF(radius, radius), QSizeF(2, 2) * radius),
                                 QColor(0x21, 0x66, 0xF2, 89));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Every frame as it would be drawn.
        std::vector<QImage> exact;
        for (int ms = 0; ms <= PulseHalo::period; ms += 16) {
            halo->show(ms);
            exact.push_back(window.grabWindow());
        }
        int drawnAt = 0; // index into exact
        int left = 0;
        for (int i = 1; i < int(exact.size()); ++i) {
            const auto look = [](int index) { return PulseHalo::at(index * 16); };
            if (PulseHalo::shows(look(drawnAt), look(i), radius, 89 / 255.0)) {
                drawnAt = i;
                continue;
            }
            ++left;
            int most = 0;
            for (int y = 0; y < exact[i].height(); ++y)
                for (int x = 0; x < exact[i].width(); ++x)
                    most = std::max(most, distance(exact[i].pixel(x, y), exact[drawnAt].pixel(x, y)));
            QVERIFY2(most <= 1, qPrintable(QStringLiteral("%1 ms: %2 steps off").arg(i * 16).arg(most)));
        }
        QVERIFY2(left > 5, "late in a pulse frames are left out");
    }

    // Running, it moves on by itself with Qt's animations; stopped, it goes
    // back to the start of a pulse.
    void runsWithTheAnimations()
    {
        QQuickWindow window;
        auto *halo = new PulseHalo(window.contentItem());
        halo->setSize(QSizeF(16, 16));
        halo->setColor(QColor(0, 0, 255, 89));
        QSignalSpy running(halo, &PulseHalo::runningChanged);
        halo->setRunning(true);
        QCOMPARE(running.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(halo->phase() > 0, 20000);
        halo->setRunning(false);
        QCOMPARE(halo->phase(), 0);
        QCOMPARE(running.size(), 2);
    }
};

QTEST_MAIN(TestPulseHalo)
#include "test_pulse_halo.moc"
