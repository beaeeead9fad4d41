#include "lifecycle.h"

#include "present/screenshot_layout.h"
#include "proxies/directdraw4_proxy.h"
#include "settings.h"
#include "textures/extensions.h"

HHOOK keyboardHook;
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
void allocateScreenshotBuffer()
{
    auto bytes = screenshotBufferBytes(settings.gWidth, settings.gHeight);
    if (!bytes)
        return;
    screenshotBuffer = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, *bytes));
    screenshotBufferSize = screenshotBuffer ? *bytes : 0;
}

}  // namespace

LRESULT CALLBACK keyboardFilter(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HC_ACTION && (wParam == WM_KEYDOWN || wParam == WM_KEYUP)) {
        DWORD key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam)->vkCode;
        if (key == VK_LWIN || key == VK_RWIN)
            return 1;
    }
    return CallNextHookEx(keyboardHook, nCode, wParam, lParam);
}

void attachLibrary()
{
    readSettings();
    checkCamCfg();
    enableTextureExtensions();

    // The game's engine misbehaves when its threads run on several processors.
    if (readIntegerSetting("MultiCoreFix", 1))
        SetProcessAffinityMask(GetCurrentProcess(), 1);

    if (readIntegerSetting("VideoFix", 1))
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
    }
    // The library's own reference: when the game has let go of its own, this
    // restores the display mode and releases the real objects. Not while the
    // process ends: the system has already stopped the other threads then, and
    // the real DirectDraw's teardown waits for its own worker thread forever
    // (under Wine the game hangs at exit, spinning). The system restores the
    // display and frees everything with the process.
    if (directDrawSingleton && !processEnding)
        IDirectDraw4_Release(reinterpret_cast<IDirectDraw4*>(directDrawSingleton));
    if (screenshotBuffer) {
        HeapFree(GetProcessHeap(), 0, screenshotBuffer);
        screenshotBuffer = nullptr;
        screenshotBufferSize = 0;
    }
}
