// The quiet-conversation scan on a large database (1,000,000 messages in
// 20,000 chats), beside the same statements run bare through the SQLite C
// API (recorded from one scan, replayed with the same values bound), with the
// ratio printed at the end.
//   bench_quiet_scan [--chatdb=<path>] [benchmark options]
// The database is generated on first use (default /tmp/zib-bench-chat.db).

#include "bringback/QuietScan.h"
#include "messages/AppleTime.h"
#include "messages/BareRow.h"
#include "messages/ChatDbGenerator.h"
#include "messages/MessagesDB.h"
#include "messages/RatioReporter.h"

#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

namespace {

QString g_path;

// The scan runs at the moment of the database's last message.
QDateTime scanMoment()
{
    return appleTime::moment(generatedEndNanoseconds());
}

qint64 boundBefore(qint64 days)
{
    return appleTime::nanoseconds(scanMoment().addSecs(-days * 86'400));
}

// One run of a statement as the scan ran it: its SQL and, for a statement
// with one parameter, the value bound.
struct Run
{
    QByteArray sql;
    std::optional<qint64> number;
    std::optional<QByteArray> text;
};
std::vector<Run> g_runs;

// The bound value is what the expanded SQL holds in place of the one "?".
int recordRun(unsigned, void *, void *statement, void *)
{
    auto *st = static_cast<sqlite3_stmt *>(statement);
    Run run{sqlite3_sql(st), std::nullopt, std::nullopt};
    if (sqlite3_bind_parameter_count(st) == 1) {
        char *expanded = sqlite3_expanded_sql(st);
        const QByteArray full(expanded);
        sqlite3_free(expanded);
        const qsizetype at = run.sql.indexOf('?');
        const QByteArray literal = full.mid(at, full.size() - (run.sql.size() - 1));
        if (literal.startsWith('\''))
            run.text = literal.mid(1, literal.size() - 2).replace("''", "'");
        else
            run.number = literal.toLongLong();
    } else if (sqlite3_bind_parameter_count(st) > 1) {
        std::fprintf(stderr, "cannot replay a statement with several parameters\n");
        std::abort();
    }
    g_runs.push_back(std::move(run));
    return 0;
}

int traceConnection(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, recordRun, nullptr);
    return SQLITE_OK;
}

// Records every statement one scan runs, for the bare half to run alike.
void recordScan()
{
    const auto hook = reinterpret_cast<void (*)()>(traceConnection);
    sqlite3_auto_extension(hook);
    QuietScan::withDB([](const sqlite::Connection &db) { return QuietScan::scan(db, scanMoment()); });
    sqlite3_cancel_auto_extension(hook);
    std::printf("the scan runs %zu statements\n", g_runs.size());
}

void scan_ours(benchmark::State &state)
{
    const QDateTime now = scanMoment();
    size_t leads = 0;
    for (auto _ : state) {
        const auto found = QuietScan::withDB([&](const sqlite::Connection &db) { return QuietScan::scan(db, now); });
        leads = found ? found->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["leads"] = double(leads);
}

// The reading of every message row the scan replaces, for comparison.
void scan_all(benchmark::State &state)
{
    const QDateTime now = scanMoment();
    for (auto _ : state) {
        const auto found = QuietScan::withDB([&](const sqlite::Connection &db) { return QuietScan::scanAll(db, now); });
        benchmark::DoNotOptimize(found);
    }
}

// The statements the scan ran, with the same values bound, each prepared once
// and stepped to its end through the SQLite C API.
void scan_bare(benchmark::State &state)
{
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(g_path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(db, QuietScan::busyTimeoutMs);
        std::map<QByteArray, sqlite3_stmt *> prepared;
        qint64 sum = 0;
        for (const Run &run : g_runs) {
            sqlite3_stmt *&st = prepared[run.sql];
            if (!st)
                sqlite3_prepare_v2(db, run.sql.constData(), int(run.sql.size()), &st, nullptr);
            if (run.number)
                sqlite3_bind_int64(st, 1, *run.number);
            else if (run.text)
                sqlite3_bind_text(st, 1, run.text->constData(), int(run.text->size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                sum += touchRow(st, sqlite3_column_count(st));
            sqlite3_reset(st);
        }
        for (const auto &[sql, st] : prepared)
            sqlite3_finalize(st);
        sqlite3_close_v2(db);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["statements"] = double(g_runs.size());
}

// The chat totals as one statement grouping the messages chat by chat: the
// same answer, read in an order that visits the message table at random.
const char kGrouped[] = "SELECT c.guid, COALESCE(c.chat_identifier, ''), MAX(m.date) AS last,\n"
                        "       SUM(CASE WHEN m.is_from_me = 1 THEN 1 ELSE 0 END), "
                        "SUM(CASE WHEN m.is_from_me = 0 THEN 1 ELSE 0 END),\n"
                        "       COALESCE(c.service_name, '')\n"
                        "FROM chat c\n"
                        "JOIN chat_message_join cmj ON cmj.chat_id = c.ROWID\n"
                        "JOIN message m ON m.ROWID = cmj.message_id\n"
                        "WHERE c.style = 45 AND COALESCE(m.associated_message_type, 0) = 0\n"
                        "GROUP BY c.ROWID\n"
                        "HAVING last > ?\n"
                        "ORDER BY last DESC";

// Checks once that the scan's chat totals equal the grouped statement's.
bool totalsAgree()
{
    std::vector<QuietScan::ChatSummary> grouped;
    const auto ours = QuietScan::withDB([&](const sqlite::Connection &db) {
        sqlite::Statement st = db.prepare(kGrouped);
        st.bind(1, boundBefore(365));
        while (st.step() == SQLITE_ROW)
            grouped.push_back({st.text(0), st.text(1), st.int64(2), st.int64(3), st.int64(4), st.text(5)});
        return QuietScan::readChats(db, boundBefore(365), true);
    });
    const auto byGuid = [](const QuietScan::ChatSummary &a, const QuietScan::ChatSummary &b) {
        return a.guid < b.guid;
    };
    std::vector<QuietScan::ChatSummary> sorted = ours.value_or(std::vector<QuietScan::ChatSummary>{});
    std::sort(sorted.begin(), sorted.end(), byGuid);
    std::sort(grouped.begin(), grouped.end(), byGuid);
    std::printf("chat totals: %zu chats, %s the grouped statement\n", sorted.size(),
                sorted == grouped ? "the same as" : "DIFFERENT FROM");
    return sorted == grouped;
}

// Checks once that the scan finds what the reading of every message finds.
bool leadsAgree()
{
    const QDateTime now = scanMoment();
    const auto leads = QuietScan::withDB([&](const sqlite::Connection &db) { return QuietScan::scan(db, now); });
    const auto all = QuietScan::withDB([&](const sqlite::Connection &db) { return QuietScan::scanAll(db, now); });
    const bool same = leads && all && *leads == *all;
    std::printf("leads: %zu, %s those of the full reading\n", leads ? leads->size() : 0,
                same ? "the same as" : "DIFFERENT FROM");
    return same;
}

} // namespace

BENCHMARK(scan_bare)->Unit(benchmark::kMillisecond);
BENCHMARK(scan_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(scan_all)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    g_path = benchmarkChatDb(argc, argv);
    MessagesDB::setPathOverride(g_path);
    if (!totalsAgree() || !leadsAgree())
        return 1;
    recordScan();

    return runWithRatios(argc, argv, {"scan"});
}
