// A stand-in for the game's process: loads ddraw.dll from its own folder (the
// attach sequence runs then), does what the test asks, and writes what it saw
// to host.out in the current folder.
//
//   attach_host               load and unload the library
//   attach_host affinity      the process's processor mask after loading
//   attach_host keys          which key presses the system still sees
//   attach_host directdraw    create the DirectDraw object, set the display up,
//                             let go of it, and exit with the library's own
//                             reference still held
//   attach_host directdraw unload   the same, then unload the library first
#include <windows.h>

#include <ddraw.h>

#include "input.h"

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

}  // namespace

int main(int argc, char** argv)
{
    std::string action = argc > 1 ? argv[1] : "";
    out = std::fopen("host.out", "wb");
    if (!out)
        return 2;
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
    } else if (action == "keys") {
        result = keys(library);
        library = nullptr;
    }
    if (library)
        FreeLibrary(library);
    std::fclose(out);
    return result;
}
