// The game's Flip through the composite primary under Wine, against the limit
// it is measured by: the platform's own colour-keyed blit of a 16-bit overlay
// onto the 32-bit back buffer plus the overlay clear and the real flip, made
// directly on Wine's DirectDraw without the library. Prints the ratio per
// overlay variant, measured in one run.
//   tools/wine-run.sh build/release/flip_bench.exe
#include "game_session.h"

#include <cstdio>

namespace {

constexpr int width = 1920, height = 1080, frames = 60;

double seconds(std::int64_t counts)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(counts) / double(frequency.QuadPart);
}

std::int64_t now()
{
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

// The game's frame: draw the 2D layer through Lock/Unlock, then Flip.
double throughTheLibrary(int overlayVariant)
{
    Game game(width, height, "UseSysMemOverlay=" + std::to_string(overlayVariant) + "\n");
    if (!game.ready())
        return -1;
    game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0);
    auto hud = [](DWORD x, DWORD y) { return std::uint16_t(y > 1000 && x < 400 ? 0xF800 : 0); };
    game.draw(hud);
    game.primary()->Flip(nullptr, DDFLIP_WAIT);  // warm up
    std::int64_t total = 0;
    for (int i = 0; i < frames; ++i) {
        game.draw(hud);
        std::int64_t start = now();
        game.primary()->Flip(nullptr, DDFLIP_WAIT);
        total += now() - start;
    }
    return seconds(total) / frames * 1000;
}

// The same work on Wine's DirectDraw directly: keyed BltFast, colour fill, flip.
double directly(bool systemMemoryOverlay)
{
    IDirectDraw* first = nullptr;
    char path[MAX_PATH];
    GetSystemDirectoryA(path, MAX_PATH);
    std::strcat(path, "\\ddraw.dll");
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(path), "DirectDrawCreate")));
    if (!create || FAILED(create(nullptr, &first, nullptr)))
        return -1;
    IDirectDraw4* dd = nullptr;
    first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd));
    first->Release();
    HWND window = CreateWindowExA(0, "STATIC", "bench", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
    dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    dd->SetDisplayMode(width, height, 32, 0, 0);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
    desc.dwBackBufferCount = 1;
    IDirectDrawSurface4 *primary = nullptr, *back = nullptr, *overlay = nullptr;
    dd->CreateSurface(&desc, &primary, nullptr);
    DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
    primary->GetAttachedSurface(&caps, &back);
    DDSURFACEDESC2 over{};
    over.dwSize = sizeof over;
    over.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    over.dwWidth = width;
    over.dwHeight = height;
    over.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (systemMemoryOverlay ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY);
    over.ddpfPixelFormat.dwSize = sizeof over.ddpfPixelFormat;
    over.ddpfPixelFormat.dwFlags = DDPF_RGB;
    over.ddpfPixelFormat.dwRGBBitCount = 16;
    over.ddpfPixelFormat.dwRBitMask = 0xF800;
    over.ddpfPixelFormat.dwGBitMask = 0x07E0;
    over.ddpfPixelFormat.dwBBitMask = 0x001F;
    dd->CreateSurface(&over, &overlay, nullptr);
    DDCOLORKEY key{0, 0};
    overlay->SetColorKey(DDCKEY_SRCBLT, &key);
    DDBLTFX fill{};
    fill.dwSize = sizeof fill;
    std::int64_t total = 0;
    for (int i = 0; i <= frames; ++i) {
        std::int64_t start = now();
        back->BltFast(0, 0, overlay, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
        overlay->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
        primary->Flip(nullptr, DDFLIP_WAIT);
        if (i > 0)  // the first frame warms up
            total += now() - start;
    }
    overlay->Release();
    back->Release();
    primary->Release();
    dd->RestoreDisplayMode();
    dd->Release();
    DestroyWindow(window);
    return seconds(total) / frames * 1000;
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Each baseline is measured twice, before and after, and the faster kept:
    // the first DirectDraw of a process pays for setting up Wine's renderer.
    directly(false);
    double videoBaseline = directly(false), systemBaseline = directly(true);
    std::printf("%dx%d, %d frames, milliseconds per Flip (one run)\n", width, height, frames);
    std::printf("baseline: keyed BltFast + fill + flip, video-memory overlay   %7.2f ms\n", videoBaseline);
    std::printf("baseline: keyed BltFast + fill + flip, system-memory overlay  %7.2f ms\n", systemBaseline);
    for (int variant : {0, 1, 2}) {
        double ms = throughTheLibrary(variant);
        double baseline = variant == 0 ? videoBaseline : systemBaseline;
        std::printf("UseSysMemOverlay=%d through the library                      %7.2f ms  %5.2f x baseline\n",
                    variant, ms, ms / baseline);
    }
    return 0;
}
