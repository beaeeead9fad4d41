// The scripted demo game: a stand-in for Thief 2 that meets ddraw.dll the way
// the game does (imported by name, found in the game's folder) and plays a
// short session through it:
//   1. the entry points: DirectDrawEnumerateA, the forwarders, DirectDrawCreate;
//   2. the menus: a 640x480 picture drawn through Lock/Unlock of the primary,
//      which the library stretches to the screen between black bars (saved as
//      menu-screen.bmp from what the screen shows);
//   3. play: frames whose 2D layer is drawn through Lock/Unlock and shown by
//      Flip, with PrintScreen held for some of them, so the library writes
//      screenshotN.bmp files into the current folder.
// Run it through tools/run-demo.sh.
#include <windows.h>

#include <ddraw.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int frames = 24;
constexpr int screenshotFirst = 8, screenshotLast = 10;  // frames with PrintScreen held

BOOL WINAPI printDevice(GUID* guid, LPSTR description, LPSTR name, LPVOID count)
{
    std::printf("  device: %s (%s)%s\n", description, name, guid ? "" : " [primary display]");
    ++*static_cast<int*>(count);
    return DDENUMRET_OK;
}

template <typename Function>
Function entryPoint(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

void pump(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

void printScreenKey(bool down)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_SNAPSHOT;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
    // The key state arrives asynchronously: wait until it shows.
    for (int i = 0; i < 200 && bool(GetAsyncKeyState(VK_SNAPSHOT) & 0x8000) != down; ++i)
        pump(10);
}

std::uint16_t rgb565(int r, int g, int b) { return std::uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

// Draws into the primary through Lock/Unlock, as the game draws its 2D picture.
template <typename Pixel>
HRESULT draw(IDirectDrawSurface4* primary, Pixel pixel)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    HRESULT result = primary->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
    if (FAILED(result))
        return result;
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(desc.lpSurface) + y * desc.lPitch);
        for (DWORD x = 0; x < desc.dwWidth; ++x)
            row[x] = pixel(int(x), int(y), int(desc.dwWidth), int(desc.dwHeight));
    }
    return primary->Unlock(nullptr);
}

// The menu: a dusk-coloured gradient with a framed title panel.
std::uint16_t menuPixel(int x, int y, int, int)
{
    bool panel = x >= 160 && x < 480 && y >= 60 && y < 140;
    bool frame = panel && (x < 164 || x >= 476 || y < 64 || y >= 136);
    if (frame)
        return rgb565(230, 190, 90);
    if (panel)
        return rgb565(40, 30, 20);
    return rgb565(20 + y / 8, 10 + y / 12, 60 + x / 8);
}

// The 2D layer of one frame: key colour (0) wherever the 3D view should show,
// a health bar, a compass that moves with the frame, and a light gem.
std::uint16_t hudPixel(int x, int y, int width, int height, int frame)
{
    if (y >= height - 40 && y < height - 24 && x >= 24 && x < 24 + 200)
        return x < 24 + 200 - frame * 4 ? rgb565(200, 30, 30) : rgb565(60, 10, 10);
    int compass = 300 + frame * 12;
    if (y >= height - 48 && y < height - 16 && x >= compass && x < compass + 32)
        return rgb565(220, 220, 220);
    int dx = x - width / 2, dy = y - (height - 40);
    if (dx * dx + dy * dy < 20 * 20)
        return rgb565(40 + frame * 8, 200, 60);
    return 0;
}

// What the screen shows, saved as a BMP for a person to look at.
void saveScreen(const char* name, int width, int height)
{
    HDC display = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(display);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(display, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, display, 0, 0, SRCCOPY);
    GdiFlush();
    DWORD imageBytes = DWORD((width * 3 + 3) & ~3) * DWORD(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageBytes;
    if (std::FILE* out = std::fopen(name, "wb")) {
        std::fwrite(&file, sizeof file, 1, out);
        std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
        std::fwrite(bits, imageBytes, 1, out);
        std::fclose(out);
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, display);
}

int countScreenshots()
{
    int count = 0;
    for (int n = 1; n < 1000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "screenshot%d.bmp", n);
        if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES)
            ++count;
    }
    return count;
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    HMODULE library = GetModuleHandleA("ddraw.dll");
    char path[MAX_PATH] = "?";
    GetModuleFileNameA(library, path, MAX_PATH);
    std::printf("ddraw.dll loaded from %s\n", path);
    int width = int(GetPrivateProfileIntA("Main", "gWidth", 800, ".\\morva.ini"));
    int height = int(GetPrivateProfileIntA("Main", "gHeight", 600, ".\\morva.ini"));
    std::printf("settings: %dx%d, UseSysMemOverlay=%u, OverlayColourKey=%u\n", width, height,
                GetPrivateProfileIntA("Main", "UseSysMemOverlay", 0, ".\\morva.ini"),
                GetPrivateProfileIntA("Main", "OverlayColourKey", 0, ".\\morva.ini"));

    int devices = 0;
    HRESULT result = DirectDrawEnumerateA(printDevice, &devices);
    std::printf("DirectDrawEnumerateA: 0x%08lx, %d device(s)\n", result, devices);
    // Wine's own ddraw lacks these; the forwarders then fail without touching the stack.
    entryPoint<void(WINAPI*)()>(library, "AcquireDDThreadLock")();
    entryPoint<void(WINAPI*)()>(library, "ReleaseDDThreadLock")();
    std::printf("D3DParseUnknownCommand: 0x%08lx\n",
                entryPoint<HRESULT(WINAPI*)(void*, void**)>(library, "D3DParseUnknownCommand")(nullptr, nullptr));

    IDirectDraw* directDraw = nullptr;
    result = DirectDrawCreate(nullptr, &directDraw, nullptr);
    std::printf("DirectDrawCreate: 0x%08lx\n", result);
    if (FAILED(result))
        return 1;
    IDirectDraw4* dd = nullptr;
    result = directDraw->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd));
    directDraw->Release();
    if (FAILED(result))
        return 1;

    HWND window = CreateWindowExA(0, "STATIC", "Thief 2 (demo)", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 640,
                                  480, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    std::printf("SetCooperativeLevel: 0x%08lx\n", dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
    dd->SetDisplayMode(640, 480, 16, 0, 0);
    DDSURFACEDESC2 request{};
    request.dwSize = sizeof request;
    request.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    request.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    request.dwBackBufferCount = 1;
    IDirectDrawSurface4* primary = nullptr;
    result = dd->CreateSurface(&request, &primary, nullptr);
    std::printf("CreateSurface(primary): 0x%08lx\n", result);
    if (FAILED(result))
        return 1;
    DDSCAPS2 backCaps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
    IDirectDrawSurface4* back = nullptr;
    std::printf("GetAttachedSurface(back buffer): 0x%08lx\n", primary->GetAttachedSurface(&backCaps, &back));
    SetForegroundWindow(window);
    pump(100);

    // The menus.
    DDSURFACEDESC2 shown{};
    primary->GetSurfaceDesc(&shown);
    std::printf("menu mode: the game sees a %lux%lu %lu-bit primary\n", shown.dwWidth, shown.dwHeight,
                shown.ddpfPixelFormat.dwRGBBitCount);
    std::printf("menu picture: 0x%08lx\n", draw(primary, menuPixel));
    pump(200);
    saveScreen("menu-screen.bmp", width, height);

    // Play.
    dd->SetDisplayMode(1024, 768, 16, 0, 0);
    primary->GetSurfaceDesc(&shown);
    std::printf("game mode: the game sees a %lux%lu %lu-bit primary\n", shown.dwWidth, shown.dwHeight,
                shown.ddpfPixelFormat.dwRGBBitCount);
    int drawn = 0;
    for (int frame = 0; frame < frames; ++frame) {
        if (frame == screenshotFirst)
            printScreenKey(true);
        draw(primary, [frame](int x, int y, int w, int h) { return hudPixel(x, y, w, h, frame); });
        if (SUCCEEDED(primary->Flip(nullptr, DDFLIP_WAIT)))
            ++drawn;
        if (frame == screenshotLast)
            printScreenKey(false);
        pump(10);
    }
    std::printf("frames drawn: %d; PrintScreen held for frames %d to %d\n", drawn, screenshotFirst, screenshotLast);
    std::printf("files written: menu-screen.bmp and %d screenshot(s)\n", countScreenshots());

    back->Release();
    primary->Release();
    dd->Release();
    DestroyWindow(window);
    return 0;
}
