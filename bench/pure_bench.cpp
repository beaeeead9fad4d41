// The per-frame pure code against the limit it is measured by: memcpy of the
// same bytes. Each benchmark reports bytes per second; the ratio lines at the
// end divide each case's time by its memcpy baseline, measured in the same run.
#include "present/composite.h"
#include "present/screenshot_layout.h"
#include "proxies/vertex_depth.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t width = 1920, height = 1080;

std::map<std::string, double>& timings()
{
    static std::map<std::string, double> t;
    return t;
}

// The 2D layer of a game frame: mostly the key colour, with a HUD band.
std::vector<std::uint16_t> overlay(double keyShare)
{
    std::vector<std::uint16_t> pixels(width * height);
    for (std::uint32_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i % 1000) < keyShare * 1000 ? 0 : std::uint16_t(0x8410 + i % 7);
    return pixels;
}

void composite(benchmark::State& state, double keyShare)
{
    auto source = overlay(keyShare);
    std::vector<std::uint32_t> back(width * height, 0x00102030);
    for (auto _ : state) {
        compositeOverlay565(reinterpret_cast<const std::uint8_t*>(source.data()), width * 2,
                            reinterpret_cast<std::uint8_t*>(back.data()), width * 4, width, height, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(width) * height * 4);
}

void memcpyFrame(benchmark::State& state)
{
    std::vector<std::uint32_t> from(width * height, 1), to(width * height);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(width) * height * 4);
}

void screenshotConversion(benchmark::State& state)
{
    std::vector<std::uint32_t> screen(width * height, 0x00112233);
    std::vector<std::uint8_t> image(*screenshotBufferBytes(width, height));
    for (auto _ : state) {
        convertScreenshot(image.data(), screen.data(), width * 4, width, height);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(width) * height * 4);
}

constexpr std::uint32_t vertices = 65536;  // 2 MiB of 32-byte vertices

void clampDepths(benchmark::State& state)
{
    std::vector<std::uint8_t> buffer(vertices * 32);
    for (std::uint32_t i = 0; i < vertices; ++i) {
        float z = (i % 3) ? 0.5f : 1.25f;
        std::memcpy(buffer.data() + i * 32 + 8, &z, 4);
    }
    for (auto _ : state) {
        clampVertexDepths(buffer.data(), 0x1C4, vertices);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(buffer.size()));
}

void memcpyVertices(benchmark::State& state)
{
    std::vector<std::uint8_t> from(vertices * 32, 1), to(vertices * 32);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(to.size()));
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
        auto ratio = [](const char* name, const char* baseline) {
            auto& t = timings();
            if (t.count(name) && t.count(baseline))
                std::printf("%-40s %6.2f x %s\n", name, t[name] / t[baseline], baseline);
        };
        std::printf("\nTime relative to memcpy of the same bytes (one run):\n");
        ratio("composite/all_hud", "memcpy_frame");
        ratio("composite/90pc_key", "memcpy_frame");
        ratio("screenshot_conversion", "memcpy_frame");
        ratio("clamp_depths", "memcpy_vertices");
    }
};

}  // namespace

BENCHMARK(memcpyFrame)->Name("memcpy_frame")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(composite, all_hud, 0.0)->Name("composite/all_hud")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(composite, 90pc_key, 0.9)->Name("composite/90pc_key")->Unit(benchmark::kMillisecond);
BENCHMARK(screenshotConversion)->Name("screenshot_conversion")->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyVertices)->Name("memcpy_vertices")->Unit(benchmark::kMicrosecond);
BENCHMARK(clampDepths)->Name("clamp_depths")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;  // plain text: the ratios are read from a log
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
