// A stand-in for the game's process: loads ddraw.dll from its own folder (the
// attach sequence runs then), does what the test asks, and writes what it saw
// to host.out in the current folder.
//
//   attach_host               load and unload the library
//   attach_host affinity      the processor masks after loading: the process's,
//                             this thread's and a thread started afterwards
//   attach_host keys          which key presses the system still sees
//   attach_host held          a Windows key held down while the library loads:
//                             is its release still seen
//   attach_host directdraw    create the DirectDraw object, set the display up,
//                             let go of it, and exit with the library's own
//                             reference still held
//   attach_host directdraw unload   the same, then unload the library first
//   attach_host session       the game's display calls through to a screenshot,
//                             each result written down, "done" at the end
//   attach_host threads       the process's threads before and after loading
//   attach_host crash         a write through a null pointer in this program's
//                             code that no handler takes; this program's own
//                             crash filter, installed before the library
//                             loads, writes earlier-filter.txt and ends the
//                             process with the exception's code
//   attach_host crash display the same, with the game's display mode set first
//   attach_host crash handled an exception this program handles itself (its
//                             own frame handler), then a normal end
//   attach_host confinement   threads of the game's started before, during and
//                             after the load and around the DirectDraw object's
//                             making; how many of them, and of the platform's
//                             renderer threads, run on the first processor only
//   attach_host shots N exit  N frames with PrintScreen held (how many Flips
//                             surely saw it down), then the process ends at
//                             once, screenshots still waiting for the disk
//   attach_host shots N unload   the same, then the game lets go of everything
//                             and unloads the library while they are written
//   attach_host rounds N      N times: load the library, play a few frames, let
//                             go of everything and unload it with the game's
//                             window still there; the display mode after the
//                             last Release and after the unload, and each
//                             unload's time, written down
#include <windows.h>

#include <ddraw.h>
#include <tlhelp32.h>

#include "game_3d.h"
#include "input.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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

// The game's primary: a flipping chain with one back buffer it renders into.
HRESULT createGamePrimary(IDirectDraw4* dd4, IDirectDrawSurface4** primary)
{
    DDSURFACEDESC2 request{};
    request.dwSize = sizeof request;
    request.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    request.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    request.dwBackBufferCount = 1;
    return dd4->CreateSurface(&request, primary, nullptr);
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
    IDirectDrawSurface4* primary = nullptr;
    write("primary", createGamePrimary(dd4, &primary));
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
        // The screenshot reaches the disk from the library's writer, by the end of the process at the latest.
        std::fprintf(out, "printscreen=%d\n", held);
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

// The calling thread's processor mask: there is no call that only reads it,
// so it is set to the process's mask for a moment, which returns the old one.
DWORD_PTR threadMask()
{
    DWORD_PTR processMask = 0, systemMask = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask);
    DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), processMask);
    if (previous)
        SetThreadAffinityMask(GetCurrentThread(), previous);
    return previous;
}

DWORD WINAPI otherThreadMask(void* into)
{
    *static_cast<DWORD_PTR*>(into) = threadMask();
    return 0;
}

// The threads of this process.
int threadCount()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

// A frame handler of the game's own: the exception raised under it goes on
// after RaiseException.
EXCEPTION_DISPOSITION __cdecl continueHandler(EXCEPTION_RECORD*, void*, CONTEXT*, void*)
{
    return ExceptionContinueExecution;
}

struct FrameRegistration {
    FrameRegistration* next;
    void* handler;
};

bool raiseHandledException()
{
    FrameRegistration registration{nullptr, reinterpret_cast<void*>(continueHandler)};
    asm volatile("movl %%fs:0, %0" : "=r"(registration.next));
    asm volatile("movl %0, %%fs:0" : : "r"(&registration) : "memory");
    RaiseException(0xE0000001, 0, 0, nullptr);
    asm volatile("movl %0, %%fs:0" : : "r"(registration.next) : "memory");
    return true;
}

__attribute__((noinline)) void writeThroughNull(volatile int* where) { *where = 1; }

LONG WINAPI earlierFilter(EXCEPTION_POINTERS*)
{
    HANDLE file = CreateFileA("earlier-filter.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return EXCEPTION_EXECUTE_HANDLER;
}

int crash(const std::string& how)
{
    // The process ends in this filter: Wine's last resort would start its
    // debugger, whose report would go to the test's own output.
    SetUnhandledExceptionFilter(earlierFilter);
    HMODULE library = LoadLibraryA("ddraw.dll");
    if (!library)
        return 3;
    if (how == "handled") {
        std::fprintf(out, "handled=%d\n", raiseHandledException() ? 1 : 0);
        return 0;
    }
    IDirectDraw* directDraw = nullptr;
    if (how == "display") {
        using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
        auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreate")));
        std::fprintf(out, "created=%ld\n", long(create(nullptr, &directDraw, nullptr)));
        if (!directDraw)
            return 1;
        HWND window = CreateWindowExA(0, "STATIC", "attach_host", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                                      nullptr, GetModuleHandleA(nullptr), nullptr);
        directDraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
        std::fprintf(out, "mode=%lux%lu\n", (unsigned long)mode.dmPelsWidth, (unsigned long)mode.dmPelsHeight);
    }
    std::fprintf(out, "crashing\n");
    std::fflush(out);
    writeThroughNull(nullptr);
    return 0;
}

// The game's threads of the confinement action: each records its mask once
// the main thread says so (the library's pins may come after it started).
struct GameThreads {
    HANDLE report = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    static constexpr int capacity = 400;
    HANDLE threads[capacity]{};
    DWORD_PTR masks[capacity]{};
    const char* phases[capacity]{};
    volatile LONG count = 0;
    const char* volatile phase = "before";
};
GameThreads gameThreads;

DWORD WINAPI gameThread(void* slot)
{
    // Started before the load ends: the attach's pin may come after this start.
    const char* phase = gameThreads.phases[reinterpret_cast<INT_PTR>(slot)];
    if (std::strcmp(phase, "before") == 0 || std::strcmp(phase, "during") == 0)
        WaitForSingleObject(gameThreads.report, INFINITE);
    gameThreads.masks[reinterpret_cast<INT_PTR>(slot)] = threadMask();
    return 0;
}

bool startGameThread()
{
    LONG slot = InterlockedIncrement(&gameThreads.count) - 1;
    if (slot >= GameThreads::capacity) {
        InterlockedDecrement(&gameThreads.count);
        return false;
    }
    gameThreads.phases[slot] = gameThreads.phase;
    gameThreads.threads[slot] = CreateThread(nullptr, 0, gameThread, reinterpret_cast<void*>(INT_PTR(slot)), 0, nullptr);
    return true;
}

// Another thread of the game's that keeps starting threads, through the load
// and the platform's calls.
DWORD WINAPI spawner(void*)
{
    while (WaitForSingleObject(gameThreads.stop, 3) == WAIT_TIMEOUT && startGameThread()) {
    }
    return 0;
}

// A thread's mask and start routine, read from outside it.
struct ThreadFacts {
    DWORD_PTR mask = 0;
    void* start = nullptr;
};

ThreadFacts threadFacts(DWORD id)
{
    struct BasicInformation {
        LONG exitStatus;
        void* teb;
        void* clientId[2];
        DWORD_PTR affinity;
        LONG priority, basePriority;
    };
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    ThreadFacts facts;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    if (!thread)
        return facts;
    BasicInformation basic{};
    if (query(thread, 0, &basic, sizeof basic, nullptr) == 0)
        facts.mask = basic.affinity;
    query(thread, 9, &facts.start, sizeof facts.start, nullptr);  // the Win32 start address
    CloseHandle(thread);
    return facts;
}

std::string moduleOf(void* address)
{
    HMODULE module = nullptr;
    char name[MAX_PATH] = "";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &module))
        GetModuleFileNameA(module, name, sizeof name);
    const char* base = std::strrchr(name, '\\');
    return base ? base + 1 : name;
}

int confinement()
{
    for (int i = 0; i < 3; ++i)
        startGameThread();
    HANDLE spawning = CreateThread(nullptr, 0, spawner, nullptr, 0, nullptr);
    Sleep(30);
    gameThreads.phase = "during";
    HMODULE library = LoadLibraryA("ddraw.dll");
    if (!library)
        return 3;
    gameThreads.phase = "after";
    for (int i = 0; i < 3; ++i)
        startGameThread();

    // The platform's threads start in its DirectDraw and display calls.
    using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreate")));
    IDirectDraw* directDraw = nullptr;
    gameThreads.phase = "display";
    std::fprintf(out, "created=%ld\n", long(create(nullptr, &directDraw, nullptr)));
    if (!directDraw)
        return 1;
    HWND window = CreateWindowExA(0, "STATIC", "attach_host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    directDraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    directDraw->SetDisplayMode(800, 600, 32);
    gameThreads.phase = "after_display";
    for (int i = 0; i < 3; ++i)
        startGameThread();
    Sleep(30);
    SetEvent(gameThreads.stop);
    WaitForSingleObject(spawning, 5000);
    CloseHandle(spawning);

    SetEvent(gameThreads.report);
    const int count = gameThreads.count;
    std::map<std::string, int> made, confined;
    for (int i = 0; i < count; ++i) {
        WaitForSingleObject(gameThreads.threads[i], 5000);
        CloseHandle(gameThreads.threads[i]);
        ++made[gameThreads.phases[i]];
        confined[gameThreads.phases[i]] += gameThreads.masks[i] == 1;
    }
    for (const auto& [phase, number] : made)
        std::fprintf(out, "game_%s=%d\ngame_%s_confined=%d\n", phase.c_str(), number, phase.c_str(), confined[phase]);
    std::fprintf(out, "main_thread=%lu\n", (unsigned long)threadMask());

    // The platform's renderer: the Win32 threads that start in its 3D library.
    int renderers = 0, renderersConfined = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        ThreadFacts facts = threadFacts(entry.th32ThreadID);
        std::string module = moduleOf(facts.start);
        std::fprintf(out, "# thread %lu starts in %s, mask %lu\n", (unsigned long)entry.th32ThreadID, module.c_str(),
                     (unsigned long)facts.mask);
        if (_stricmp(module.c_str(), "wined3d.dll") == 0) {
            ++renderers;
            renderersConfined += facts.mask == 1;
        }
    }
    CloseHandle(snapshot);
    std::fprintf(out, "renderers=%d\nrenderers_confined=%d\n", renderers, renderersConfined);
    std::fflush(out);
    directDraw->RestoreDisplayMode();
    directDraw->Release();
    DestroyWindow(window);
    return 0;
}

// The game's start through the library: its DirectDraw object, a full-screen
// window, the menu mode and the game's primary, the window in front.
struct GameStart {
    IDirectDraw4* dd4 = nullptr;
    HWND window = nullptr;
    IDirectDrawSurface4* primary = nullptr;
};

bool startGame(HMODULE library, GameStart& game)
{
    using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreate")));
    IDirectDraw* directDraw = nullptr;
    if (!create || FAILED(create(nullptr, &directDraw, nullptr)))
        return false;
    directDraw->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&game.dd4));
    directDraw->Release();
    if (!game.dd4)
        return false;
    game.window = CreateWindowExA(0, "STATIC", "attach_host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    game.dd4->SetCooperativeLevel(game.window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    game.dd4->SetDisplayMode(640, 480, 16, 0, 0);
    if (FAILED(createGamePrimary(game.dd4, &game.primary)))
        return false;
    SetForegroundWindow(game.window);
    return true;
}

int shots(HMODULE library, int frames, bool unload)
{
    GameStart game;
    if (!startGame(library, game))
        return 1;
    IDirectDraw4* dd4 = game.dd4;
    HWND window = game.window;
    IDirectDrawSurface4* primary = game.primary;
    pumpMessages(50);
    dd4->SetDisplayMode(800, 600, 16, 0, 0);
    sendKey(VK_SNAPSHOT, false);
    // Generous: on a loaded machine the key may take a while to arrive.
    std::fprintf(out, "printscreen=%d\n", waitForKeyDown(VK_SNAPSHOT, 10000));
    // A Flip that finds PrintScreen down takes a screenshot: one with the key
    // down both before and after it surely did (the key is only let go after
    // the loop), one with the key changing around it may have.
    int flipped = 0, taken = 0, uncertain = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const bool downBefore = GetAsyncKeyState(VK_SNAPSHOT) & 0x8000;
        flipped += primary->Flip(nullptr, DDFLIP_WAIT) == DD_OK;
        const bool downAfter = GetAsyncKeyState(VK_SNAPSHOT) & 0x8000;
        taken += downBefore && downAfter;
        uncertain += downBefore != downAfter;
    }
    sendKey(VK_SNAPSHOT, true);
    std::fprintf(out, "flipped=%d\ntaken=%d\nuncertain=%d\n", flipped, taken, uncertain);
    auto written = [] {
        WIN32_FIND_DATAA found;
        int present = 0;
        HANDLE search = FindFirstFileA("screenshot*.bmp", &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                ++present;
            while (FindNextFileA(search, &found));
            FindClose(search);
        }
        return present;
    };
    if (!unload) {
        std::fprintf(out, "written_before_the_end=%d\n", written());
        std::fflush(out);
        return 0;  // the process ends with the library and its writer in the middle of their work
    }
    primary->Release();
    for (int i = 0; i < 8 && dd4->Release() != 0; ++i) {
    }
    DestroyWindow(window);
    std::fprintf(out, "written_before_the_end=%d\n", written());
    FreeLibrary(library);
    std::fprintf(out, "freed\n");
    std::fflush(out);
    // The writer keeps the library loaded until it has written everything.
    DWORD start = GetTickCount();
    HMODULE still;
    bool gone = false;
    while (!gone && GetTickCount() - start < 20000) {
        gone = !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(library), &still);
        Sleep(10);
    }
    std::fprintf(out, "unloaded=%d\ndone\n", gone);
    std::fflush(out);
    return 0;
}

std::string currentMode()
{
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode))
        return "unknown";
    return std::to_string(mode.dmPelsWidth) + "x" + std::to_string(mode.dmPelsHeight) + "x" +
           std::to_string(mode.dmBitsPerPel);
}

// One round of what a host that loads the library for a while does: the game's
// display set up and used, every object let go of, then FreeLibrary while the
// game's window still exists (the loader's lock is held for the whole unload).
int round(int number)
{
    // By its full path: the system's own ddraw.dll, which the library loads,
    // may still be loaded after the first round, and a bare name would find it.
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    while (length && path[length - 1] != '\\')
        --length;
    std::string own = std::string(path, length) + "ddraw.dll";
    HMODULE library = LoadLibraryA(own.c_str());
    if (!library)
        return 3;
    GameStart game;
    if (!startGame(library, game))
        return 1;
    IDirectDraw4* dd4 = game.dd4;
    HWND window = game.window;
    IDirectDrawSurface4* primary = game.primary;
    pumpMessages(20);
    std::string during = currentMode();
    dd4->SetDisplayMode(800, 600, 16, 0, 0);
    Game3D view;
    HRESULT started = view.start(dd4, primary, 1024, 768);
    int flipped = 0;
    for (int frame = 0; frame < 5; ++frame) {
        if (view.device) {
            view.device->BeginScene();
            view.device->EndScene();
        }
        drawThrough(primary, std::uint16_t(0x0841 * frame));
        flipped += primary->Flip(nullptr, DDFLIP_WAIT) == DD_OK;
    }
    view.release();
    primary->Release();
    ULONG left = dd4->Release();
    std::fprintf(out, "round=%d mode_during=%s 3d=0x%08lx flipped=%d left=%lu mode_released=%s\n", number,
                 during.c_str(), (unsigned long)started, flipped, (unsigned long)left, currentMode().c_str());
    std::fflush(out);
    DWORD start = GetTickCount();
    FreeLibrary(library);
    DWORD unloadMs = GetTickCount() - start;
    std::fprintf(out, "round=%d unload_ms=%lu mode_after=%s\n", number, (unsigned long)unloadMs,
                 currentMode().c_str());
    std::fflush(out);
    DestroyWindow(window);
    pumpMessages(10);
    return 0;
}

int rounds(int count)
{
    std::fprintf(out, "mode_before=%s\n", currentMode().c_str());
    std::fflush(out);
    for (int number = 0; number < count; ++number) {
        if (int result = round(number))
            return result;
    }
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
    if (action == "held" || action == "rounds") {
        int result = action == "held" ? heldKey() : rounds(argc > 2 ? std::atoi(argv[2]) : 1);
        std::fclose(out);
        return result;
    }
    const int threadsBefore = action == "threads" ? threadCount() : 0;
    if (action == "crash") {
        int result = crash(argc > 2 ? argv[2] : "");
        std::fclose(out);
        return result;
    }
    if (action == "confinement") {
        int result = confinement();  // loads the library itself, between its threads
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
        // This thread loaded the library; a thread started afterwards stands for the others.
        std::fprintf(out, "thread=%lu\n", (unsigned long)threadMask());
        DWORD_PTR other = 0;
        if (HANDLE started = CreateThread(nullptr, 0, otherThreadMask, &other, 0, nullptr)) {
            WaitForSingleObject(started, 5000);
            CloseHandle(started);
        }
        std::fprintf(out, "other_thread=%lu\n", (unsigned long)other);
    } else if (action == "directdraw") {
        result = directDraw(library, argc > 2 && std::string(argv[2]) == "unload");
        library = nullptr;
    } else if (action == "session") {
        result = session(library);
        library = nullptr;  // unloaded by the end of the process, as in the game
    } else if (action == "threads") {
        std::fprintf(out, "before=%d\nafter=%d\n", threadsBefore, threadCount());
    } else if (action == "shots" && argc > 3) {
        result = shots(library, std::atoi(argv[2]), std::string(argv[3]) == "unload");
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
