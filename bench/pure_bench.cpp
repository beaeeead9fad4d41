// The per-frame pure code against the limit it is measured by: memcpy of the
// bytes it produces (the cases are in pure_cases.cpp). Each benchmark reports
// bytes per second; the ratio lines at the end divide each case's time by its
// baseline, measured in the same run.
#include "pure_cases.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, double>& timings()
{
    static std::map<std::string, double> t;
    return t;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            timings()[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printRatios([](const std::string& name) {
            auto found = timings().find(name);
            return found == timings().end() ? -1.0 : found->second;
        });
    }
};

}  // namespace

int main(int argc, char** argv)
{
    for (const BenchCase& c : benchCases()) {
        benchmark::RegisterBenchmark(c.name.c_str(),
                                     [&c](benchmark::State& state) {
                                         auto iteration = c.prepare();
                                         for (auto _ : state)
                                             iteration();
                                         state.SetBytesProcessed(state.iterations() * c.bytes);
                                     })
            ->Unit(c.bytes < (1 << 24) / 4 ? benchmark::kMicrosecond : benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;  // plain text: the ratios are read from a log
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
