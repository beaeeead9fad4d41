#include "lifecycle.h"

#include "crash_report.h"

#include "present/frame_log.h"
#include "present/gamma.h"
#include "present/screenshot.h"
#include "present/screenshot_layout.h"
#include "proxies/directdraw4_proxy.h"
#include "log.h"
#include "settings.h"
#include "textures/extensions.h"

#include <tlhelp32.h>

HHOOK keyboardHook;

namespace {

constexpr DWORD_PTR firstProcessor = 1;
DWORD pinnedThread;        // the main thread kept on one processor; 0: none
bool confiningNewThreads;  // Confinement::gameThreads: each new thread pinned as it starts

// The threads the platform started inside its own calls, left free. Fixed
// slots, never the heap: the thread attach and detach reach them under the
// loader's lock.
constexpr unsigned platformThreadSlots = 64;
volatile LONG platformThreads[platformThreadSlots];

bool isPlatformThread(DWORD id)
{
    for (volatile LONG& slot : platformThreads)
        if (DWORD(InterlockedCompareExchange(&slot, 0, 0)) == id)
            return true;
    return false;
}

void markPlatformThread(DWORD id)
{
    for (volatile LONG& slot : platformThreads)
        if (InterlockedCompareExchange(&slot, LONG(id), 0) == 0)
            return;
}

DWORD_PTR processMask()
{
    DWORD_PTR process = 0, system = 0;
    return GetProcessAffinityMask(GetCurrentProcess(), &process, &system) ? process : 0;
}

// Calls `visit(thread id)` for each thread of this process but the calling one.
template <typename Visit> void forEachOtherThread(Visit visit)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self)
            visit(entry.th32ThreadID);
    CloseHandle(snapshot);
}

void setThreadMask(DWORD id, DWORD_PTR mask)
{
    if (HANDLE thread = OpenThread(THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, id)) {
        SetThreadAffinityMask(thread, mask);
        CloseHandle(thread);
    }
}

// Whether a thread's start routine lies in the game's executable: such a
// thread is the game's, whenever it started.
bool startsInTheGame(DWORD id)
{
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    constexpr int win32StartAddress = 9;  // ThreadQuerySetWin32StartAddress
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    if (!query || !thread) {
        if (thread)
            CloseHandle(thread);
        return false;
    }
    void* start = nullptr;
    LONG status = query(thread, win32StartAddress, &start, sizeof start, nullptr);
    CloseHandle(thread);
    HMODULE module = nullptr;
    return status == 0 &&
           GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(start), &module) &&
           module == GetModuleHandleA(nullptr);
}

// The ids of this process's other threads; more than the capacity gives
// capacity + 1.
unsigned listOtherThreads(DWORD* ids, unsigned capacity)
{
    unsigned count = 0;
    forEachOtherThread([&](DWORD id) {
        if (count < capacity)
            ids[count] = id;
        count += count <= capacity;
    });
    return count;
}

}  // namespace

bool runningUnderWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void pinMainThread()
{
    if (SetThreadAffinityMask(GetCurrentThread(), firstProcessor))
        pinnedThread = GetCurrentThreadId();
}

void confine(Confinement confinement)
{
    switch (confinement) {
    case Confinement::none:
        return;
    case Confinement::mainThread:
        pinMainThread();
        return;
    case Confinement::process:
        SetProcessAffinityMask(GetCurrentProcess(), firstProcessor);
        return;
    case Confinement::gameThreads:
        // Threads that start from now on wait for the loader's lock, which the
        // attach holds, so none slips between the list and the flag.
        confiningNewThreads = true;
        pinMainThread();
        forEachOtherThread([](DWORD id) { setThreadMask(id, firstProcessor); });
        return;
    }
}

void attachThread()
{
    if (!confiningNewThreads)
        return;
    const DWORD self = GetCurrentThreadId();
    if (!isPlatformThread(self))
        SetThreadAffinityMask(GetCurrentThread(), firstProcessor);
    // The main thread may have found this thread among the platform's after
    // the look above and freed it before the pin: free it again.
    if (isPlatformThread(self))
        SetThreadAffinityMask(GetCurrentThread(), processMask());
}

void detachThread()
{
    if (!confiningNewThreads)
        return;
    const LONG self = LONG(GetCurrentThreadId());
    for (volatile LONG& slot : platformThreads)
        InterlockedCompareExchange(&slot, 0, self);
}

PlatformThreadsFree::PlatformThreadsFree()
{
    if (!pinnedThread || GetCurrentThreadId() != pinnedThread)
        return;
    const DWORD_PTR process = processMask();
    if (!process)
        return;
    if (confiningNewThreads)
        before_ = listOtherThreads(threadsBefore_, threadCapacity);
    pinned_ = SetThreadAffinityMask(GetCurrentThread(), process);
}

PlatformThreadsFree::~PlatformThreadsFree()
{
    if (!pinned_)
        return;
    // The threads that appeared during the platform's call are the
    // platform's (the game's main thread was inside it), unless they start in
    // the game's own code; they may not have reached their thread attach yet,
    // which looks at the mark first.
    if (confiningNewThreads && before_ <= threadCapacity) {
        const DWORD_PTR process = processMask();
        forEachOtherThread([&](DWORD id) {
            for (unsigned i = 0; i < before_; ++i)
                if (threadsBefore_[i] == id)
                    return;
            if (startsInTheGame(id))
                return;
            markPlatformThread(id);
            setThreadMask(id, process);
        });
    }
    SetThreadAffinityMask(GetCurrentThread(), pinned_);
}
std::uint8_t* screenshotBuffer;
std::uint32_t screenshotBufferSize;

namespace {

// The game's video codec must be registered for its cut-scenes to play; the
// registration runs on by itself, and its outcome is never looked at.
void registerVideoCodec()
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    char commandLine[] = "regsvr32 /s LGVID.AX";  // CreateProcessA may write into it
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return;
    CloseHandle(process.hThread);
    WaitForInputIdle(process.hProcess, 100);
    CloseHandle(process.hProcess);
}

// A resolution too large for the process leaves screenshots off, not the game.
// Only the first buffer: the others come with the first screenshot.
void allocateScreenshotBuffer()
{
    auto bytes = screenshotBufferBytes(settings.gWidth, settings.gHeight);
    if (!bytes)
        return;
    screenshotBuffer = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, *bytes));
    screenshotBufferSize = screenshotBuffer ? *bytes : 0;
}

// The current hold of each Windows key, as far as the system is concerned.
// Only a hold whose press the system never saw may lose its release too: a key
// already down when the filter came (or pressed with Alt, which passes) must
// reach the system as released, or it stays held there and the player's next
// keys act as Windows shortcuts.
enum class Hold : std::uint8_t { none, hidden, seen };
Hold holds[2];  // VK_LWIN, VK_RWIN

Hold* holdOf(DWORD key)
{
    if (key == VK_LWIN)
        return &holds[0];
    if (key == VK_RWIN)
        return &holds[1];
    return nullptr;
}

// true: swallow the event. The system calls the filter on the installing
// thread only, so the holds need no lock.
bool swallowWindowsKey(WPARAM message, DWORD key)
{
    Hold* hold = holdOf(key);
    if (!hold)
        return false;
    switch (message) {
    case WM_KEYDOWN:
        // Inside this hook the system's key state is still the one before the
        // event: a key it holds already was pressed before the filter came.
        if (*hold == Hold::none)
            *hold = (GetAsyncKeyState(int(key)) & 0x8000) ? Hold::seen : Hold::hidden;
        return true;
    case WM_KEYUP: {
        bool swallow = *hold == Hold::hidden;
        *hold = Hold::none;
        return swallow;
    }
    case WM_SYSKEYDOWN:  // with Alt held the key passes, so the system holds it
        *hold = Hold::seen;
        return false;
    case WM_SYSKEYUP:
        *hold = Hold::none;
        return false;
    default:
        return false;
    }
}

}  // namespace

LRESULT CALLBACK keyboardFilter(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HC_ACTION &&
        swallowWindowsKey(wParam, reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam)->vkCode))
        return 1;
    return CallNextHookEx(keyboardHook, nCode, wParam, lParam);
}

void attachLibrary()
{
    readSettings();
    openLog(settings.LogFile != 0);
    logSettings();
    startCrashReport();
    checkCamCfg();
    enableTextureExtensions();

    // The game's engine misbehaves when its threads run on several processors.
    // 1 (and any other non-zero value) keeps every thread of the game on the
    // first processor; 2 only the game's main thread, the one loading the
    // library, so the system's own rendering threads (Wine's, under Wine or
    // Proton) keep every processor.
    const std::int32_t multiCoreFix = readIntegerSetting("MultiCoreFix", 1);
    logLine("setting MultiCoreFix=%ld", long(multiCoreFix));
    noteCrashSetting("MultiCoreFix", multiCoreFix);
    confine(confinementFor(multiCoreFix, runningUnderWine()));

    const std::int32_t videoFix = readIntegerSetting("VideoFix", 1);
    logLine("setting VideoFix=%ld", long(videoFix));
    noteCrashSetting("VideoFix", videoFix);
    if (videoFix)
        registerVideoCodec();

    if (settings.DisableWindowsKey)
        keyboardHook = SetWindowsHookExA(WH_KEYBOARD_LL, keyboardFilter, GetModuleHandleA(nullptr), 0);

    allocateScreenshotBuffer();
}

void detachLibrary(bool processEnding)
{
    if (keyboardHook) {
        UnhookWindowsHookEx(keyboardHook);
        keyboardHook = nullptr;
        holds[0] = holds[1] = Hold::none;  // their releases reach the system now
    }
    // Nothing of DirectDraw is released here: its teardown waits for the
    // platform's renderer thread, which must not happen under the loader's
    // lock (under Wine the unload or the exit never returns). The game's last
    // Release already restored the display mode, released the real objects and
    // waited for the screenshots it had asked for; what is left of the object
    // is freed at a FreeLibrary. An object the game still holds stays, and at
    // the end of the process the system restores the display and frees
    // everything.
    //
    // At the end of the process the screenshot buffers are left to the system
    // with the rest of the heap too: a writer that Wine has not stopped yet may
    // still be reading one, and a screenshot it has not finished is lost, its
    // partial file deleted by the system with the writer's handle. At a
    // FreeLibrary no screenshot is waiting, as the writer keeps the library
    // loaded until it has written them all.
    if (!processEnding) {
        freeReleasedDirectDraw();
        freeScreenshotBuffers();
        closeFrameLogAtUnload();
    }
    // The desktop's gamma ramp back, also when the game ends without letting go
    // of its DirectDraw object (after the screenshots: nothing waits for it).
    endGammaWatch(processEnding);
    // The exit summary here, not at the game's last Release of its DirectDraw
    // object: the game may make another object after that, or end without
    // releasing one. Its counters are plain static values and the line is
    // formatted on the stack, so the end of the process touches no heap.
    logReplacementSummaryAtExit();
    endCrashReport();  // after the gamma control's filter, which chains to it
    closeLog();
}
