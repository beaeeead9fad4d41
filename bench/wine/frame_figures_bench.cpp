// What ShowFrameRate and FrameLog cost the game's frame under Wine, through
// the built DLL at 1920x1080: the 3D view cleared, the 2D layer drawn, Flip;
// with each of them on against the same frame with both off, for the
// blitter's composite (UseSysMemOverlay=0) and the processor's (2). The
// sessions run in turn, five rounds of each (a shared machine's load moves
// between sessions); the table gives the medians and the range of each case.
// MultiCoreFix=2 throughout, the setting for Wine.
//
//   tools/wine-run.sh build/release/frame_figures_bench.exe
#include "bench_rows.h"
#include "game_session.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int width = 1920, height = 1080;
constexpr int warmupFrames = 8, timedFrames = 60, rounds = 5;

std::uint16_t hud(DWORD x, DWORD y) { return y > 1000 && x < 600 ? 0xFFFF : 0; }

// The game's thread's processor time so far, in ms: less moved by the
// machine's other load than the frame's wall time.
double threadMs()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    auto ms = [](FILETIME t) { return double((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0; };
    return ms(kernel) + ms(user);
}

struct Measured {
    double frameMs = -1, processorMs = -1;
};

Measured measure(const std::string& settings)
{
    Measured out;
    Game game(width, height, settings + "MultiCoreFix=2\n");
    if (!game.ready() || FAILED(game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0)) || !game.start3D())
        return out;
    D3DRECT all{0, 0, width, height};
    auto frame = [&] {
        game.viewport()->Clear2(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00102030, 1.0f, 0);
        return game.draw(hud) == DD_OK && game.primary()->Flip(nullptr, DDFLIP_WAIT) == DD_OK;
    };
    for (int i = 0; i < warmupFrames; ++i)
        if (!frame())
            return out;
    const double startMs = nowMs(), startProcessor = threadMs();
    for (int i = 0; i < timedFrames; ++i)
        if (!frame())
            return out;
    out.processorMs = (threadMs() - startProcessor) / timedFrames;
    out.frameMs = (nowMs() - startMs) / timedFrames;
    return out;
}

struct Case {
    const char* name;
    const char* settings;
};
constexpr Case cases[] = {
    {"off", ""},
    {"ShowFrameRate=1", "ShowFrameRate=1\n"},
    {"FrameLog=1", "FrameLog=1\n"},
    {"both", "ShowFrameRate=1\nFrameLog=1\n"},
};

}  // namespace

int main()
{
    std::map<std::string, std::vector<double>> samples, processor;
    for (int round = 0; round < rounds; ++round)
        for (int variant : {0, 2})
            for (const Case& c : cases) {
                const std::string key = std::to_string(variant) + c.name;
                const Measured m = measure("UseSysMemOverlay=" + std::to_string(variant) + "\n" + c.settings);
                if (m.frameMs >= 0) {
                    samples[key].push_back(m.frameMs);
                    processor[key].push_back(m.processorMs);
                }
            }
    std::string table;
    for (int variant : {0, 2}) {
        const std::vector<double>& off = samples[std::to_string(variant) + "off"];
        if (off.empty())
            continue;
        auto [low, high] = std::minmax_element(off.begin(), off.end());
        std::printf("# both off, UseSysMemOverlay=%d: %.1f-%.1f ms over the rounds\n", variant, *low, *high);
    }
    for (int variant : {0, 2}) {
        const std::string overlay = " 1920x1080 UseSysMemOverlay=" + std::to_string(variant);
        const double off = median(samples[std::to_string(variant) + "off"]);
        for (const Case& c : cases) {
            if (std::string(c.name) == "off")
                continue;
            const std::vector<double>& measured = samples[std::to_string(variant) + c.name];
            std::string line = row(std::string("frame ") + c.name + overlay, median(measured), "ms",
                                   "frame with both off" + overlay, off, "ms");
            if (!measured.empty()) {
                auto [low, high] = std::minmax_element(measured.begin(), measured.end());
                char spread[48];
                std::snprintf(spread, sizeof spread, " (%.1f-%.1f ms)", *low, *high);
                line.insert(line.size() - 1, spread);
            }
            table += line;
            table += row(std::string("processor time, game's thread, frame ") + c.name + overlay,
                         median(processor[std::to_string(variant) + c.name]), "ms",
                         "the same with both off" + overlay, median(processor[std::to_string(variant) + "off"]), "ms");
        }
    }
    std::fputs(table.c_str(), stdout);
    return 0;
}
