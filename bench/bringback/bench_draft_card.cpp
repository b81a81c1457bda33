// A draft card holding the longest draft a card takes (20,000 UTF-16 units),
// made, laid out and drawn offscreen, in the shapes such a draft can take: one
// paragraph of words, many short lines (one bubble each), and one word that
// wraps anywhere. Each iteration makes a new card, as the page does when a
// draft arrives.
//   bench_draft_card [benchmark options]

#include "bringback/RevealCards.h"
#include "ui/Ui.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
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

std::unique_ptr<QQuickItem> makeCard(QQmlComponent &component, const QString &draft)
{
    std::unique_ptr<QQuickItem> card(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
        {{QStringLiteral("card"), cardWith(draft)}, {QStringLiteral("cards"), QVariant()}})));
    if (!card)
        return nullptr;
    card->setWidth(560);
    card->setParentItem(g_window->contentItem());
    return card;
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
    component.setData("import Zib\nDraftCard {}", QUrl());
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
// settled, every bubble's text broken into lines at its width.
void layout(benchmark::State &state, const QString &draft)
{
    eachCard(state, draft, [](QQuickItem &card) {
        qreal height = -1;
        for (int pass = 0; pass < 8 && card.implicitHeight() != height; ++pass) {
            height = card.implicitHeight();
            polish(&card);
        }
        benchmark::DoNotOptimize(height);
    });
}

// Made, laid out and drawn into a picture, as the window would show it.
void drawn(benchmark::State &state, const QString &draft)
{
    eachCard(state, draft, [](QQuickItem &card) {
        g_window->resize(600, int(card.implicitHeight()) + 40);
        const QImage picture = g_window->grabWindow();
        benchmark::DoNotOptimize(picture.constBits());
    });
}

} // namespace

BENCHMARK_CAPTURE(layout, paragraph, paragraph(draftLimit))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layout, lines, lines(draftLimit))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layout, oneWord, QString(draftLimit, u'a'))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drawn, paragraph, paragraph(draftLimit))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drawn, lines, lines(draftLimit))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(drawn, oneWord, QString(draftLimit, u'a'))->Unit(benchmark::kMillisecond);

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
