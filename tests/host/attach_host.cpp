// A stand-in for the game's process: loads ddraw.dll from its own folder (the
// attach sequence runs then), does what the test asks, and writes what it saw
// to host.out in the current folder.
//
//   attach_host               load and unload the library
//   attach_host affinity      the process's processor mask after loading
//   attach_host keys          which key presses the system still sees
//   attach_host held          a Windows key held down while the library loads:
//                             is its release still seen
//   attach_host directdraw    create the DirectDraw object, set the display up,
//                             let go of it, and exit with the library's own
//                             reference still held
//   attach_host directdraw unload   the same, then unload the library first
//   attach_host session       the game's display calls through to a screenshot,
//                             each result written down, "done" at the end
#include <windows.h>

#include <ddraw.h>

#include "input.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::FILE* out;

bool pressSeen(WORD key, bool withAlt)
{
    if (withAlt) {
        sendKey(VK_MENU, false);
        waitForKeyDown(VK_MENU, 1000);
    }
    sendKey(key, false);
    bool seen = waitForKeyDown(key, 500);
    sendKey(key, true);
    if (withAlt)
        sendKey(VK_MENU, true);
    pumpMessages(100);
    return seen;
}

int keys(HMODULE library)
{
    HWND window = CreateWindowExA(0, "STATIC", "attach_host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetForegroundWindow(window);
    pumpMessages(100);
    // The control first: when it is not seen, the bench's input does not work at all.
    std::fprintf(out, "A=%d\n", pressSeen('A', false));
    std::fprintf(out, "LWIN=%d\n", pressSeen(VK_LWIN, false));
    std::fprintf(out, "RWIN=%d\n", pressSeen(VK_RWIN, false));
    std::fprintf(out, "ALT+LWIN=%d\n", pressSeen(VK_LWIN, true));
    FreeLibrary(library);
    std::fprintf(out, "LWIN_AFTER_UNLOAD=%d\n", pressSeen(VK_LWIN, false));
    DestroyWindow(window);
    return 0;
}

// The key goes down before the library (and its filter) is there, repeats
// under the filter, and is let go: the system must see it released.
int heldKey()
{
    HWND window = CreateWindowExA(0, "STATIC", "attach_host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetForegroundWindow(window);
    pumpMessages(100);
    sendKey(VK_LWIN, false);
    std::fprintf(out, "HELD=%d\n", waitForKeyDown(VK_LWIN, 1000));
    HMODULE library = LoadLibraryA("ddraw.dll");
    if (!library)
        return 3;
    sendKey(VK_LWIN, false);
    pumpMessages(100);
    sendKey(VK_LWIN, true);
    std::fprintf(out, "RELEASED=%d\n", waitForKeyUp(VK_LWIN, 500));
    FreeLibrary(library);
    // Never leave the key held for the programs that run after this one.
    sendKey(VK_LWIN, true);
    waitForKeyUp(VK_LWIN, 1000);
    DestroyWindow(window);
    return 0;
}

int directDraw(HMODULE library, bool unload)
{
    using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreate")));
    IDirectDraw* directDraw = nullptr;
    HRESULT created = create(nullptr, &directDraw, nullptr);
    std::fprintf(out, "created=%ld\n", long(created));
    if (FAILED(created))
        return 1;
    HWND window = CreateWindowExA(0, "STATIC", "attach_host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    std::fprintf(out, "cooperative=%ld\n", long(directDraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)));
    std::fprintf(out, "left=%lu\n", (unsigned long)directDraw->Release());
    std::fflush(out);
    if (unload)
        FreeLibrary(library);
    std::fprintf(out, "done\n");
    std::fflush(out);
    return 0;  // a library still loaded is unloaded by the end of the process, as in the game
}

// Writes every pixel the lock describes, as the game does.
HRESULT drawThrough(IDirectDrawSurface4* primary, std::uint16_t colour)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    HRESULT result = primary->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
    if (FAILED(result))
        return result;
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(desc.lpSurface) + y * desc.lPitch);
        for (DWORD x = 0; x < desc.dwWidth; ++x)
            row[x] = colour;
    }
    return primary->Unlock(nullptr);
}

int session(HMODULE library)
{
    auto write = [](const char* step, HRESULT result) {
        std::fprintf(out, "%s=0x%08lx\n", step, (unsigned long)result);
        std::fflush(out);
    };
    using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreate")));
    IDirectDraw* directDraw = nullptr;
    HRESULT created = create(nullptr, &directDraw, nullptr);
    write("create", created);
    if (FAILED(created))
        return 1;
    IDirectDraw4* dd4 = nullptr;
    write("query", directDraw->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4)));
    directDraw->Release();
    if (!dd4)
        return 1;
    HWND window = CreateWindowExA(0, "STATIC", "attach_host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    write("cooperative", dd4->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
    write("menu_mode", dd4->SetDisplayMode(640, 480, 16, 0, 0));
    DDSURFACEDESC2 request{};
    request.dwSize = sizeof request;
    request.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    request.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    request.dwBackBufferCount = 1;
    IDirectDrawSurface4* primary = nullptr;
    write("primary", dd4->CreateSurface(&request, &primary, nullptr));
    if (primary) {
        SetForegroundWindow(window);
        pumpMessages(50);
        write("menu_draw", drawThrough(primary, 0x07E0));
        write("game_mode", dd4->SetDisplayMode(800, 600, 16, 0, 0));
        DDSURFACEDESC2 shown{};
        shown.dwSize = sizeof shown;
        write("describe", primary->GetSurfaceDesc(&shown));
        std::fprintf(out, "shown=%lux%lu\n", (unsigned long)shown.dwWidth, (unsigned long)shown.dwHeight);
        write("game_draw", drawThrough(primary, 0xF800));
        write("flip", primary->Flip(nullptr, DDFLIP_WAIT));
        sendKey(VK_SNAPSHOT, false);
        bool held = waitForKeyDown(VK_SNAPSHOT, 2000);
        write("game_draw_2", drawThrough(primary, 0x001F));
        write("screenshot_flip", primary->Flip(nullptr, DDFLIP_WAIT));
        sendKey(VK_SNAPSHOT, true);
        waitForKeyUp(VK_SNAPSHOT, 2000);
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA("screenshot1.bmp", &found);
        std::fprintf(out, "printscreen=%d\nscreenshot=%lu\n", held,
                     search == INVALID_HANDLE_VALUE ? 0ul : (unsigned long)found.nFileSizeLow);
        if (search != INVALID_HANDLE_VALUE)
            FindClose(search);
        write("restore", primary->Restore());
        primary->Release();
    }
    // The library's reference goes at detach; the game's own here.
    dd4->Release();
    DestroyWindow(window);
    // A write past any of the library's heap blocks shows here, if nowhere else.
    std::fprintf(out, "heap=%d\n", HeapValidate(GetProcessHeap(), 0, nullptr) ? 1 : 0);
    std::fprintf(out, "done\n");
    std::fflush(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string action = argc > 1 ? argv[1] : "";
    out = std::fopen("host.out", "wb");
    if (!out)
        return 2;
    if (action == "held") {
        int result = heldKey();
        std::fclose(out);
        return result;
    }
    HMODULE library = LoadLibraryA("ddraw.dll");
    if (!library)
        return 3;
    std::fprintf(out, "loaded\n");

    int result = 0;
    if (action == "affinity") {
        DWORD_PTR processMask = 0, systemMask = 0;
        GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask);
        std::fprintf(out, "process=%lu\nsystem=%lu\n", (unsigned long)processMask, (unsigned long)systemMask);
    } else if (action == "directdraw") {
        result = directDraw(library, argc > 2 && std::string(argv[2]) == "unload");
        library = nullptr;
    } else if (action == "session") {
        result = session(library);
        library = nullptr;  // unloaded by the end of the process, as in the game
    } else if (action == "keys") {
        result = keys(library);
        library = nullptr;
    }
    if (library)
        FreeLibrary(library);
    std::fclose(out);
    return result;
}
