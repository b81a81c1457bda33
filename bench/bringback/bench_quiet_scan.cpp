// The quiet-conversation scan on a large database (1,000,000 messages in
// 20,000 chats), beside the same statements run bare through the SQLite C
// API, with the ratio printed at the end.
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

// The chats whose lines the scan reads, found once.
const QStringList &pickedGuids()
{
    static const QStringList guids = [] {
        QStringList out;
        QuietScan::withDB([&](const sqlite::Connection &db) {
            const auto chats = QuietScan::readChats(db, boundBefore(365), true);
            for (const auto &chat : QuietScan::quietChats(*chats, boundBefore(21), boundBefore(365), 400))
                out << chat.guid;
            return std::optional(true);
        });
        return out;
    }();
    return guids;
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

void scan_bare(benchmark::State &state)
{
    const QByteArray chats = QuietScan::chatQuery(true);
    const QByteArray lines = QuietScan::linesQuery();
    std::vector<QByteArray> guids;
    for (const QString &guid : pickedGuids())
        guids.push_back(guid.toUtf8());
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(g_path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(db, QuietScan::busyTimeoutMs);
        qint64 sum = 0;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, chats.constData(), int(chats.size()), &st, nullptr);
        sqlite3_bind_int64(st, 1, boundBefore(365));
        while (sqlite3_step(st) == SQLITE_ROW)
            sum += touchRow(st, 6);
        sqlite3_finalize(st);
        for (const QByteArray &guid : guids) {
            sqlite3_prepare_v2(db, lines.constData(), int(lines.size()), &st, nullptr);
            sqlite3_bind_text(st, 1, guid.constData(), int(guid.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                sum += touchRow(st, 3);
            sqlite3_finalize(st);
        }
        sqlite3_close_v2(db);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["chats"] = double(guids.size());
}

} // namespace

BENCHMARK(scan_bare)->Unit(benchmark::kMillisecond);
BENCHMARK(scan_ours)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    g_path = benchmarkChatDb(argc, argv);
    MessagesDB::setPathOverride(g_path);

    return runWithRatios(argc, argv, {"scan"});
}
