#include "main/ZibApp.h"

#include "account/Config.h"
#include "app/AppModel.h"
#include "app/Renderer.h"
#include "app/SingleInstance.h"
#include "app/WebEngine.h"
#include "app/WebSignIn.h"
#include "control/AgentCommands.h"
#include "diagnostics/SelfTest.h"
#include "diagnostics/Snapshots.h"
#include "main/Tray.h"
#include "messages/Script.h"
#include "platform/DesktopEntry.h"
#include "platform/Notifier.h"
#include "platform/SystemEvents.h"
#include "ui/Symbols.h"
#include "ui/Ui.h"

#if __has_include("app/Router.h")
#include "app/Router.h"
#define ZIB_HAS_ROUTER 1
#endif
#if __has_include("app/Bridge.h") && defined(ZIB_HAS_ROUTER)
#include "app/Bridge.h"
#define ZIB_HAS_LINKS 1
#endif

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace {
// A window that never draws still gets its page and tray this long after the start.
constexpr int firstFrameAtTheLatestMs = 2000;
} // namespace

ZibApp::ZibApp(Launch::Mode mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
{
    // The light look, in every mode, whatever the desktop's theme.
    if (QQuickStyle::name().isEmpty())
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    QApplication::setPalette(QApplication::style()->standardPalette());
    Ui::useFonts();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zib/icons/zib.svg")));
    QApplication::setApplicationDisplayName(QStringLiteral("Zib"));

    if (const auto interpreter = Launch::scriptInterpreter(QCoreApplication::applicationDirPath()))
        Script::setInterpreter(*interpreter);

    // The tray keeps the application alive; the last window's closing is ours to
    // decide. A test mode's own windows come and go: its run ends the process.
    QApplication::setQuitOnLastWindowClosed(false);
    if (m_mode == Launch::Mode::normal)
        connect(qApp, &QGuiApplication::lastWindowClosed, this, &ZibApp::lastWindowClosed);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            SystemEvents::standard().announceActive();
    });

    if (m_mode == Launch::Mode::normal) {
        connect(&Notifier::standard(), &Notifier::clicked, this, [this](const std::optional<QString> &path) {
#ifdef ZIB_HAS_ROUTER
            Router::open(path);
#else
            Q_UNUSED(path);
            openMain();
#endif
        });
    }
}

ZibApp::~ZibApp()
{
    m_window.reset();
    m_engine.reset();
    m_tray.reset();
    m_model.reset();
    Ui::afterLastWindow();
}

AppModel &ZibApp::model()
{
    if (!m_model) {
        AppModel::Environment env = AppModel::Environment::process();
        env.clearWebSignIn = [] { return WebSignIn::clear(); };
        env.startLocalControl = AgentCommands::starter(AgentCommands::partsFor);
        env.holdInstanceName = [this](bool held) {
            if (m_instance)
                m_instance->hold(held);
        };
        m_model = std::make_unique<AppModel>(std::move(env));
        // Its start runs now, up to its first wait, so a window opens on the
        // screen the start chose instead of showing the loading screen first.
        QCoreApplication::sendPostedEvents(m_model.get(), QEvent::MetaCall);
    }
    return *m_model;
}

QQuickView &ZibApp::window()
{
    if (!m_window) {
        // The window's QML is compiled first, while what was asked for ahead
        // is read and made, then built on the model's start; a window is made
        // only once the shared context can be shared with it.
        m_engine = std::make_unique<QQmlEngine>();
        Ui::install(*m_engine);
        auto *component = new QQmlComponent(m_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Zib/RootView.qml")),
                                            m_engine.get());
        AppModel &m = model();
        QObject *made = component->createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject *>(&m))},
             {QStringLiteral("pagesHeld"), m_beforeFirstFrame}});
        WebEngine::shareContext();
        Renderer::use(Renderer::choose(QProcessEnvironment::systemEnvironment(), WebEngine::contextRenderer()));
        m_window = std::make_unique<QQuickView>(m_engine.get(), nullptr);
        m_window->setTitle(QStringLiteral("Zib"));
        m_window->setColor(QColor(0xF5, 0xF8, 0xFF));
        m_window->setResizeMode(QQuickView::SizeRootObjectToView);
        m_window->setContent(component->url(), component, made);
        if (QObject *root = m_window->rootObject()) {
            m_window->setMinimumSize(
                QSize(root->property("minimumWidth").toInt(), root->property("minimumHeight").toInt()));
            m_window->resize(
                QSize(int(root->property("implicitWidth").toReal()), int(root->property("implicitHeight").toReal())));
#ifdef ZIB_HAS_ROUTER
            // Each time the root comes on screen, the router reopens this window.
            connect(m_window.get(), &QWindow::visibleChanged, this, [this](bool visible) {
                if (visible)
                    Router::openMain = [this] { openMain(); };
            });
#endif
        } else {
            for (const QQmlError &e : component->errors())
                std::fprintf(stderr, "zib: %s\n", qPrintable(e.toString()));
        }
    }
    return *m_window;
}

Tray &ZibApp::tray()
{
    if (!m_tray) {
        Tray::Actions actions;
        actions.openMain = [this] { openMain(); };
        actions.quit = [] { QCoreApplication::quit(); };
        m_tray = std::make_unique<Tray>(model(), std::move(actions));
    }
    return *m_tray;
}

void ZibApp::openMain()
{
    QQuickView &w = window();
    w.show();
    w.raise();
    w.requestActivate();
}

bool ZibApp::launch()
{
    switch (m_mode) {
    case Launch::Mode::selfTest:
        // From the event loop, which the run ends; no window, no tray, no notification handler.
        QTimer::singleShot(0, [] { SelfTest::run(); });
        return true;
    case Launch::Mode::snapshot:
        // The run ends the process; it shows no tray and no main window.
        QTimer::singleShot(0, this, [] { Snapshots::run(); });
        return true;
    case Launch::Mode::tool: return true;
    case Launch::Mode::normal: break;
    }

    // Links the desktop opens start a second process: it hands them to the
    // running application and ends.
    QStringList links;
    for (const QString &argument : QCoreApplication::arguments().mid(1))
        if (argument.startsWith(QLatin1String("zib:"), Qt::CaseInsensitive))
            links << argument;
    m_instance = std::make_unique<SingleInstance>(Config::bundleIdentifier());
    const bool first = m_instance->listen([this](const QStringList &urls) { openLinks(urls); }, [this] { openMain(); });
    if (!first && m_instance->handOff(links))
        return false;

    // This copy runs: the secret service answers, and the OpenGL driver loads,
    // while its window's QML is compiled.
    AppModel::readStoredAhead();
    WebEngine::makeSharedContext();
    m_beforeFirstFrame = true;
    openMain();
    connect(m_window.get(), &QQuickWindow::frameSwapped, this, &ZibApp::afterFirstFrame,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    QTimer::singleShot(firstFrameAtTheLatestMs, this, &ZibApp::afterFirstFrame);
    openLinks(links);
    claimLinks();
    return true;
}

void ZibApp::afterFirstFrame()
{
    if (!m_beforeFirstFrame)
        return;
    m_beforeFirstFrame = false;
    if (QObject *root = m_window ? m_window->rootObject() : nullptr)
        root->setProperty("pagesHeld", false);
    // The tray is not part of the window either.
    tray();
}

void ZibApp::claimLinks()
{
    // The copy that runs is the one the desktop starts for links, wherever it
    // was installed. Files and the desktop's cache tool: off the main thread.
    const QString id = Config::bundleIdentifier();
    const DesktopEntry::Handler handler{QStringLiteral("Zib"), QCoreApplication::applicationFilePath(), id,
                                        QStringLiteral("zib")};
    auto claim = [handler, id] {
        if (const auto problem = DesktopEntry::claimLinks(handler, id, QStringLiteral(":/zib/icons/zib.svg")))
            std::fprintf(stderr, "zib: the desktop won't open zib: links with this copy: %s\n", qPrintable(*problem));
    };
    static_cast<void>(QtConcurrent::run(std::move(claim)));
}

void ZibApp::openLinks(const QStringList &urls)
{
#ifdef ZIB_HAS_LINKS
    Router::openLinks(urls);
#else
    Q_UNUSED(urls);
#endif
}

void ZibApp::lastWindowClosed()
{
    if (Launch::quitsAfterLastWindow())
        QCoreApplication::quit();
}
