#pragma once

// A console reporter that also prints, once every benchmark has run, the ratio
// of each "<name>_ours" to its "<name>_bare" twin: our code against the same
// SQL run bare through SQLite, measured in one run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(std::vector<std::string> names)
        : m_names(std::move(names))
    {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-14s %14s %14s %8s\n", "query", "ours (ms)", "bare (ms)", "ratio");
        for (const std::string &name : m_names) {
            const auto ours = m_times.find(name + "_ours");
            const auto bare = m_times.find(name + "_bare");
            if (ours == m_times.end() || bare == m_times.end())
                continue;
            std::printf("%-14s %14.3f %14.3f %8.2f\n", name.c_str(), ours->second, bare->second,
                        ours->second / bare->second);
        }
    }

private:
    std::vector<std::string> m_names;
    std::map<std::string, double> m_times;
};

// Runs the registered benchmarks with their arguments, then prints the ratios of the given pairs.
inline int runWithRatios(int &argc, char **argv, std::vector<std::string> pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
