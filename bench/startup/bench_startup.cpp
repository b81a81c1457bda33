// How long a person waits for the window: the real program and a bare Qt Quick
// window are started in turn on the same display, each watched from outside
// until its first frame is on the screen (the screen's pixels hold text), and
// killed again. Each is timed with a fresh home (nothing cached) and with a
// warm one (a home the same program has started in before).
//
//   scripts/with-desktop.sh build/bench/startup/bench_startup [--runs N]

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <functional>
#include <cstdio>
#include <optional>
#include <unordered_set>
#include <vector>

#include <unistd.h>

namespace {

// A screen with a line of anti-aliased text on it holds far more colours than
// the empty desktop's one or two.
constexpr int drawnColours = 24;
constexpr qint64 startDeadlineMs = 30'000;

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

// A home of its own: every folder a program may cache in lies inside it.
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

// Milliseconds from the start of the process to its first drawn frame, or
// nothing when it never drew one.
std::optional<qint64> timeToFirstFrame(const QString &program, const QString &home)
{
    QDir().mkpath(home);
    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(environmentIn(home));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // Its own process group, so its helpers (the web engine's) end with it.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    QElapsedTimer timer;
    timer.start();
    process.start();
    if (!process.waitForStarted(startDeadlineMs))
        return std::nullopt;
    std::optional<qint64> elapsed;
    if (waitUntil([] { return drawn(screenNow()); }, startDeadlineMs))
        elapsed = timer.elapsed();

    ::kill(-pid_t(process.processId()), SIGKILL);
    process.waitForFinished(5'000);
    // The next start finds an empty screen and no copy of it still on the bus.
    waitUntil([] { return !drawn(screenNow()); }, 5'000);
    QThread::msleep(100);
    return elapsed;
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Series
{
    const char *name;
    QString program;
    std::vector<qint64> fresh, warm;
};

} // namespace

int main(int argc, char **argv)
{
    // The private desktop of scripts/with-desktop.sh, else the one it runs on.
    if (!qEnvironmentVariableIsEmpty("ZIB_DESKTOP_DISPLAY"))
        qputenv("DISPLAY", qgetenv("ZIB_DESKTOP_DISPLAY"));
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("bench_startup needs a display: scripts/with-desktop.sh build/bench/startup/bench_startup\n",
                   stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    int runs = 7;
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < arguments.size())
        runs = std::max(1, arguments.at(at + 1).toInt());

    if (drawn(screenNow())) {
        std::fputs("bench_startup: the screen is not empty; run it on a display of its own\n", stderr);
        return 2;
    }

    QTemporaryDir scratch;
    std::vector<Series> series{{"bare Qt Quick window", QStringLiteral(ZIB_BARE_WINDOW), {}, {}},
                               {"zib", QStringLiteral(ZIB_PROGRAM), {}, {}}};
    for (Series &s : series) // warms the home the warm runs reuse
        timeToFirstFrame(s.program, scratch.filePath(QLatin1String(s.name) + QStringLiteral("-warm")));

    int fresh = 0;
    for (int run = 0; run < runs; ++run) {
        for (Series &s : series) {
            const auto cold = timeToFirstFrame(s.program, scratch.filePath(QStringLiteral("fresh-%1").arg(++fresh)));
            const auto warm = timeToFirstFrame(s.program, scratch.filePath(QLatin1String(s.name) + QStringLiteral("-warm")));
            if (!cold || !warm) {
                std::fprintf(stderr, "bench_startup: %s drew no frame within %lld s\n", s.name,
                             startDeadlineMs / 1000);
                return 1;
            }
            s.fresh.push_back(*cold);
            s.warm.push_back(*warm);
            std::printf("run %d  %-22s fresh %5lld ms  warm %5lld ms\n", run + 1, s.name, *cold, *warm);
            std::fflush(stdout);
        }
    }

    const Series &bare = series[0], &zib = series[1];
    std::printf("\nmedian of %d runs        fresh home   warm home\n", runs);
    for (const Series &s : series)
        std::printf("%-22s %8lld ms %9lld ms\n", s.name, median(s.fresh), median(s.warm));
    std::printf("zib / bare             %8.2f    %9.2f\n", double(median(zib.fresh)) / double(median(bare.fresh)),
                double(median(zib.warm)) / double(median(bare.warm)));
    return 0;
}
