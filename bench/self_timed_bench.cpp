// The cases of pure_cases.cpp timed by themselves, for builds without Google
// Benchmark (the -m32 one: the DLL's code size, no 32-bit library installed).
// Each case runs for about a quarter of a second after a warm-up; the median
// iteration counts. Same ratio lines as pure_bench.
//   cmake -S bench -B build/bench32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench32 && build/bench32/pure_bench_timed [filter]
#include "pure_cases.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::string filter = argc > 1 ? argv[1] : "";
    const double quota = argc > 2 ? std::stod(argv[2]) : 0.25;  // seconds per case
    using Clock = std::chrono::steady_clock;
    std::map<std::string, double> median;
    std::printf("%-36s %12s %10s %8s\n", "case", "median ms", "GB/s", "runs");
    for (const BenchCase& c : benchCases()) {
        // The baselines always run, so every ratio has its divisor.
        if (!filter.empty() && !c.baseline.empty() && c.name.find(filter) == std::string::npos)
            continue;
        auto iteration = c.prepare();
        for (int i = 0; i < 3; ++i)
            iteration();
        std::vector<double> runs;
        const auto start = Clock::now();
        while (runs.size() < 5 || (std::chrono::duration<double>(Clock::now() - start).count() < quota &&
                                   runs.size() < 100000)) {
            const auto before = Clock::now();
            iteration();
            runs.push_back(std::chrono::duration<double>(Clock::now() - before).count());
        }
        std::nth_element(runs.begin(), runs.begin() + std::ptrdiff_t(runs.size() / 2), runs.end());
        const double seconds = runs[runs.size() / 2];
        median[c.name] = seconds;
        std::printf("%-36s %12.4f %10.2f %8zu\n", c.name.c_str(), seconds * 1e3, double(c.bytes) / seconds / 1e9,
                    runs.size());
    }
    printRatios([&](const std::string& name) {
        auto found = median.find(name);
        return found == median.end() ? -1.0 : found->second;
    });
}
