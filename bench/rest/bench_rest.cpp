// What a window costs while nothing happens: each program is started on the
// same display, left to settle once its first frame is on the screen, then its
// CPU time (its whole process group: helpers count) is read over a fixed span.
// Three programs, in turn, in each renderer asked for:
//   - a bare Qt Quick window of the application's size with one pulsing status dot (the yardstick);
//   - zib with a fresh home: the sign-in screen, its brand panel playing;
//   - the main window on Settings with this Mac sending, its status dot pulsing
//     (the demo state of the snapshots, started and drawn as the application does).
// Renderers: "chosen" leaves each program to pick its own and gives the bare
// window the one the application picked; "opengl" and "software" ask all three
// for that one through Qt's own variables.
//
//   scripts/with-desktop.sh build/bench/rest/bench_rest [--runs N] [--settle S] [--span S]
//                                                      [--renderers chosen,opengl,software]
//                                                      [--zib PATH] [--main-window PATH] [--bare-window PATH]
// The programs default to those of this build; others (a copy of an earlier
// build, for a before and after) may be named.

#include "Watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

// Clock ticks of CPU time used so far by every process in the group `group`.
qint64 groupTicks(pid_t group)
{
    qint64 ticks = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile file(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        // The fields after the name, which may hold spaces and parentheses itself.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
        if (fields.size() < 13 || fields.at(2).toLongLong() != group)
            continue;
        ticks += fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }
    return ticks;
}

struct Settings
{
    int runs = 3;
    int settleS = 5;
    int spanS = 10;
    QStringList renderers{QStringLiteral("chosen")};
    QString zib = QStringLiteral(ZIB_PROGRAM);
    QString mainWindow = QStringLiteral(ZIB_MAIN_WINDOW);
    QString bareWindow = QStringLiteral(ZIB_BARE_WINDOW);
};

struct Sample
{
    double share = 0; // of one core
    QString renderer; // what the program said it drew with, if it said
};

// The program's share of one core over the span, once it drew and settled.
std::optional<Sample> costAtRest(const QString &program, const QStringList &arguments,
                                 const QProcessEnvironment &env, const QString &home, const Settings &settings)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(env);
    if (!Watch::start(process, home))
        return std::nullopt;
    std::optional<Sample> sample;
    if (Watch::waitUntil(Watch::screenDrawn, Watch::startDeadlineMs)) {
        QThread::sleep(settings.settleS);
        const pid_t group = pid_t(process.processId());
        QElapsedTimer wall;
        const qint64 before = groupTicks(group);
        wall.start();
        QThread::sleep(settings.spanS);
        const qint64 after = groupTicks(group);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        if (process.bytesAvailable() == 0)
            process.waitForReadyRead(1'000);
        const QString said = QString::fromLocal8Bit(process.readAllStandardOutput());
        const qsizetype at = said.indexOf(QStringLiteral("renderer "));
        sample = Sample{double(after - before) / double(::sysconf(_SC_CLK_TCK)) / seconds,
                        at < 0 ? QString() : said.mid(at + 9).section(u'\n', 0, 0).trimmed()};
    }
    Watch::end(process);
    return sample;
}

// The variables that ask Qt Quick for `renderer`; none for the program's own choice.
QProcessEnvironment asking(QProcessEnvironment env, const QString &renderer)
{
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.remove(QStringLiteral("QSG_RHI_BACKEND"));
    if (renderer == QStringLiteral("software"))
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    else if (renderer == QStringLiteral("opengl"))
        env.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    return env;
}

Settings parse(const QStringList &arguments)
{
    Settings s;
    auto value = [&](const char *name) -> QString {
        const qsizetype at = arguments.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    };
    if (const QString v = value("--runs"); !v.isEmpty())
        s.runs = std::max(1, v.toInt());
    if (const QString v = value("--settle"); !v.isEmpty())
        s.settleS = std::max(0, v.toInt());
    if (const QString v = value("--span"); !v.isEmpty())
        s.spanS = std::max(1, v.toInt());
    if (const QString v = value("--renderers"); !v.isEmpty())
        s.renderers = v.split(u',', Qt::SkipEmptyParts);
    if (const QString v = value("--zib"); !v.isEmpty())
        s.zib = v;
    if (const QString v = value("--main-window"); !v.isEmpty())
        s.mainWindow = v;
    if (const QString v = value("--bare-window"); !v.isEmpty())
        s.bareWindow = v;
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (!Watch::useDesktop()) {
        std::fputs("bench_rest needs a display: scripts/with-desktop.sh build/bench/rest/bench_rest\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const Settings settings = parse(QCoreApplication::arguments());
    if (Watch::screenDrawn()) {
        std::fputs("bench_rest: the screen is not empty; run it on a display of its own\n", stderr);
        return 2;
    }
    std::printf("%d runs; each settles %d s after its first frame, then is measured for %d s; %ld cores, "
                "load %s\n",
                settings.runs, settings.settleS, settings.spanS, ::sysconf(_SC_NPROCESSORS_ONLN),
                [] {
                    QFile load(QStringLiteral("/proc/loadavg"));
                    return load.open(QIODevice::ReadOnly) ? load.readLine(64).trimmed() : QByteArray("?");
                }()
                    .constData());

    QTemporaryDir scratch;
    int homes = 0;
    auto home = [&] { return scratch.filePath(QStringLiteral("home-%1").arg(++homes)); };
    const QStringList names{QStringLiteral("bare window, pulsing dot"), QStringLiteral("zib, sign-in screen"),
                            QStringLiteral("zib, main window")};

    for (const QString &renderer : settings.renderers) {
        std::map<QString, std::vector<double>> shares;
        QString picked;
        for (int run = 0; run < settings.runs; ++run) {
            // The main window first: in "chosen" it says which renderer the application picked.
            const QString h = home();
            const auto main = costAtRest(settings.mainWindow, {},
                                         asking(Watch::environmentIn(h), renderer), h, settings);
            if (!main) {
                std::fprintf(stderr, "bench_rest: the main window drew no frame\n");
                return 1;
            }
            picked = main->renderer;
            const QString b = home();
            const QString bareRenderer = renderer == QStringLiteral("chosen") ? picked : renderer;
            const auto bare = costAtRest(settings.bareWindow, {QStringLiteral("--pulse")},
                                         asking(Watch::environmentIn(b), bareRenderer), b, settings);
            const QString z = home();
            const auto signIn = costAtRest(settings.zib, {}, asking(Watch::environmentIn(z), renderer),
                                           z, settings);
            if (!bare || !signIn) {
                std::fprintf(stderr, "bench_rest: a window drew no frame\n");
                return 1;
            }
            shares[names[0]].push_back(bare->share);
            shares[names[1]].push_back(signIn->share);
            shares[names[2]].push_back(main->share);
            std::printf("%-8s run %d  bare %6.1f %%   sign-in %6.1f %%   main %6.1f %%   (%s)\n",
                        qPrintable(renderer), run + 1, 100 * bare->share, 100 * signIn->share, 100 * main->share,
                        qPrintable(picked));
            std::fflush(stdout);
        }
        const double bare = Watch::median(shares[names[0]]);
        std::printf("\nrenderer %s%s, median of %d runs      share of one core   / bare\n", qPrintable(renderer),
                    renderer == QStringLiteral("chosen") ? qPrintable(QStringLiteral(" (") + picked + u')') : "",
                    settings.runs);
        for (const QString &name : names) {
            const double m = Watch::median(shares[name]);
            std::printf("  %-30s %10.1f %%        %6.2f\n", qPrintable(name), 100 * m, bare > 0 ? m / bare : 0.0);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
