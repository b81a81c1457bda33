// The pages that show what a service wrote, handed the worst texts a reply
// can carry, from the reply's bytes to the window's first picture: the agent
// page through the real decoder and agent loop (a question, a closing
// summary, the steps' sentences), and the Settings page through the real
// sign-in decoder (the account's e-mail). Each iteration makes the page anew.
// Every input must come out well under a second.
//   bench_outside_pages [benchmark options]
// Drawn offscreen by the software renderer.

#include "account/Auth.h"
#include "agent/MacScreenIO.h"
#include "agent/ScreenAgentModel.h"
#include "agent/ScreenRunner.h"
#include "app/AppModel.h"
#include "diagnostics/Snapshots.h"
#include "ui/Ui.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(ZibPlugin)

// The model's published fields, set as a sign-in sets them.
struct AppModelTesting
{
    static void signIn(AppModel &model, Session session) { model.setSession(std::move(session)); }
};

namespace {

using namespace Qt::StringLiterals;

QQmlEngine *g_engine = nullptr;
QQuickWindow *g_window = nullptr;

QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray stepWith(const QString &kind, const QString &key, const QString &text)
{
    return bytes({{u"action"_s, QJsonObject{{u"kind"_s, kind}, {key, text}}}});
}

QString marked(qsizetype marks)
{
    return u"e"_s + QString(marks, QChar(0x0301));
}

// The agent loop against a service that answers every step with `body`, run
// until it asks the user or ends; its run published into `model`.
void runAgainst(ScreenAgentModel &model, const QByteArray &body)
{
    auto io = std::make_shared<MacScreenIO>(
        [body](QString, QByteArray) -> QCoro::Task<std::pair<int, QByteArray>> { co_return {200, body}; },
        [&model](const ScreenRun &run) { model.setRun(run); });
    ScreenRunner::run(u"Find Mira's last deal"_s, io);
    while (!model.run() || model.run()->status == ScreenRun::Status::running)
        QCoreApplication::processEvents();
    io->setStopped(true);
    io->answer(std::nullopt); // the loop leaves its wait and ends
}

std::unique_ptr<QQuickItem> made(QQmlComponent &component, const QVariantMap &properties)
{
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
    if (page)
        page->setParentItem(g_window->contentItem());
    return page;
}

void agentPage(benchmark::State &state, const QByteArray &body)
{
    QQmlComponent component(g_engine);
    component.setData("import QtQuick\nimport Zib\nScreenAgentView { width: 944; height: 780 }\n", QUrl());
    for (auto _ : state) {
        ScreenAgentModel model;
        runAgainst(model, body);
        auto page = made(component, {{u"agent"_s, QVariant::fromValue(static_cast<QObject *>(&model))}});
        if (!page) {
            state.SkipWithError(qPrintable(component.errorString()));
            break;
        }
        const QImage picture = g_window->grabWindow();
        benchmark::DoNotOptimize(picture.constBits());
    }
}

void settingsPage(benchmark::State &state, const QString &email)
{
    const QByteArray reply = bytes({{u"access_token"_s, u"a"_s},
                                    {u"refresh_token"_s, u"r"_s},
                                    {u"expires_in"_s, 3600},
                                    {u"user"_s, QJsonObject{{u"id"_s, u"u1"_s}, {u"email"_s, email}}}});
    const std::vector<Snapshots::Shot> shots = Snapshots::shots();
    const auto shot = std::find_if(shots.begin(), shots.end(),
                                   [](const Snapshots::Shot &s) { return s.name == u"20-settings-done"_s; });
    for (auto _ : state) {
        Snapshots::View view = shot->view();
        AppModelTesting::signIn(*view.model, Auth::tokenSession(reply));
        QQmlComponent component(g_engine, view.source);
        auto page = made(component, view.properties);
        if (!page) {
            state.SkipWithError(qPrintable(component.errorString()));
            break;
        }
        page->setSize(shot->size);
        if (view.loaded)
            view.loaded(*page);
        const QImage picture = g_window->grabWindow();
        benchmark::DoNotOptimize(picture.constBits());
    }
}

} // namespace

// What every such page costs, with texts a person would write.
BENCHMARK_CAPTURE(agentPage, question, stepWith(u"ask"_s, u"question"_s, u"Which Mira, the buyer or the seller?"_s))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(settingsPage, email, u"dana@oakmere.test"_s)->Unit(benchmark::kMillisecond);
// The worst.
BENCHMARK_CAPTURE(agentPage, question1M, stepWith(u"ask"_s, u"question"_s, QString(1'000'000, u'a')))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(agentPage, question1MOfWords, stepWith(u"ask"_s, u"question"_s, u"word "_s.repeated(200'000)))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(agentPage, question100k, stepWith(u"ask"_s, u"question"_s, QString(100'000, u'a')))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(agentPage, questionOfLines,
                  stepWith(u"ask"_s, u"question"_s, QString(400, u'\n') + u"\u202Eevil"_s + u"x\n"_s.repeated(200)))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(agentPage, summaryOfMarks, stepWith(u"done"_s, u"summary"_s, marked(400'000)))
    ->Unit(benchmark::kMillisecond);
// A kind the agent refuses, with the sentence it says: forty steps of it.
BENCHMARK_CAPTURE(agentPage, sayOfMarks, stepWith(u"wave"_s, u"say"_s, marked(100'000)))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(settingsPage, email1M, QString(1'000'000, u'a'))->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZIB_SNAPSHOTS", ""); // pages start no poll or scan of their own
    QGuiApplication app(argc, argv);
    Ui::useFonts();
    QQmlEngine engine;
    Ui::install(engine);
    QQuickWindow window;
    window.resize(944, 900);
    g_engine = &engine;
    g_window = &window;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
