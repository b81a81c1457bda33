// The pictures of the snapshot demo, shown live in a window of the private
// desktop, for the tests that drive the screens over the accessibility bus
// and with keys. It shows the picture it is started with, then each one
// named on its input, in a new window with a fresh demo model, the last one
// closed first: one process serves a whole test, as starting one takes
// seconds on a busy machine. It prints "shown NAME" once a picture shows,
// and each change of the model it shows on its own line.
//   zib_screens_host [NAME [WIDTH HEIGHT]] [--page=FILE]; then lines "NAME [WIDTH HEIGHT]"
// With a page, the dashboard of each picture shows that HTML file in the real
// web engine, and "page" is printed once it has loaded.

#include "account/Config.h"
#include "app/WebEngine.h"
#include "app/WebHost.h"
#include "diagnostics/Snapshots.h"
#include "ui/Motion.h"
#include "ui/Ui.h"

#include <QApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <memory>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(ZibPlugin)

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QString yesNo(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// One picture on screen, with what it was made of.
struct Shown
{
    Snapshots::View view;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> root;

    ~Shown()
    {
        root.reset();
        window.reset();
        // The model goes after every item that could still read it.
        if (view.model)
            view.model.release()->deleteLater();
    }
};

// The HTML the dashboard shows, when the host was given a page.
QString pageHtml;

// Shows the picture named first in `words`, at the size that follows if any;
// nothing when there is no such picture or it fails to build.
std::unique_ptr<Shown> show(QQmlEngine &engine, const QStringList &words)
{
    for (const Snapshots::Shot &shot : Snapshots::shots()) {
        if (shot.name != words.value(0))
            continue;
        auto shown = std::make_unique<Shown>();
        shown->view = shot.view();
        QSize size = shot.size.toSize();
        if (words.size() >= 3)
            size = QSize(words.at(1).toInt(), words.at(2).toInt());
        shown->window = std::make_unique<QQuickWindow>();
        // Said while the window is up: nothing of this picture is said once the next shows.
        AppModel &model = *shown->view.model;
        QObject::connect(&model, &AppModel::opensAtLoginChanged, shown->window.get(),
                         [&model] { say(QStringLiteral("opensAtLogin ") + yesNo(model.opensAtLogin())); });
        QObject::connect(&model, &AppModel::connectingChanged, shown->window.get(),
                         [&model] { say(QStringLiteral("connecting ") + yesNo(model.connecting())); });
        QObject::connect(&model, &AppModel::tabChanged, shown->window.get(),
                         [&model] { say(QStringLiteral("tab %1").arg(int(model.tab()))); });
        QObject::connect(&model, &AppModel::screenChanged, shown->window.get(), [] { say(QStringLiteral("screen")); });
        QObject::connect(&model, &AppModel::busyChanged, shown->window.get(),
                         [&model] { say(QStringLiteral("busy ") + yesNo(model.busy())); });
        shown->window->setTitle(QStringLiteral("Zib"));
        shown->window->setColor(Qt::white);
        QQmlComponent component(&engine, shown->view.source);
        shown->root.reset(component.createWithInitialProperties(shown->view.properties));
        auto *root = qobject_cast<QQuickItem *>(shown->root.get());
        if (!root) {
            for (const QQmlError &e : component.errors())
                say(e.toString());
            return nullptr;
        }
        root->setParentItem(shown->window->contentItem());
        root->setSize(size);
        if (shown->view.loaded)
            shown->view.loaded(*root);
        if (!pageHtml.isNull()) {
            // Shown once it is drawn in the window.
            QObject::connect(model.dash()->web(), &WebHost::finished, shown->window.get(), [&model] {
                model.dash()->setState(DashboardModel::State::ready());
                say(QStringLiteral("page"));
            });
            model.dash()->web()->loadHtml(pageHtml, Config::siteURL());
        }
        shown->window->resize(size);
        shown->window->show();
        say(QStringLiteral("shown ") + shot.name);
        return shown;
    }
    say(QStringLiteral("no such picture"));
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QString page;
    for (int i = 1; i < argc; ++i)
        if (const QString arg = QString::fromLocal8Bit(argv[i]); arg.startsWith(QStringLiteral("--page=")))
            page = arg.mid(7);
    if (!page.isEmpty()) {
        WebEngine::setModuleFolder(QStringLiteral(ZIB_WEB_MODULE_FOLDER));
        WebEngine::prepare();
    }
    QApplication app(argc, argv);
    if (!page.isEmpty()) {
        QFile html(page);
        if (!html.open(QIODevice::ReadOnly))
            return 2;
        pageHtml = QString::fromUtf8(html.readAll());
    }
    Ui::useFonts();
    Motion::shared().setStill(true);
    QQmlEngine engine;
    Ui::install(engine);

    std::unique_ptr<Shown> shown;
    QStringList args = app.arguments().mid(1);
    args.removeIf([](const QString &arg) { return arg.startsWith(QStringLiteral("--")); });
    if (!args.isEmpty() && !(shown = show(engine, args)))
        return 2;

    QByteArray input;
    QSocketNotifier reader(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&reader, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) { // the test is gone
            reader.setEnabled(false);
            app.quit();
            return;
        }
        input.append(chunk, n);
        for (qsizetype end; (end = input.indexOf('\n')) >= 0; input.remove(0, end + 1)) {
            const QStringList words = QString::fromUtf8(input.left(end)).split(u' ', Qt::SkipEmptyParts);
            shown.reset();
            shown = show(engine, words);
        }
    });
    const int status = app.exec();
    shown.reset();
    return status;
}
