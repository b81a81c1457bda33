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

#include <algorithm>
#include <cstdio>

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
    const QByteArray totals = QuietScan::totalsQuery();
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
        while (sqlite3_step(st) == SQLITE_ROW)
            sum += touchRow(st, 4);
        sqlite3_finalize(st);
        sqlite3_prepare_v2(db, totals.constData(), int(totals.size()), &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            sum += touchRow(st, 3);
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

} // namespace

BENCHMARK(scan_bare)->Unit(benchmark::kMillisecond);
BENCHMARK(scan_ours)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    g_path = benchmarkChatDb(argc, argv);
    MessagesDB::setPathOverride(g_path);
    if (!totalsAgree())
        return 1;

    return runWithRatios(argc, argv, {"scan"});
}
