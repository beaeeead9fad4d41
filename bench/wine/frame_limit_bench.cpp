// FrameRateLimit under Wine, through the library: the game's frame (Lock of
// its primary, the 2D layer drawn, Unlock, Flip) at 800x600 with the limit 0
// (for reference), 60 and 100, each over a few hundred frames timed one by
// one as each Flip returns. Two kinds of frame: "steady", the frame alone
// (a few milliseconds under Wine, so the limit is what holds it), and
// "uneven", with 0 to 4 ms more of the game's own work before each Flip
// (a fixed pseudo-random series), which the limit should even out. Without a
// limit the share of frames longer than 1/100 s is given too: those the
// limit cannot hold to its step, as the game itself takes longer.
//
// For each case: the median frame time against the target 1/N s, the spread
// (5th to 95th percentile, and the standard deviation) against the target,
// the drift (the time of all the frames against their number times 1/N s,
// which the grid keeps to a fraction of one frame), and the main thread's
// processor time per frame against the frame (the waits sleep; only the last
// millisecond of each is spun).
//
// Each limit runs three times; the rows give the medians and the range.
//
//   tools/wine-run.sh build/release/frame_limit_bench.exe [limits...]   (default 0 60 100)
#include "bench_rows.h"
#include "game_session.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int width = 800, height = 600, warmupFrames = 30, timedFrames = 300;

// A HUD band along the bottom of the 2D layer, the rest the key colour.
std::uint16_t hud(DWORD x, DWORD y) { return std::uint16_t(y > height - 30 ? 0x8410 | (x & 0x1F) : 0); }

enum class Work { steady, uneven };
const char* workName(Work work) { return work == Work::steady ? "steady" : "uneven"; }

// The game's own work before a Flip, spun on the counter: 0 to 4 ms from a
// fixed series, so every run gets the same frames.
void gameWork(Work work, std::uint32_t& seed)
{
    if (work == Work::steady)
        return;
    seed = seed * 1664525u + 1013904223u;
    const double until = nowMs() + double(seed >> 8) / double(1u << 24) * 4.0;
    while (nowMs() < until) {
    }
}

double threadCpuMs()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return -1;
    auto ms = [](FILETIME t) { return double((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
}

struct Series {
    std::vector<double> frameMs;  // each frame: from the previous Flip's return to its own
    std::vector<double> flipMs;   // the Flip call alone (the composite, the real flip, the wait)
    double totalMs = -1;          // all the timed frames
    double cpuMs = -1;            // the main thread's processor time over them
};

Series run(Game& game, Work work)
{
    Series series;
    std::uint32_t seed = 12345;
    double flipStart = 0;
    auto frame = [&] {
        if (FAILED(game.draw(hud)))
            return false;
        gameWork(work, seed);
        flipStart = nowMs();
        return SUCCEEDED(game.primary()->Flip(nullptr, DDFLIP_WAIT));
    };
    for (int i = 0; i < warmupFrames; ++i)
        if (!frame())
            return series;
    const double cpuStart = threadCpuMs();
    const double start = nowMs();
    double previous = start;
    for (int i = 0; i < timedFrames; ++i) {
        if (!frame())
            return series;
        const double now = nowMs();
        series.frameMs.push_back(now - previous);
        series.flipMs.push_back(now - flipStart);
        previous = now;
    }
    series.totalMs = previous - start;
    series.cpuMs = threadCpuMs() - cpuStart;
    return series;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::size_t(fraction * double(values.size() - 1) + 0.5)];
}

double deviation(const std::vector<double>& values)
{
    if (values.size() < 2)
        return -1;
    double mean = 0;
    for (double v : values)
        mean += v;
    mean /= double(values.size());
    double sum = 0;
    for (double v : values)
        sum += (v - mean) * (v - mean);
    return std::sqrt(sum / double(values.size() - 1));
}

// One figure of a case, as a row gives it.
struct Figure {
    std::string name;
    double value;
    const char* unit;
    std::string baseline;  // empty: measured on its own
    double baselineValue;
};

// The figures of one series, with a note of its own.
std::vector<Figure> figures(int limit, Work work, const Series& series)
{
    const std::string name = "FrameRateLimit=" + std::to_string(limit) + " " + workName(work) + ": ";
    if (series.totalMs < 0)
        return {{name + "frames", -1, "ms", "", 0}};
    const double p5 = percentile(series.frameMs, 0.05), p50 = percentile(series.frameMs, 0.5),
                 p95 = percentile(series.frameMs, 0.95), sd = deviation(series.frameMs);
    const double perFrameCpu = series.cpuMs / timedFrames, perFrame = series.totalMs / timedFrames;
    const auto longest = std::max_element(series.frameMs.begin(), series.frameMs.end()) - series.frameMs.begin();
    std::printf("# %s%d frames: median %.3f ms, 5th-95th percentile %.3f-%.3f ms, stddev %.3f ms, shortest %.3f, "
                "longest %.3f (of it the Flip %.3f), all %.1f ms, processor %.2f ms a frame\n",
                name.c_str(), timedFrames, p50, p5, p95, sd, percentile(series.frameMs, 0),
                series.frameMs[std::size_t(longest)], series.flipMs[std::size_t(longest)], series.totalMs,
                perFrameCpu);
    std::vector<Figure> out;
    const std::string frame = name + "frame";
    if (limit <= 0) {
        out.push_back({name + "median frame", p50, "ms", "", 0});
        out.push_back({name + "spread, 5th-95th percentile", p95 - p5, "ms", "", 0});
        out.push_back({name + "standard deviation", sd, "ms", "", 0});
        int overStep = 0;
        for (double ms : series.frameMs)
            overStep += ms > 10.0;
        out.push_back({name + "frames longer than 1/100 s", 100.0 * overStep / timedFrames, "%", "", 0});
        out.push_back({name + "processor time a frame", perFrameCpu, "ms", frame, perFrame});
        return out;
    }
    const double target = 1000.0 / limit, expected = timedFrames * target;
    const std::string step = "1/" + std::to_string(limit) + " s";
    int late = 0;
    for (double ms : series.frameMs)
        late += ms > 1.5 * target;
    std::printf("# %sdrift %+.3f ms over %d frames (%.1f ms against %.1f ms), %d frames over 1.5 x the step\n",
                name.c_str(), series.totalMs - expected, timedFrames, series.totalMs, expected, late);
    out.push_back({name + "median frame", p50, "ms", step, target});
    out.push_back({name + "spread, 5th-95th percentile", p95 - p5, "ms", step, target});
    out.push_back({name + "standard deviation", sd, "ms", step, target});
    out.push_back({name + std::to_string(timedFrames) + " frames", series.totalMs, "ms",
                   std::to_string(timedFrames) + " x " + step, expected});
    out.push_back({name + "drift (all frames against their slots, either way)", std::fabs(series.totalMs - expected),
                   "ms", step, target});
    out.push_back({name + "frames over 1.5 x the step", 100.0 * late / timedFrames, "%", "", 0});
    out.push_back({name + "processor time a frame", perFrameCpu, "ms", frame, perFrame});
    return out;
}

// The rows of one case over its runs: the median of each figure, and the
// range of the ratio (or of the figure itself, without a baseline).
void printRows(const std::vector<std::vector<Figure>>& runs)
{
    if (runs.empty())
        return;
    for (std::size_t i = 0; i < runs[0].size(); ++i) {
        const Figure& first = runs[0][i];
        std::vector<double> values, baselines, spread;
        for (const auto& run : runs) {
            if (i >= run.size() || run[i].value < 0)
                continue;
            values.push_back(run[i].value);
            baselines.push_back(run[i].baselineValue);
            spread.push_back(first.baseline.empty() ? run[i].value
                                                    : run[i].baselineValue > 0 ? run[i].value / run[i].baselineValue
                                                                               : 0);
        }
        std::string line = row(first.name, values.empty() ? -1 : median(values), first.unit, first.baseline,
                               median(baselines), first.unit);
        if (spread.size() > 1) {
            auto [low, high] = std::minmax_element(spread.begin(), spread.end());
            char range[48];
            std::snprintf(range, sizeof range, " (%.2f-%.2f)", *low, *high);
            line.insert(line.size() - 1, range);
        }
        std::fputs(line.c_str(), stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::vector<int> limits;
    for (int i = 1; i < argc; ++i)
        limits.push_back(std::atoi(argv[i]));
    if (limits.empty())
        limits = {0, 60, 100};
    std::printf("# the game's frame (Lock + 2D layer + Unlock + Flip) at %dx%d, %d frames after %d, each timed\n",
                width, height, timedFrames, warmupFrames);
    {
        // Not timed: the first DirectDraw of a process pays for setting up Wine's renderer.
        Game first(width, height);
        if (first.ready()) {
            first.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0);
            run(first, Work::steady);
        }
    }
    // Each limit three times, each with a fresh library (the setting is read as
    // it attaches): a shared machine's load moves the odd frame, so the table
    // gives the medians and the range.
    constexpr int repeats = 3;
    for (int limit : limits) {
        std::vector<std::vector<Figure>> steady, uneven;
        for (int repeat = 0; repeat < repeats; ++repeat) {
            Game game(width, height, "FrameRateLimit=" + std::to_string(limit) + "\n");
            if (!game.ready())
                continue;
            game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0);  // any mode but the menu's is the game's
            steady.push_back(figures(limit, Work::steady, run(game, Work::steady)));
            uneven.push_back(figures(limit, Work::uneven, run(game, Work::uneven)));
        }
        if (steady.empty())
            std::fputs(row("FrameRateLimit=" + std::to_string(limit) + ": the game's setup", -1, "ms", "", 0, "")
                           .c_str(),
                       stdout);
        printRows(steady);
        printRows(uneven);
    }
    return 0;
}
