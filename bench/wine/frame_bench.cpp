// The game's whole frame under Wine (Lock of its primary, the 2D layer drawn,
// Unlock, Flip) through the library, against the floor measured in the same
// process: the same calls made directly on Wine's DirectDraw with the same
// window, the same 32-bit flip chain and the same locks (the game's lock of
// the same kind of 16-bit overlay; for UseSysMemOverlay=2 also the locks of
// the overlay and the back buffer) and the same clear of the overlay, with
// the composite replaced by one memcpy of a 32-bit frame (into the locked back
// buffer where there is one): the least any way of putting the 2D layer over
// the picture has to do.
//
// Wine renders on its own thread: Flip returns before the frame is done and the
// next Lock waits for it, so only the whole frame is timed. MultiCoreFix sets
// the processor mask of the process, so each value runs in child processes of
// its own (this program again, from a fresh folder with its morva.ini), three
// in turn, and the table gives the medians with the spread of the ratio.
//
//   tools/wine-run.sh build/release/frame_bench.exe [MultiCoreFix values...]
//   (default 0 1 2; "child N" is the child's own command line)
#include "bench_rows.h"

#include <ddraw.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int warmupFrames = 8, timedFrames = 60;

struct Resolution {
    int width, height;
};
constexpr Resolution resolutions[] = {{1280, 720}, {1920, 1080}, {2560, 1440}};

// The 2D layer the game draws each frame: "sparse" is a HUD band of about 5 %
// of the rows (the rest stays the key colour the library cleared it to),
// "full" writes a non-key colour into every pixel.
enum class Layer { sparse, full };
constexpr Layer layers[] = {Layer::sparse, Layer::full};
const char* layerName(Layer layer) { return layer == Layer::sparse ? "sparse" : "full"; }

void drawLayer(const DDSURFACEDESC2& desc, Layer layer)
{
    const DWORD firstRow = layer == Layer::sparse ? desc.dwHeight - desc.dwHeight / 20 : 0;
    for (DWORD y = firstRow; y < desc.dwHeight; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(desc.lpSurface) + y * desc.lPitch);
        for (DWORD x = 0; x < desc.dwWidth; ++x)
            row[x] = std::uint16_t(0x8410 | (x & 0x1F));
    }
}

// Draws the layer through a lock of `surface`, as the game does.
bool drawThrough(IDirectDrawSurface4* surface, Layer layer)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (FAILED(surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
        return false;
    drawLayer(desc, layer);
    surface->Unlock(nullptr);
    return true;
}

// Milliseconds per frame over the timed frames, after the warm-up.
template <typename Frame>
double framesMs(Frame frame)
{
    return msPerFrame(frame, warmupFrames, timedFrames);
}

void pump()
{
    MSG message;
    for (int i = 0; i < 10; ++i) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(5);
    }
}

std::string folderOfThisProgram()
{
    char module[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string path(module, length);
    return path.substr(0, path.find_last_of("\\/"));
}

// ---- Through the library: ddraw.dll of this folder, attached with the case's settings.

void writeSettings(int fix, Resolution r, int overlayVariant)
{
    std::string ini = "[Main]\nVideoFix=0\nMultiCoreFix=" + std::to_string(fix) + "\ngWidth=" +
                      std::to_string(r.width) + "\ngHeight=" + std::to_string(r.height) +
                      "\nUseSysMemOverlay=" + std::to_string(overlayVariant) + "\n";
    HANDLE file = CreateFileA("morva.ini", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, ini.data(), DWORD(ini.size()), &written, nullptr);
    CloseHandle(file);
}

using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);

IDirectDraw4* createFrom(HMODULE module)
{
    auto create = reinterpret_cast<Create>(
        reinterpret_cast<void*>(module ? GetProcAddress(module, "DirectDrawCreate") : nullptr));
    IDirectDraw* first = nullptr;
    if (!create || FAILED(create(nullptr, &first, nullptr)))
        return nullptr;
    IDirectDraw4* dd4 = nullptr;
    first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4));
    first->Release();
    return dd4;
}

// The game's setup (menu mode, its primary, then game mode), each layer timed.
std::map<Layer, double> throughTheLibrary(HWND window, int fix, Resolution r, int overlayVariant)
{
    std::map<Layer, double> ms{{Layer::sparse, -1}, {Layer::full, -1}};
    writeSettings(fix, r, overlayVariant);
    HMODULE library = LoadLibraryA((folderOfThisProgram() + "\\ddraw.dll").c_str());
    IDirectDraw4* dd4 = createFrom(library);
    if (!dd4)
        return ms;
    dd4->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    dd4->SetDisplayMode(640, 480, 16, 0, 0);
    DDSURFACEDESC2 request{};
    request.dwSize = sizeof request;
    request.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    request.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    request.dwBackBufferCount = 1;
    IDirectDrawSurface4* primary = nullptr;
    if (SUCCEEDED(dd4->CreateSurface(&request, &primary, nullptr))) {
        dd4->SetDisplayMode(1024, 768, 16, 0, 0);  // any mode but the menu's is the game's
        SetForegroundWindow(window);
        pump();
        for (Layer layer : layers)
            ms[layer] = framesMs([&] {
                return drawThrough(primary, layer) && SUCCEEDED(primary->Flip(nullptr, DDFLIP_WAIT));
            });
        primary->Release();
    }
    // The library's own reference too, so that the real teardown runs before
    // the unload (inside FreeLibrary it would wait for the loader lock).
    for (int i = 0; i < 8 && dd4->Release() != 0; ++i) {
    }
    FreeLibrary(library);
    return ms;
}

// ---- The floor: the same window, chain and locks on Wine's DirectDraw directly.

std::map<Layer, double> floorDirectly(HWND window, Resolution r, int overlayVariant)
{
    const bool systemMemoryOverlay = overlayVariant != 0;
    std::map<Layer, double> ms{{Layer::sparse, -1}, {Layer::full, -1}};
    char path[MAX_PATH];
    GetSystemDirectoryA(path, MAX_PATH);
    std::strcat(path, "\\ddraw.dll");
    IDirectDraw4* dd = createFrom(LoadLibraryA(path));
    if (!dd)
        return ms;
    dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    dd->SetDisplayMode(DWORD(r.width), DWORD(r.height), 32, 0, 0);
    // The game's window as the library leaves it: no frame, covering the screen.
    SetWindowLongA(window, GWL_STYLE, 0);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, r.width, r.height, SWP_SHOWWINDOW);
    DDSURFACEDESC2 chain{};
    chain.dwSize = sizeof chain;
    chain.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    chain.ddsCaps.dwCaps =
        DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY | DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    chain.dwBackBufferCount = 1;
    IDirectDrawSurface4 *primary = nullptr, *back = nullptr, *overlay = nullptr;
    DDSURFACEDESC2 over{};
    over.dwSize = sizeof over;
    over.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    over.dwWidth = DWORD(r.width);
    over.dwHeight = DWORD(r.height);
    over.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (systemMemoryOverlay ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY);
    over.ddpfPixelFormat.dwSize = sizeof over.ddpfPixelFormat;
    over.ddpfPixelFormat.dwFlags = DDPF_RGB;
    over.ddpfPixelFormat.dwRGBBitCount = 16;
    over.ddpfPixelFormat.dwRBitMask = 0xF800;
    over.ddpfPixelFormat.dwGBitMask = 0x07E0;
    over.ddpfPixelFormat.dwBBitMask = 0x001F;
    DDSCAPS2 backCaps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
    if (SUCCEEDED(dd->CreateSurface(&chain, &primary, nullptr)) &&
        SUCCEEDED(primary->GetAttachedSurface(&backCaps, &back)) &&
        SUCCEEDED(dd->CreateSurface(&over, &overlay, nullptr))) {
        SetForegroundWindow(window);
        pump();
        const std::size_t rowBytes = std::size_t(r.width) * 4;
        std::vector<std::uint32_t> frame(std::size_t(r.width) * r.height, 0x00203040), copy(frame.size());
        auto copyInto = [&](void* to, LONG pitch) {
            if (pitch == LONG(rowBytes))
                std::memcpy(to, frame.data(), rowBytes * r.height);
            else
                for (int y = 0; y < r.height; ++y)
                    std::memcpy(static_cast<std::uint8_t*>(to) + std::size_t(y) * pitch,
                                frame.data() + std::size_t(y) * r.width, rowBytes);
        };
        // The processor composite's locks: the overlay read, the back buffer written.
        auto copyThroughLocks = [&] {
            DDSURFACEDESC2 source{}, target{};
            source.dwSize = target.dwSize = sizeof source;
            if (FAILED(overlay->Lock(nullptr, &source, DDLOCK_WAIT | DDLOCK_READONLY, nullptr)))
                return false;
            bool locked = SUCCEEDED(back->Lock(nullptr, &target, DDLOCK_WAIT, nullptr));
            if (locked) {
                copyInto(target.lpSurface, target.lPitch);
                back->Unlock(nullptr);
            }
            overlay->Unlock(nullptr);
            return locked;
        };
        auto copyFrame = [&] {
            if (overlayVariant == 2)
                return copyThroughLocks();
            copyInto(copy.data(), LONG(rowBytes));
            asm volatile("" : : "r"(copy.data()) : "memory");  // the copy counts: it is never read
            return true;
        };
        // The library clears the 2D layer to its key colour every frame, so the floor does too.
        DDBLTFX fill{};
        fill.dwSize = sizeof fill;
        auto clearOverlay = [&] {
            overlay->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
            return true;
        };
        for (Layer layer : layers)
            ms[layer] = framesMs([&] {
                return drawThrough(overlay, layer) && copyFrame() && clearOverlay() &&
                       SUCCEEDED(primary->Flip(nullptr, DDFLIP_WAIT));
            });
    }
    if (overlay)
        overlay->Release();
    if (back)
        back->Release();
    if (primary)
        primary->Release();
    dd->RestoreDisplayMode();
    dd->Release();
    return ms;
}

std::string resolutionName(Resolution r) { return std::to_string(r.width) + "x" + std::to_string(r.height); }

std::string frameCase(Resolution r, Layer layer, int variant, int fix)
{
    return "frame " + resolutionName(r) + " " + layerName(layer) + " UseSysMemOverlay=" + std::to_string(variant) +
           " MultiCoreFix=" + std::to_string(fix);
}

std::string floorCase(Resolution r, Layer layer, int variant, int fix)
{
    const char* locks = variant == 0   ? " video-memory overlay"
                        : variant == 1 ? " system-memory overlay"
                                       : " system-memory overlay + back-buffer lock";
    return "floor " + resolutionName(r) + " " + layerName(layer) + locks + " MultiCoreFix=" + std::to_string(fix);
}

// The whole series for one MultiCoreFix value; the library attaches first, so
// the floor runs under the same processor masks as the frames through it.
int child(int fix)
{
    std::FILE* out = std::fopen("result.txt", "wb");
    if (!out)
        return 2;
    HWND window = CreateWindowExA(0, "STATIC", "game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    // Not timed: the first DirectDraw of a process pays for setting up Wine's renderer.
    throughTheLibrary(window, fix, resolutions[0], 2);

    DWORD_PTR processMask = 0, systemMask = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask);
    // Read by setting the process's own mask for a moment, which returns the old one.
    DWORD_PTR threadMask = SetThreadAffinityMask(GetCurrentThread(), processMask);
    if (threadMask)
        SetThreadAffinityMask(GetCurrentThread(), threadMask);
    std::fprintf(out, "# MultiCoreFix=%d: process mask 0x%lx, main thread mask 0x%lx (of 0x%lx)\n", fix,
                 (unsigned long)processMask, (unsigned long)threadMask, (unsigned long)systemMask);
    std::fflush(out);

    for (Resolution r : resolutions) {
        std::map<int, std::map<Layer, double>> library;
        for (int variant : {0, 1, 2})
            library[variant] = throughTheLibrary(window, fix, r, variant);
        std::map<int, std::map<Layer, double>> floors;
        for (int variant : {0, 1, 2})
            floors[variant] = floorDirectly(window, r, variant);
        for (Layer layer : layers)
            for (int variant : {0, 1, 2}) {
                std::string line = row(frameCase(r, layer, variant, fix), library[variant][layer], "ms",
                                       floorCase(r, layer, variant, fix), floors[variant][layer], "ms");
                std::fputs(line.c_str(), out);
            }
        std::fflush(out);
    }
    DestroyWindow(window);
    std::fclose(out);
    return 0;
}

// The "row|case|measured|baseline|baseline measured|ratio" lines of a child's result, in order.
std::vector<std::vector<std::string>> parseRows(const std::string& result)
{
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < result.size()) {
        std::size_t end = result.find('\n', at);
        std::string line = result.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? result.size() : end + 1;
        if (line.rfind("row|", 0) != 0)
            continue;
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            std::size_t bar = line.find('|', from);
            fields.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        if (fields.size() == 6)
            rows.push_back(fields);
    }
    return rows;
}

// One case over the repeated child runs.
struct Samples {
    std::string baseline;
    std::vector<double> measured, floor, ratio;
};

double milliseconds(const std::string& field) { return field == "failed" ? -1 : std::atof(field.c_str()); }

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 3 && std::string(argv[1]) == "child")
        return child(std::atoi(argv[2]));

    std::vector<int> fixes;
    for (int i = 1; i < argc; ++i)
        fixes.push_back(std::atoi(argv[i]));
    if (fixes.empty())
        fixes = {0, 1, 2};
    std::printf("# the game's frame (Lock + 2D layer + Unlock + Flip), %d frames after %d, ms per frame\n",
                timedFrames, warmupFrames);
    // Each child runs three times: Wine's timings under a shared machine's load
    // move between processes, so the table gives the median and the spread.
    constexpr int repeats = 3;
    std::map<int, std::map<std::string, Samples>> byFix;
    std::vector<std::string> order;
    for (int fix : fixes) {
        for (int repeat = 0; repeat < repeats; ++repeat) {
            std::string result =
                runChildBench("frame_bench.exe", "child " + std::to_string(fix), "VideoFix=0\n", 20 * 60 * 1000);
            for (std::size_t at = result.find('#'); at != std::string::npos; at = result.find('#', at + 1))
                if (repeat == 0 || result.compare(at, 11, "# the child") == 0)
                    std::printf("%s\n", result.substr(at, result.find('\n', at) - at).c_str());
            for (const auto& fields : parseRows(result)) {
                Samples& samples = byFix[fix][fields[1]];
                if (samples.baseline.empty()) {
                    samples.baseline = fields[3];
                    order.push_back(fields[1]);
                }
                double measured = milliseconds(fields[2]), floor = milliseconds(fields[4]);
                if (measured < 0 || floor <= 0)
                    continue;
                samples.measured.push_back(measured);
                samples.floor.push_back(floor);
                samples.ratio.push_back(measured / floor);
            }
        }
    }
    auto caseFix = [](const std::string& name) { return std::atoi(name.substr(name.rfind('=') + 1).c_str()); };
    for (const std::string& name : order) {
        const Samples& samples = byFix[caseFix(name)][name];
        std::string line = row(name, median(samples.measured), "ms", samples.baseline, median(samples.floor), "ms");
        if (samples.ratio.size() > 1) {
            auto [low, high] = std::minmax_element(samples.ratio.begin(), samples.ratio.end());
            char spread[48];
            std::snprintf(spread, sizeof spread, " (%.2f-%.2f)", *low, *high);
            line.insert(line.size() - 1, spread);
        }
        std::fputs(line.c_str(), stdout);
    }
    // What pinning costs: each frame with MultiCoreFix 1 and 2 against the same
    // frame with every processor (0), at 1920x1080, medians of the runs.
    if (!byFix.count(0))
        return 0;
    const Resolution r{1920, 1080};
    for (int fix : {1, 2}) {
        if (!byFix.count(fix))
            continue;
        for (Layer layer : layers)
            for (int variant : {0, 1, 2}) {
                const std::string pinned = frameCase(r, layer, variant, fix), free = frameCase(r, layer, variant, 0);
                if (!byFix[fix].count(pinned) || !byFix[0].count(free))
                    continue;
                std::fputs(row("pinning: " + pinned, median(byFix[fix][pinned].measured), "ms", free,
                               median(byFix[0][free].measured), "ms")
                               .c_str(),
                           stdout);
            }
    }
    return 0;
}
