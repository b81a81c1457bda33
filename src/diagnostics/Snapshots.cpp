#include "diagnostics/Snapshots.h"

#include "base/Clock.h"
#include "ui/Motion.h"
#include "ui/Ui.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QSet>

#include <cstdio>

using namespace std::chrono_literals;

namespace Snapshots {

namespace {

// Long enough for the first layout, the loaders and the images to finish.
constexpr auto settleTime = 800ms;

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// The appearance the application draws in, named as the Mac names it.
QString appearanceName()
{
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    return dark ? QStringLiteral("NSAppearanceNameDarkAqua") : QStringLiteral("NSAppearanceNameAqua");
}

void writeExpected(const QString &folder, const std::vector<Shot> &list)
{
    QByteArray text;
    for (const Shot &shot : list)
        text += shot.name.toUtf8() + '\n';
    QSaveFile file(QDir(folder).filePath(QStringLiteral("expected.txt")));
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
        file.commit();
}

// One engine for the whole run: each picture still gets its own window and models.
QQmlEngine &engine()
{
    static QQmlEngine *shared = [] {
        auto *e = new QQmlEngine(qApp);
        Ui::install(*e);
        return e;
    }();
    return *shared;
}

bool writePng(const QImage &image, const QString &file)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&out, "png");
    return writer.write(image) && out.commit();
}

} // namespace

QString folder()
{
    if (!qEnvironmentVariableIsSet("ZIB_SNAPSHOTS"))
        return QDir::current().absoluteFilePath(QStringLiteral("snapshots"));
    const QString value = qEnvironmentVariable("ZIB_SNAPSHOTS");
    return value.isEmpty() ? QDir::currentPath() : QDir::cleanPath(QDir::current().absoluteFilePath(value));
}

QString fileName(const QString &name, bool dark)
{
    return name + (dark ? QStringLiteral("-dark") : QString()) + QStringLiteral(".png");
}

bool isBlank(const QImage &image)
{
    const int h = image.height();
    const int w = image.width();
    if (h < 1)
        return true;
    const int rowStep = std::max(1, h / 24);
    const int columnStep = std::max(1, w / 24);
    QSet<QString> seen;
    for (int y = 0; y < h; y += rowStep) {
        for (int x = 0; x < w; x += columnStep) {
            const QColor c = image.pixelColor(x, y);
            if (!c.isValid())
                continue;
            seen.insert(QString::asprintf("%.2f %.2f %.2f", c.redF(), c.greenF(), c.blueF()));
            if (seen.size() >= 3)
                return false;
        }
    }
    return true;
}

QCoro::Task<bool> render(View view, QSizeF size, QString file)
{
    const QSize pixels = size.toSize();
    auto window = std::make_unique<QQuickWindow>();
    window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    window->setColor(Qt::white);
    QQmlComponent component(&engine(), view.source);
    std::unique_ptr<QObject> made(component.createWithInitialProperties(view.properties));
    for (const QQmlError &e : component.errors())
        std::fprintf(stderr, "zib: %s\n", qPrintable(e.toString()));
    if (auto *root = qobject_cast<QQuickItem *>(made.get())) {
        root->setParentItem(window->contentItem());
        root->setWidth(size.width());
        const qreal height = view.fills ? size.height() : std::min(root->implicitHeight(), size.height());
        root->setHeight(height);
        root->setY((size.height() - height) / 2);
        if (view.loaded)
            view.loaded(*root);
    }
    window->setGeometry(QRect(QPoint(20, 20), pixels));
    window->show();

    co_await Clock::standard().sleep(settleTime);

    QImage image = window->grabWindow();
    window->hide();
    made.reset();
    window.reset();
    // The models go after every item that could still read them.
    view.model.release()->deleteLater();

    if (image.isNull())
        co_return false;
    // One pixel per point, whatever the screen's scale.
    if (image.size() != pixels)
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(1);
    image = image.convertToFormat(QImage::Format_RGBA8888);

    const bool written = writePng(image, file);
    const bool blank = isBlank(image);
    const bool good = written && !blank;
    say(QStringLiteral("snapshot ") + QFileInfo(file).fileName() + u' ' +
        (good ? QString() : QStringLiteral("(missing or blank)")));
    co_return good;
}

QCoro::Task<void> run()
{
    Motion::shared().setStill(true);
    const QString out = folder();
    QDir().mkpath(out);
    const bool dark = Look::systemIsDark();
    say(QStringLiteral("snapshots: Mac set to ") + (dark ? QStringLiteral("dark") : QStringLiteral("light")) +
        QStringLiteral(", Zib draws ") + appearanceName());

    const std::vector<Shot> list = shots();
    writeExpected(out, list);

    QStringList failures;
    for (const Shot &shot : list) {
        const QString file = QDir(out).filePath(fileName(shot.name, dark));
        if (!co_await render(shot.view(), shot.size, file))
            failures << shot.name + (dark ? QStringLiteral("-dark") : QString());
    }
    if (!failures.isEmpty())
        say(QStringLiteral("snapshots: FAIL, missing or blank: ") + failures.join(QStringLiteral(", ")));
    // The last picture's models go before the process does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Ui::afterLastWindow();
    QCoreApplication::exit(failures.isEmpty() ? 0 : 1);
}

} // namespace Snapshots
