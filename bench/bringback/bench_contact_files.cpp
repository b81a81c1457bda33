// The contact reader on one file at its size limit (32 MiB), in each shape
// that costs a careless reader most: nothing but line feeds, a short line
// repeated, a short line ended by a lone carriage return, a quoted-printable value broken softly on every line, a value
// and a head of semicolons, folded continuation lines, one name of the
// whole file's length, one card of numbers, and the most cards a file holds;
// and a folder of three files of short lines, of which
// a scan reads its budget. Each iteration is a whole scan of the folder, as
// Bring back runs it. Besides the time, each shape reports its peak memory
// (`peakMiB`, the resident high-water mark while it ran, measured from a
// reset before its first iteration) and how much that rose above the
// process's size before it (`growthMiB`).
//   bench_contact_files [benchmark options]

#include "platform/ContactStore.h"
#include "platform/VCardReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;

constexpr qint64 fileSize = VCardContactStore::fileLimit;

// Writes one file of `fileSize` bytes: `head`, then `piece` over and over, then `tail`.
QString writeFile(const QString &name, const QByteArray &head, const QByteArray &piece, const QByteArray &tail,
                  const QString &fileName = QStringLiteral("all.vcf"))
{
    const QString folder = g_dir->filePath(name);
    QDir().mkpath(folder);
    QFile file(folder + u'/' + fileName);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    QByteArray block;
    const qint64 body = fileSize - head.size() - tail.size();
    while (block.size() < (1 << 20))
        block += piece;
    file.write(head);
    qint64 written = 0;
    while (written + block.size() <= body)
        written += file.write(block);
    file.write(block.left((body - written) / piece.size() * piece.size()));
    written += (body - written) / piece.size() * piece.size();
    file.write(QByteArray(body - written, '\n'));
    file.write(tail);
    return folder;
}

// The process's resident size now and at its peak since the last reset, in KiB.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').front().toLongLong();
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void scan(benchmark::State &state, const QString &folder)
{
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        bytes += file.size();
    resetPeak();
    const qint64 before = statusKiB("VmRSS:");
    std::size_t cards = 0;
    for (auto _ : state) {
        const std::vector<ContactCard> read = VCardContactStore(folder).contacts();
        cards = read.size();
        benchmark::DoNotOptimize(read.data());
    }
    const qint64 peak = statusKiB("VmHWM:");
    state.SetBytesProcessed(state.iterations() * std::min(VCardContactStore::Limits().scan, bytes));
    state.counters["cards"] = double(cards);
    state.counters["peakMiB"] = double(peak) / 1024;
    state.counters["growthMiB"] = double(peak - before) / 1024;
}

const QByteArray begin = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
const QByteArray end = "\r\nEND:VCARD\r\n";

} // namespace

int main(int argc, char **argv)
{
    g_dir = std::make_unique<QTemporaryDir>();
    std::vector<std::pair<const char *, QString>> shapes{
        {"lineFeeds", writeFile(QStringLiteral("lf"), {}, "\n", {})},
        {"shortLines", writeFile(QStringLiteral("a"), begin, "a\n", end)},
        {"loneCarriageReturns", writeFile(QStringLiteral("cr"), begin + "NOTE:", "x\r", end)},
        {"softBreaks", writeFile(QStringLiteral("qp"), begin + "N;ENCODING=QUOTED-PRINTABLE:", "=\n", end)},
        {"semicolonValue", writeFile(QStringLiteral("semi"), begin + "N:", ";", end)},
        {"semicolonHead", writeFile(QStringLiteral("head"), begin + "N", ";", ":Kovac;Mira" + end)},
        {"folded", writeFile(QStringLiteral("fold"), begin + "NOTE:", "\n x", end)},
        {"longName", writeFile(QStringLiteral("name"), begin + "FN:", "a", "\r\nTEL:+15552010001" + end)},
        {"manyNumbers", writeFile(QStringLiteral("tel"), begin + "N:Kovac;Mira\r\n", "TEL:1\n", end)},
        {"manyCards", writeFile(QStringLiteral("cards"), {}, "BEGIN:VCARD\nN:a;b\nTEL:1\nEND:VCARD\n", {})},
    };
    // Three such files: the scan stops at its budget, two files' worth.
    for (int i = 0; i < 3; ++i)
        writeFile(QStringLiteral("three"), begin, "a\n", end, QStringLiteral("%1.vcf").arg(i));
    shapes.emplace_back("threeFilesOfShortLines", g_dir->filePath(QStringLiteral("three")));
    for (const auto &[name, folder] : shapes)
        benchmark::RegisterBenchmark(name, scan, folder)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_dir.reset();
    return 0;
}
