// How long a person waits for the window: the real program and a bare Qt Quick
// window are started in turn on the same display, each watched from outside
// until its first frame is on the screen (the screen's pixels hold text), and
// killed again. Each is timed with a fresh home (nothing cached) and with a
// warm one (a home the same program has started in before).
//
//   scripts/with-desktop.sh build/bench/startup/bench_startup [--runs N]

#include "Watch.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Milliseconds from the start of the process to its first drawn frame, or
// nothing when it never drew one.
std::optional<qint64> timeToFirstFrame(const QString &program, const QString &home)
{
    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(Watch::environmentIn(home));
    process.setStandardOutputFile(QProcess::nullDevice());

    QElapsedTimer timer;
    timer.start();
    if (!Watch::start(process, home))
        return std::nullopt;
    std::optional<qint64> elapsed;
    if (Watch::waitUntil(Watch::screenDrawn, Watch::startDeadlineMs))
        elapsed = timer.elapsed();
    Watch::end(process);
    return elapsed;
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
    if (!Watch::useDesktop()) {
        std::fputs("bench_startup needs a display: scripts/with-desktop.sh build/bench/startup/bench_startup\n",
                   stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    int runs = 7;
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--runs")); at > 0 && at + 1 < arguments.size())
        runs = std::max(1, arguments.at(at + 1).toInt());

    if (Watch::screenDrawn()) {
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
                             Watch::startDeadlineMs / 1000);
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
        std::printf("%-22s %8lld ms %9lld ms\n", s.name, Watch::median(s.fresh), Watch::median(s.warm));
    std::printf("zib / bare             %8.2f    %9.2f\n", double(Watch::median(zib.fresh)) / double(Watch::median(bare.fresh)),
                double(Watch::median(zib.warm)) / double(Watch::median(bare.warm)));
    return 0;
}
