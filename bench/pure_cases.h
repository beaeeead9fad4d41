#pragma once
// The per-frame and per-load pure code, each case beside the limit it is
// measured by (memcpy of the bytes it produces), for both drivers: Google
// Benchmark (pure_bench, 64-bit) and the self-timing one (pure_bench_timed,
// which also builds -m32, where the DLL's own code size lives).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct BenchCase {
    std::string name;
    std::string baseline;  // the case this one is divided by; empty for a baseline
    std::int64_t bytes;    // produced per iteration, for the throughput column
    // Makes the case's buffers and returns one iteration over them.
    std::function<std::function<void()>()> prepare;
};

const std::vector<BenchCase>& benchCases();

// "name  ratio x baseline" for every case whose baseline was measured;
// seconds(name) < 0 means not measured in this run.
void printRatios(const std::function<double(const std::string&)>& seconds);
