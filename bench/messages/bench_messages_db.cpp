// The Messages database reads on a large database, each beside the same SQL
// run bare through the SQLite C API, with the ratio printed at the end.
//   bench_messages_db [--chatdb=<path>] [benchmark options]
// The database is generated on first use (default /tmp/zib-bench-chat.db).

#include "BareRow.h"
#include "ChatDbGenerator.h"
#include "RatioReporter.h"
#include "messages/AppleTime.h"
#include "messages/MessagesDB.h"
#include "messages/RelayDB.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

QString g_path;

// --- bare SQLite --------------------------------------------------------------

struct Bare
{
    sqlite3 *db = nullptr;
    explicit Bare(int busyMs = -1)
    {
        sqlite3_open_v2(QFile::encodeName(g_path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        if (busyMs >= 0)
            sqlite3_busy_timeout(db, busyMs);
    }
    ~Bare() { sqlite3_close_v2(db); }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        return st;
    }
};

qint64 bareCount(Bare &b, const char *sql)
{
    sqlite3_stmt *st = b.prepare(sql);
    qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    return n;
}

const char kRows[] = "SELECT m.guid, c.guid, m.is_from_me, h.id, m.text, m.attributedBody, m.date,\n"
                     "COALESCE(m.date_delivered, 0), COALESCE(m.associated_message_type, 0), m.ROWID, "
                     "COALESCE(m.error, 0), m.thread_originator_guid, c.display_name "
                     "FROM message m\nJOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
                     "JOIN chat c ON c.ROWID = cmj.chat_id\nLEFT JOIN handle h ON h.ROWID = m.handle_id\n"
                     "WHERE m.ROWID > ? ORDER BY m.ROWID ASC LIMIT 500";

// --- fixtures shared by the pairs ---------------------------------------------

qint64 startMoment() // a day before the last message
{
    return generatedEndNanoseconds() - qint64(86400) * 1'000'000'000;
}

QStringList lastHourGuids()
{
    static const QStringList guids = [] {
        QStringList out;
        Bare b;
        sqlite3_stmt *st = b.prepare("SELECT guid FROM message WHERE date > ? AND is_from_me = 1");
        sqlite3_bind_int64(st, 1, generatedEndNanoseconds() - qint64(3600) * 1'000'000'000);
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }();
    return guids;
}

std::vector<QByteArray> &bodies()
{
    static std::vector<QByteArray> all = [] {
        std::vector<QByteArray> out;
        Bare b;
        sqlite3_stmt *st =
            b.prepare("SELECT attributedBody FROM message WHERE attributedBody IS NOT NULL LIMIT 200000");
        while (sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        sqlite3_finalize(st);
        return out;
    }();
    return all;
}

// --- benchmarks ---------------------------------------------------------------

void scan_ours(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MessagesDB::scan());
}

void scan_bare(benchmark::State &state)
{
    for (auto _ : state) {
        Bare b;
        qint64 sum = bareCount(b, "SELECT COUNT(*) FROM chat") + bareCount(b, "SELECT COUNT(*) FROM message") +
                     bareCount(b, "SELECT COUNT(*) FROM message WHERE is_from_me = 1");
        sqlite3_stmt *st = b.prepare("SELECT text, attributedBody, date, COALESCE(service, '') FROM message\n"
                                     "WHERE is_from_me = 1 AND associated_message_type = 0 AND item_type = 0\n"
                                     "ORDER BY date DESC LIMIT 3000");
        while (sqlite3_step(st) == SQLITE_ROW)
            sum += touchRow(st, 4);
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
    }
}

void rows_ours(benchmark::State &state)
{
    qint64 rows = 0;
    for (auto _ : state) {
        qint64 after = 0;
        while (true) {
            auto page = RelayDB::rows(after, 500);
            if (!page || page->empty())
                break;
            after = page->back().rowid;
            rows += qint64(page->size());
        }
    }
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}

void rows_bare(benchmark::State &state)
{
    qint64 rows = 0;
    for (auto _ : state) {
        qint64 after = 0;
        while (true) {
            Bare b(RelayDB::busyTimeoutMs);
            sqlite3_stmt *st = b.prepare(kRows);
            sqlite3_bind_int64(st, 1, after);
            int n = 0;
            qint64 sum = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                sum += touchRow(st, 13);
                after = sqlite3_column_int64(st, 9);
                ++n;
            }
            sqlite3_finalize(st);
            benchmark::DoNotOptimize(sum);
            rows += n;
            if (n == 0)
                break;
        }
    }
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}

void startRowid_ours(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RelayDB::startRowid(startMoment()));
}

void startRowid_bare(benchmark::State &state)
{
    for (auto _ : state) {
        Bare b(RelayDB::busyTimeoutMs);
        sqlite3_stmt *st = b.prepare("SELECT COALESCE((SELECT MIN(ROWID) FROM message WHERE date > ?), "
                                     "(SELECT COALESCE(MAX(ROWID), 0) + 1 FROM message)) - 1");
        sqlite3_bind_int64(st, 1, startMoment());
        qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(v);
    }
}

void delivered_ours(benchmark::State &state)
{
    const QStringList guids = lastHourGuids();
    for (auto _ : state)
        benchmark::DoNotOptimize(RelayDB::delivered(guids));
    state.counters["guids"] = double(guids.size());
}

void delivered_bare(benchmark::State &state)
{
    const QStringList guids = lastHourGuids();
    std::string sql = "SELECT guid, COALESCE(date_delivered, 0) FROM message WHERE guid IN (";
    for (int i = 0; i < guids.size(); ++i)
        sql += i ? ",?" : "?";
    sql += ")";
    std::vector<QByteArray> utf8;
    for (const QString &g : guids)
        utf8.push_back(g.toUtf8());
    for (auto _ : state) {
        Bare b(RelayDB::busyTimeoutMs);
        sqlite3_stmt *st = b.prepare(sql.c_str());
        for (size_t i = 0; i < utf8.size(); ++i)
            sqlite3_bind_text(st, int(i + 1), utf8[i].constData(), int(utf8[i].size()), SQLITE_TRANSIENT);
        qint64 sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            sum += touchRow(st, 2);
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
    }
}

void ownHandle_ours(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RelayDB::ownHandle());
}

void ownHandle_bare(benchmark::State &state)
{
    for (auto _ : state) {
        Bare b(RelayDB::busyTimeoutMs);
        sqlite3_stmt *st = b.prepare("SELECT account, COUNT(*) n FROM message WHERE is_from_me = 1 AND account IS NOT "
                                     "NULL AND account <> '' GROUP BY account ORDER BY n DESC LIMIT 5");
        qint64 sum = sqlite3_step(st) == SQLITE_ROW ? touchRow(st, 1) : 0;
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
    }
}

void textFromAttributedBody(benchmark::State &state)
{
    const auto &all = bodies();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MessagesDB::textFromAttributedBody(all[i]));
        if (++i == all.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(scan_bare)->Unit(benchmark::kMillisecond);
BENCHMARK(scan_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(rows_bare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(rows_ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(startRowid_bare)->Unit(benchmark::kMillisecond);
BENCHMARK(startRowid_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(delivered_bare)->Unit(benchmark::kMillisecond);
BENCHMARK(delivered_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(ownHandle_bare)->Unit(benchmark::kMillisecond);
BENCHMARK(ownHandle_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(textFromAttributedBody);

int main(int argc, char **argv)
{
    g_path = benchmarkChatDb(argc, argv);
    MessagesDB::setPathOverride(g_path);

    return runWithRatios(argc, argv, {"scan", "rows", "startRowid", "delivered", "ownHandle"});
}
