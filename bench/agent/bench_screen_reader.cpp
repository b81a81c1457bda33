#include "agent/ScreenReader.h"
#include "support/MemoryNode.h"

#include <benchmark/benchmark.h>

namespace {

// A window of 4,000 nodes: 40 sections, each a group holding 5 interactive
// elements and static texts of about 1,000 characters. `sensitive` makes
// every text line one that the page-text filter drops, so no line is skipped.
std::shared_ptr<MemoryNode> window(bool sensitive)
{
    const QString words = QStringLiteral("Quarterly pipeline review with the regional sales team, ");
    const QString longText = (sensitive ? QStringLiteral("Your password ") : QString()) + words.repeated(18);
    const QString longLabel = QStringLiteral("Open the  contact\n record for ") + words.repeated(4);

    auto root = MemoryNode::make(QStringLiteral("AXWindow"), QStringLiteral("CRM"));
    auto web = root->add(MemoryNode::make(QStringLiteral("AXWebArea")));
    web->attrs.url = QStringLiteral("https://crm.example.com/contacts");
    int nodes = 2;
    for (int section = 0; section < 40; ++section) {
        auto group = web->add(MemoryNode::make(QStringLiteral("AXGroup")));
        ++nodes;
        for (int i = 0; i < 5; ++i) {
            static const QString roles[] = {QStringLiteral("AXButton"), QStringLiteral("AXLink"),
                                            QStringLiteral("AXTextField"), QStringLiteral("AXCheckBox"),
                                            QStringLiteral("AXPopUpButton")};
            auto element = group->add(MemoryNode::make(roles[i], longLabel));
            element->attrs.value = longText;
            element->attrs.url = QStringLiteral("https://crm.example.com/contacts/%1").arg(section * 5 + i);
            element->attrs.identifier = QStringLiteral("field-%1").arg(i);
            ++nodes;
        }
        const int texts = section < 39 ? 94 : 4000 - nodes - 1;
        for (int i = 0; i < texts && nodes < 4000; ++i) {
            auto text = group->add(MemoryNode::make(QStringLiteral("AXStaticText")));
            text->attrs.value = longText;
            ++nodes;
        }
    }
    return root;
}

void readWindow(benchmark::State &state, bool sensitive)
{
    const auto root = window(sensitive);
    for (auto _ : state) {
        auto result = ScreenReader::read(root);
        benchmark::DoNotOptimize(result);
        if (result.elements.size() != 200)
            state.SkipWithError("expected 200 elements");
    }
}

void BM_ReadWindow(benchmark::State &state)
{
    readWindow(state, false);
}

void BM_ReadWindowAllTextFiltered(benchmark::State &state)
{
    readWindow(state, true);
}

// A hostile page: 4,000 lines, each one character as the user sees it but a
// thousand UTF-16 units long (a letter under a pile of combining marks).
void BM_ReadWindowHugeClusters(benchmark::State &state)
{
    const QString cluster = QStringLiteral("a") + QString(1000, QChar(0x0301));
    auto root = MemoryNode::make(QStringLiteral("AXWindow"));
    for (int i = 0; i < 3999; ++i)
        root->add(MemoryNode::make(QStringLiteral("AXStaticText"), cluster));
    for (auto _ : state) {
        auto result = ScreenReader::read(root);
        benchmark::DoNotOptimize(result);
    }
}

} // namespace

BENCHMARK(BM_ReadWindowHugeClusters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadWindowAllTextFiltered)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
