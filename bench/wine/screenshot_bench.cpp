// The game's frame under Wine with PrintScreen held, through the library:
// Lock of its primary, the 2D layer drawn, Unlock, Flip (which composites,
// converts the back buffer into a screenshot buffer and hands it to the
// writer thread), timed as a whole because Wine renders on its own thread.
// With 0, 100 and 1000 screenshots already in the folder, against the same
// frame without PrintScreen plus two memcpy of a 32-bit frame, and against
// the frame in an empty folder. Then what reading a frame back costs on Wine
// itself, without the library, and the conversion alone against memcpy.
// Each run is done with every processor and again with the process pinned to
// one, as MultiCoreFix=1 pins the game.
//
//   tools/wine-run.sh build/release/screenshot_bench.exe
#include "bench_rows.h"
#include "game_session.h"

#include "present/screenshot_convert.h"
#include "present/screenshot_layout.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int width = 1920, height = 1080, warmupFrames = 5, timedFrames = 30;

std::uint16_t hud(DWORD x, DWORD y) { return std::uint16_t(y > 1000 && x < 400 ? 0xF800 : 0); }

// Milliseconds per frame of the game's Lock + layer + Unlock + Flip.
double frameMs(Game& game)
{
    auto frame = [&] { return SUCCEEDED(game.draw(hud)) && SUCCEEDED(game.primary()->Flip(nullptr, DDFLIP_WAIT)); };
    return msPerFrame(frame, warmupFrames, timedFrames);
}

// The frame with PrintScreen held in a folder that already holds `existing`
// screenshots (small stand-in files); every file written is waited for after
// the timing, so one case's writes never fall into the next case's frames.
double heldFrameMs(int existing)
{
    Game game(width, height);
    if (!game.ready())
        return -1;
    game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0);
    for (int n = 1; n <= existing; ++n)
        game.folder().write("screenshot" + std::to_string(n) + ".bmp", "x");
    double ms = -1;
    withPrintScreenHeld([&](bool down) {
        if (down)
            ms = frameMs(game);
    });
    if (ms >= 0 && !waitForFile(game.folder(), "screenshot" + std::to_string(existing + warmupFrames + timedFrames) + ".bmp", 60000))
        ms = -1;
    return ms;
}

double releasedFrameMs()
{
    Game game(width, height);
    if (!game.ready())
        return -1;
    game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0);
    return frameMs(game);
}

// The platform's own price of reading a frame back, without the library: a
// 32-bit flip chain on Wine's DirectDraw, each frame a
// colour fill of the back buffer (drawn by the GPU, as the game's picture is)
// and a Flip, with or without a read-only lock of the whole back buffer before
// the Flip (what any screenshot must do to see the picture: Wine then fetches
// it from the GPU).
double directlyMs(bool readBack)
{
    char path[MAX_PATH];
    GetSystemDirectoryA(path, MAX_PATH);
    std::strcat(path, "\\ddraw.dll");
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(path), "DirectDrawCreate")));
    IDirectDraw* first = nullptr;
    if (!create || FAILED(create(nullptr, &first, nullptr)))
        return -1;
    IDirectDraw4* dd = nullptr;
    first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd));
    first->Release();
    if (!dd)
        return -1;
    HWND window = CreateWindowExA(0, "STATIC", "bench", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
    dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    dd->SetDisplayMode(width, height, 32, 0, 0);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
    desc.dwBackBufferCount = 1;
    IDirectDrawSurface4 *primary = nullptr, *back = nullptr;
    DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
    double ms = -1;
    if (SUCCEEDED(dd->CreateSurface(&desc, &primary, nullptr)) && SUCCEEDED(primary->GetAttachedSurface(&caps, &back))) {
        SetForegroundWindow(window);
        pumpMessages(50);
        auto lockBack = [&](DWORD flags, auto use) {
            DDSURFACEDESC2 locked{};
            locked.dwSize = sizeof locked;
            if (FAILED(back->Lock(nullptr, &locked, DDLOCK_WAIT | flags, nullptr)))
                return false;
            use(locked);
            back->Unlock(nullptr);
            return true;
        };
        DWORD colour = 0;
        auto frame = [&] {
            // Drawn by the GPU, as the 3D view and the composite are.
            DDBLTFX fill{};
            fill.dwSize = sizeof fill;
            fill.dwFillColor = colour += 0x010203;
            bool drawn = SUCCEEDED(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill));
            if (drawn && readBack)
                drawn = lockBack(DDLOCK_READONLY, [](const DDSURFACEDESC2&) {});
            return drawn && SUCCEEDED(primary->Flip(nullptr, DDFLIP_WAIT));
        };
        for (int i = 0; i < warmupFrames && frame(); ++i) {
        }
        double start = nowMs();
        int i = 0;
        for (; i < timedFrames && frame(); ++i) {
        }
        if (i == timedFrames)
            ms = (nowMs() - start) / timedFrames;
    }
    if (back)
        back->Release();
    if (primary)
        primary->Release();
    dd->RestoreDisplayMode();
    dd->Release();
    DestroyWindow(window);
    return ms;
}

template <typename Work>
double bestMs(Work work, int repeats = 20)
{
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        double start = nowMs();
        work();
        best = std::min(best, nowMs() - start);
    }
    return best;
}

void run(const char* processors)
{
    std::vector<std::uint8_t> frameA(std::size_t(width) * height * 4, 0x5A), frameB(frameA.size());
    std::vector<std::uint8_t> image(*screenshotBufferBytes(width, height));
    for (std::size_t i = 0; i < frameA.size(); ++i)
        frameA[i] = std::uint8_t(i * 13);
    const double memcpyMs = bestMs([&] { std::memcpy(frameB.data(), frameA.data(), frameA.size()); });
    const double plainMs = bestMs([&] { convertScreenshot(image.data(), frameA.data(), width * 4, width, height); });
    const double fastMs = bestMs([&] { convertScreenshotFast(image.data(), frameA.data(), width * 4, width, height); });

    const double released = releasedFrameMs();
    const double held0 = heldFrameMs(0), held100 = heldFrameMs(100), held1000 = heldFrameMs(1000);
    const double floor = released < 0 ? -1 : released + 2 * memcpyMs;

    const double direct = directlyMs(false), directReadBack = directlyMs(true);
    const std::string tag = std::string(" (") + processors + ")";
    std::printf("# %dx%d, %d timed frames per case; conversion %s\n", width, height, timedFrames,
                screenshotConversionUsesSse2() ? "SSE2" : "plain");
    std::printf("%s", row("frame without PrintScreen" + tag, released, "ms", "", 0, "").c_str());
    std::printf("%s", row("memcpy of a 32-bit frame" + tag, memcpyMs, "ms", "", 0, "").c_str());
    for (auto [existing, ms] : {std::pair{0, held0}, std::pair{100, held100}, std::pair{1000, held1000}}) {
        std::string name = "frame, PrintScreen held, " + std::to_string(existing) + " present" + tag;
        std::printf("%s", row(name, ms, "ms", "without PrintScreen + 2 memcpy", floor, "ms").c_str());
        if (existing)
            std::printf("%s", row(name, ms, "ms", "held, 0 present", held0, "ms").c_str());
    }
    std::printf("%s", row("Wine directly: frame with a read-only lock of the back buffer" + tag, directReadBack, "ms",
                          "Wine directly: the frame alone", direct, "ms").c_str());
    std::printf("%s", row("conversion, SSE2 form" + tag, fastMs, "ms", "memcpy of a 32-bit frame", memcpyMs, "ms").c_str());
    std::printf("%s", row("conversion, plain form" + tag, plainMs, "ms", "memcpy of a 32-bit frame", memcpyMs, "ms").c_str());
    std::fflush(stdout);
}

}  // namespace

int main()
{
    run("all processors");
    SetProcessAffinityMask(GetCurrentProcess(), 1);
    run("one processor");
    return 0;
}
