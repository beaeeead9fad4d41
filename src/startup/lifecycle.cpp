#include "lifecycle.h"

#include "present/frame_log.h"
#include "present/gamma.h"
#include "present/screenshot.h"
#include "present/screenshot_layout.h"
#include "proxies/directdraw4_proxy.h"
#include "log.h"
#include "settings.h"
#include "textures/extensions.h"

HHOOK keyboardHook;

namespace {
DWORD pinnedThread;  // the main thread MultiCoreFix=2 keeps on one processor; 0: none
}  // namespace

void pinMainThread()
{
    if (SetThreadAffinityMask(GetCurrentThread(), 1))
        pinnedThread = GetCurrentThreadId();
}

PlatformThreadsFree::PlatformThreadsFree()
{
    if (!pinnedThread || GetCurrentThreadId() != pinnedThread)
        return;
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process)
        pinned_ = SetThreadAffinityMask(GetCurrentThread(), process);
}

PlatformThreadsFree::~PlatformThreadsFree()
{
    if (pinned_)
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
    checkCamCfg();
    enableTextureExtensions();

    // The game's engine misbehaves when its threads run on several processors.
    // 1 (and any other non-zero value) pins the whole process; 2 pins only the
    // game's main thread, the one loading the library, so the system's own
    // rendering threads (Wine's, under Wine or Proton) keep every processor.
    const std::int32_t multiCoreFix = readIntegerSetting("MultiCoreFix", 1);
    logLine("setting MultiCoreFix=%ld", long(multiCoreFix));
    switch (multiCoreFix) {
    case 0:
        break;
    case 2:
        pinMainThread();
        break;
    default:
        SetProcessAffinityMask(GetCurrentProcess(), 1);
        break;
    }

    const std::int32_t videoFix = readIntegerSetting("VideoFix", 1);
    logLine("setting VideoFix=%ld", long(videoFix));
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
    closeLog();
}
