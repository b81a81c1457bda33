// A draft card holding the longest draft a card takes (20,000 UTF-16 units),
// in a scrolling view of a window's size as the page shows it, in the shapes
// such a draft can take: one paragraph of words, many short lines (one bubble
// each), and one word that wraps anywhere. Each iteration makes a new card,
// as the page does when a draft arrives, and lays it out; `firstFrame` also
// draws the window's first picture of it.
//   bench_draft_card [benchmark options]
// Drawn offscreen by the software renderer; with QT_QPA_PLATFORM=xcb on a
// display, through OpenGL as on a desktop.

#include "bringback/RevealCards.h"
#include "ui/Ui.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThreadPool>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(ZibPlugin)

namespace {

QQmlEngine *g_engine = nullptr;
QQuickWindow *g_window = nullptr;

// Words of every length, wrapped by the card as it wraps a text.
QString paragraph(qsizetype length)
{
    static const QStringList words{QStringLiteral("Hi"), QStringLiteral("there,"), QStringLiteral("are"),
                                   QStringLiteral("you"), QStringLiteral("still"), QStringLiteral("looking"),
                                   QStringLiteral("at"), QStringLiteral("the"), QStringLiteral("house"),
                                   QStringLiteral("on"), QStringLiteral("Elm?")};
    QString out;
    for (qsizetype i = 0; out.size() < length; ++i)
        out += words[i % words.size()] + u' ';
    return out.left(length);
}

QString lines(qsizetype length)
{
    QString out;
    for (qsizetype i = 0; out.size() < length; ++i)
        out += QStringLiteral("Line %1 of a long message\n").arg(i);
    return out.left(length);
}

QVariantMap cardWith(const QString &draft)
{
    return {{QStringLiteral("id"), QStringLiteral("iMessage;-;+15552010001")},
            {QStringLiteral("name"), QStringLiteral("Mira Kovac")},
            {QStringLiteral("handle"), QStringLiteral("+15552010001")},
            {QStringLiteral("initials"), QStringLiteral("MK")},
            {QStringLiteral("quietDays"), 38},
            {QStringLiteral("lastAt"), QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC)},
            {QStringLiteral("lastFromThem"), QStringLiteral("Is the house on Elm still open?")},
            {QStringLiteral("unanswered"), true},
            {QStringLiteral("theyWroteLast"), true},
            {QStringLiteral("sms"), false},
            {QStringLiteral("draft"), draft},
            {QStringLiteral("include"), true},
            {QStringLiteral("byHand"), false},
            {QStringLiteral("state"), QStringLiteral("ready")},
            {QStringLiteral("stateMessage"), QString()}};
}

// The card in a scrolling view that fills the window, as on the page.
std::unique_ptr<QQuickItem> makeCard(QQmlComponent &component, const QString &draft)
{
    std::unique_ptr<QQuickItem> view(
        qobject_cast<QQuickItem *>(component.createWithInitialProperties({{QStringLiteral("draft"), cardWith(draft)}})));
    if (!view)
        return nullptr;
    view->setParentItem(g_window->contentItem());
    return view;
}

// What the window does before it draws: each item places its children (the
// layouts), parents before children.
void polish(QQuickItem *item)
{
    item->ensurePolished();
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        polish(child);
}

// A new card for each iteration, then `finish` with it.
template<typename Finish>
void eachCard(benchmark::State &state, const QString &draft, Finish finish)
{
    QQmlComponent component(g_engine);
    component.setData(R"(
import QtQuick
import Zib
Flickable {
    id: view
    required property var draft
    readonly property Item shownCard: shown
    anchors.fill: parent
    clip: true
    contentWidth: width
    contentHeight: shown.implicitHeight + 40
    DraftCard { id: shown; x: 20; y: 20; width: 560; card: view.draft; cards: null }
})",
                      QUrl());
    for (auto _ : state) {
        auto card = makeCard(component, draft);
        if (!card) {
            state.SkipWithError(qPrintable(component.errorString()));
            break;
        }
        finish(*card);
    }
}

// Made and laid out: the layouts placed their items until the card's height
// (and so the view's scroll range) settled.
void layout(benchmark::State &state, const QString &draft)
{
    eachCard(state, draft, [](QQuickItem &view) {
        const auto *card = view.property("shownCard").value<QQuickItem *>();
        qreal height = -1;
        for (int pass = 0; pass < 8 && card->implicitHeight() != height; ++pass) {
            height = card->implicitHeight();
            polish(&view);
        }
        benchmark::DoNotOptimize(height);
    });
}

// Made, laid out and drawn: the window's first picture of the card.
void firstFrame(benchmark::State &state, const QString &draft)
{
    eachCard(state, draft, [](QQuickItem &) {
        const QImage picture = g_window->grabWindow();
        benchmark::DoNotOptimize(picture.constBits());
    });
}

// Drawn, and then the heights of the lines out of view, measured on the
// thread pool meanwhile, taken in: the view's scroll range is exact.
void settled(benchmark::State &state, const QString &draft)
{
    eachCard(state, draft, [](QQuickItem &view) {
        const QImage picture = g_window->grabWindow();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        polish(&view);
        benchmark::DoNotOptimize(view.property("contentHeight"));
    });
}

} // namespace

// The card itself, with a draft of two words: what every card costs.
BENCHMARK_CAPTURE(layout, short, QStringLiteral("Hi there"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstFrame, short, QStringLiteral("Hi there"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layout, paragraph, paragraph(draftLimit))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layout, lines, lines(draftLimit))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layout, oneWord, QString(draftLimit, u'a'))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstFrame, paragraph, paragraph(draftLimit))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstFrame, lines, lines(draftLimit))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstFrame, oneWord, QString(draftLimit, u'a'))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(settled, lines, lines(draftLimit))->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Ui::useFonts();
    QQmlEngine engine;
    Ui::install(engine);
    QQuickWindow window;
    window.resize(600, 800);
    g_engine = &engine;
    g_window = &window;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
