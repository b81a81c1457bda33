#include "Watch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <csignal>
#include <unordered_set>

#include <unistd.h>

namespace Watch {

namespace {

constexpr int drawnColours = 24;

} // namespace

bool useDesktop()
{
    if (!qEnvironmentVariableIsEmpty("ZIB_DESKTOP_DISPLAY"))
        qputenv("DISPLAY", qgetenv("ZIB_DESKTOP_DISPLAY"));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

bool drawn(const QImage &image)
{
    std::unordered_set<QRgb> seen;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (seen.insert(line[x]).second && int(seen.size()) >= drawnColours)
                return true;
        }
    }
    return false;
}

QImage screenNow()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

QProcessEnvironment environmentIn(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The web engine's sandbox refuses to run as root; the program never turns it off itself.
    if (::geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return env;
}

bool waitUntil(const std::function<bool()> &condition, qint64 deadlineMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > deadlineMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

bool start(QProcess &process, const QString &home)
{
    QDir().mkpath(home);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    return process.waitForStarted(startDeadlineMs);
}

void end(QProcess &process)
{
    ::kill(-pid_t(process.processId()), SIGKILL);
    process.waitForFinished(5'000);
    // The next start finds an empty screen and no copy of it still on the bus.
    waitUntil([] { return !screenDrawn(); }, 5'000);
    QThread::msleep(100);
}

} // namespace Watch
