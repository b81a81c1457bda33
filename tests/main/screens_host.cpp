// One picture of the snapshot demo, shown live in a window of the private
// desktop, for the tests that drive the screens over the accessibility bus
// and with keys. It prints each change of the model it shows on its own line.
//   zib_screens_host NAME [WIDTH HEIGHT] [--page=FILE]
// With a page, the dashboard shows that HTML file in the real web engine.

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
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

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
    QStringList args = app.arguments();
    args.removeIf([](const QString &arg) { return arg.startsWith(QStringLiteral("--")); });
    if (args.size() < 2)
        return 2;
    Ui::useFonts();
    Motion::shared().setStill(true);
    QQmlEngine engine;
    Ui::install(engine);

    for (const Snapshots::Shot &shot : Snapshots::shots()) {
        if (shot.name != args.at(1))
            continue;
        Snapshots::View view = shot.view();
        QSize size = shot.size.toSize();
        if (args.size() >= 4)
            size = QSize(args.at(2).toInt(), args.at(3).toInt());
        AppModel &model = *view.model;
        QObject::connect(&model, &AppModel::opensAtLoginChanged,
                         [&] { say(QStringLiteral("opensAtLogin ") + yesNo(model.opensAtLogin())); });
        QObject::connect(&model, &AppModel::connectingChanged,
                         [&] { say(QStringLiteral("connecting ") + yesNo(model.connecting())); });
        QObject::connect(&model, &AppModel::tabChanged, [&] { say(QStringLiteral("tab %1").arg(int(model.tab()))); });
        QObject::connect(&model, &AppModel::screenChanged, [&] { say(QStringLiteral("screen")); });
        QObject::connect(&model, &AppModel::busyChanged, [&] { say(QStringLiteral("busy ") + yesNo(model.busy())); });

        QQuickWindow window;
        window.setTitle(QStringLiteral("Zib"));
        window.setColor(Qt::white);
        QQmlComponent component(&engine, view.source);
        std::unique_ptr<QObject> made(component.createWithInitialProperties(view.properties));
        auto *root = qobject_cast<QQuickItem *>(made.get());
        if (!root) {
            for (const QQmlError &e : component.errors())
                say(e.toString());
            return 1;
        }
        root->setParentItem(window.contentItem());
        root->setSize(size);
        if (view.loaded)
            view.loaded(*root);
        if (!page.isEmpty()) {
            QFile html(page);
            if (!html.open(QIODevice::ReadOnly))
                return 2;
            model.dash()->web()->loadHtml(QString::fromUtf8(html.readAll()), Config::siteURL());
            // Shown once it is drawn in the window.
            QObject::connect(model.dash()->web(), &WebHost::finished, [&] {
                model.dash()->setState(DashboardModel::State::ready());
                say(QStringLiteral("page"));
            });
        }
        window.resize(size);
        window.show();
        say(QStringLiteral("shown"));
        const int status = app.exec();
        made.reset();
        return status;
    }
    say(QStringLiteral("no such picture"));
    return 2;
}
