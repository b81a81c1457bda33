// Reading a 4,000-node window of the test application over AT-SPI:
// ScreenReader.read through the accessibility seam against a bare libatspi
// walk that reads the same attributes in the same order and bounds. Prints
// the ratio of the two medians. Needs a private desktop:
//   scripts/with-desktop.sh build/bench/agent/bench_ax_reader

#include "agent/AX.h"
#include "agent/ScreenReader.h"
#include "support/DesktopApp.h"

#include <benchmark/benchmark.h>

#include <atspi/atspi.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

qint32 g_pid = 0;
std::vector<double> g_reader;
std::vector<double> g_bare;

// What the bare walk gathers: a line count, an element count and a byte
// count of the texts read, so that nothing is optimised away.
struct Tally
{
    int nodes = 0;
    int lines = 0;
    int elements = 0;
    qsizetype bytes = 0;
};

QString take(gchar *s, GError *error)
{
    if (error)
        g_error_free(error);
    QString out = s ? QString::fromUtf8(s) : QString();
    g_free(s);
    return out;
}

bool isText(AtspiRole r)
{
    return r == ATSPI_ROLE_LABEL || r == ATSPI_ROLE_STATIC || r == ATSPI_ROLE_CAPTION || r == ATSPI_ROLE_HEADING ||
           r == ATSPI_ROLE_TABLE_CELL || r == ATSPI_ROLE_TREE_ITEM || r == ATSPI_ROLE_LIST_ITEM;
}

bool isInteractive(AtspiRole r)
{
    switch (r) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_MENU: return true;
    default: return false;
    }
}

QString text(AtspiAccessible *a)
{
    AtspiText *t = atspi_accessible_get_text_iface(a);
    if (!t)
        return QString();
    GError *error = nullptr;
    QString out = take(atspi_text_get_text(t, 0, -1, &error), error);
    g_object_unref(t);
    return out;
}

void bareVisit(AtspiAccessible *a, Tally &tally)
{
    GError *error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(a, &error);
    if (error) {
        g_error_free(error);
        return;
    }
    if (isText(role)) {
        QString line = text(a);
        if (line.isEmpty())
            line = take(atspi_accessible_get_name(a, &error), error);
        tally.bytes += line.size();
        ++tally.lines;
    }
    if (isInteractive(role)) {
        AtspiStateSet *states = atspi_accessible_get_state_set(a);
        const bool enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
        g_object_unref(states);
        if (enabled) {
            QString label = take(atspi_accessible_get_name(a, &error), error);
            error = nullptr;
            if (label.trimmed().isEmpty())
                label = take(atspi_accessible_get_description(a, &error), error);
            error = nullptr;
            const QString id = take(atspi_accessible_get_accessible_id(a, &error), error);
            error = nullptr;
            QString value;
            if (role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_COMBO_BOX)
                value = text(a);
            tally.bytes += label.size() + id.size() + value.size();
            ++tally.elements;
        }
    }
}

Tally bareWalk(AtspiAccessible *root)
{
    Tally tally;
    std::vector<std::pair<AtspiAccessible *, int>> stack{{static_cast<AtspiAccessible *>(g_object_ref(root)), 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (tally.nodes >= ScreenReader::maxNodes) {
            g_object_unref(node);
            continue;
        }
        ++tally.nodes;
        bareVisit(node, tally);
        if (depth < ScreenReader::maxDepth) {
            GError *error = nullptr;
            const gint count = atspi_accessible_get_child_count(node, &error);
            if (error)
                g_error_free(error);
            const gint taken = std::min<gint>(std::max(count, 0), ScreenReader::maxNodes - tally.nodes);
            std::vector<AtspiAccessible *> children;
            for (gint i = 0; i < taken; ++i) {
                error = nullptr;
                if (AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, &error))
                    children.push_back(child);
                if (error)
                    g_error_free(error);
            }
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.emplace_back(*it, depth + 1);
        }
        g_object_unref(node);
    }
    return tally;
}

// The window as libatspi sees it: the application's active frame, else its first.
AtspiAccessible *bareWindow(qint32 pid)
{
    atspi_init();
    AtspiAccessible *desktopNode = atspi_get_desktop(0);
    GError *error = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktopNode, &error);
    AtspiAccessible *found = nullptr;
    for (gint i = 0; i < apps && !found; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktopNode, i, &error);
        if (app && static_cast<qint32>(atspi_accessible_get_process_id(app, &error)) == pid)
            found = atspi_accessible_get_child_at_index(app, 0, &error);
        if (app)
            g_object_unref(app);
    }
    g_object_unref(desktopNode);
    return found;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration reads the window both ways, one after the other, so that
// the load of the machine weighs on both alike.
void BM_ReaderAgainstBareWalk(benchmark::State &state)
{
    const UINodePtr window = AX::window(g_pid);
    AtspiAccessible *bare = bareWindow(g_pid);
    if (!window || !bare) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto result = ScreenReader::read(window);
        g_reader.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(result);

        start = std::chrono::steady_clock::now();
        const Tally tally = bareWalk(bare);
        g_bare.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(tally);

        state.counters["elements"] = double(result.elements.size());
        state.counters["nodes"] = tally.nodes;
    }
    g_object_unref(bare);
}

} // namespace

BENCHMARK(BM_ReaderAgainstBareWalk)->Unit(benchmark::kMillisecond)->Iterations(7);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!desktop::enter()) {
        std::fputs("No private desktop: run through scripts/with-desktop.sh\n", stderr);
        return 2;
    }
    // About 4,000 nodes: the rows, their containers and the window's few controls.
    desktop::App axapp({QStringLiteral("--rows"), QStringLiteral("3990")});
    g_pid = axapp.pid();
    if (!axapp.waitFor(QStringLiteral("ready")) || !desktop::pollFor([] { return bool(AX::window(g_pid)); })) {
        std::fputs("The test application showed no window\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("median reader %.1f ms, bare walk %.1f ms, ratio %.2f\n", median(g_reader), median(g_bare),
                median(g_reader) / median(g_bare));
    return 0;
}
