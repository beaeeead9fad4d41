#include "present/window_switch.h"

#include "present/gamma.h"
#include "present/primary_surface_proxy.h"
#include "present/windowed.h"
#include "proxies/direct3d_proxies.h"
#include "startup/lifecycle.h"
#include "startup/log.h"
#include "startup/settings.h"

#include <atomic>

namespace {

constexpr LPARAM altHeld = LPARAM(1) << 29;
constexpr LPARAM wasDown = LPARAM(1) << 30;

std::atomic<bool> switchAsked;

}  // namespace

AltEnter altEnterIn(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!(lParam & altHeld))
        return AltEnter::none;
    if (message == WM_SYSKEYDOWN && wParam == VK_RETURN)
        return lParam & wasDown ? AltEnter::echo : AltEnter::pressed;
    if ((message == WM_SYSKEYUP && wParam == VK_RETURN) || (message == WM_SYSCHAR && wParam == '\r'))
        return AltEnter::echo;
    return AltEnter::none;
}

void askForWindowSwitch() { switchAsked.store(!switchAsked.load()); }

bool windowSwitchWanted() { return switchAsked.load(); }

bool takeWindowSwitchRequest() { return switchAsked.exchange(false); }

// The real chain of the other mode in place of this one, everything on it
// made again or restored as after a lost screen, the game's objects (this
// proxy, its overlay and menu surface, its Z-buffer, device and textures)
// untouched. In the order the platform needs: the exclusive level before a
// display mode is set; the desktop's mode back while the level is still
// exclusive, then the normal level. The device never renders into a surface
// that is gone: a flip chain takes its back buffer with it, so the device is
// pointed at the window's back buffer before the chain goes, and at the new
// chain's before the window's goes.
void PrimarySurfaceProxy::enterWindow(HWND gameWindow)
{
    {
        PlatformThreadsFree unpinned;
        IDirectDraw4_RestoreDisplayMode(directDraw);
    }
    // The window placed before the level is set, as at the start.
    placeWindowedGameWindow(gameWindow);
    {
        PlatformThreadsFree unpinned;
        IDirectDraw4_SetCooperativeLevel(directDraw, gameWindow, DDSCL_NORMAL);
    }
    createWindowPrimary(directDraw, gameWindow, &realPrimary);
    window = gameWindow;
    fullScreenWindow = nullptr;
}

void PrimarySurfaceProxy::switchWindowModeIfAsked()
{
    if (!takeWindowSwitchRequest() || !directDraw)
        return;
    HWND gameWindow = window ? window : fullScreenWindow;
    if (!gameWindow || !realBackBuffer)
        return;
    const bool toWindow = window == nullptr;
    if (gammaPicture)
        IDirectDrawSurface4_Release(gammaPicture);
    gammaPicture = nullptr;
    if (toWindow) {
        IDirectDrawSurface4* back = nullptr;
        createWindowBackBuffer(directDraw, &back);
        if (!back) {
            logLine("Alt+Enter: no back buffer for a window, full screen kept");
            return;
        }
        moveBackBuffer(back, false, detachDepthBuffer());
        if (realPrimary)
            IDirectDrawSurface4_Release(realPrimary);
        realPrimary = nullptr;
        switchWindowedMode();
        enterWindow(gameWindow);
    } else {
        // Taken off before the level changes: a lost surface shows nothing attached.
        IDirectDrawSurface4* depth = detachDepthBuffer();
        if (realPrimary)
            IDirectDrawSurface4_Release(realPrimary);
        realPrimary = nullptr;
        HRESULT mode;
        {
            PlatformThreadsFree unpinned;
            IDirectDraw4_SetCooperativeLevel(directDraw, gameWindow, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
            mode = IDirectDraw4_SetDisplayMode(directDraw, DWORD(settings.gWidth), DWORD(settings.gHeight), 32,
                                               DWORD(settings.RefreshRate), 0);
        }
        switchWindowedMode();
        placeFullScreenGameWindow(gameWindow);
        IDirectDrawSurface4* back = nullptr;
        createFlipChain(directDraw, &realPrimary, &back);
        if (FAILED(mode))
            logLine("Alt+Enter: display mode %ldx%ldx32 refused (%08lx)", long(settings.gWidth),
                    long(settings.gHeight), static_cast<unsigned long>(mode));
        if (!back) {
            // No full screen to be had: back into the window, whose back
            // buffer the device never left.
            logLine("Alt+Enter: no flip chain, the window kept");
            if (realPrimary)
                IDirectDrawSurface4_Release(realPrimary);
            realPrimary = nullptr;
            moveBackBuffer(realBackBuffer, false, depth);
            switchWindowedMode();
            enterWindow(gameWindow);
            gammaFollowsPrimary(realPrimary, true, nullptr);
            surfacesLost = true;
            recoverSurfaces(true);
            return;
        }
        moveBackBuffer(back, true, depth);
        window = nullptr;
        fullScreenWindow = gameWindow;
    }
    logLine("Alt+Enter: %s", toWindow ? "to a window" : "to full screen");
    gammaFollowsPrimary(realPrimary, toWindow, fullScreenWindow);
    // Every other surface went through a change of the display (or of the
    // level): brought back as after a lost screen.
    surfacesLost = true;
    recoverSurfaces(true);
    // With RenderScale the device keeps drawing into the big surface, but a
    // new display mode let go of it as the target (Wine then leaves the
    // device with none), and setting the target the device already has is
    // taken for nothing: set again by way of the back buffer, once the big
    // surface is restored (a lost one shows no Z-buffer attached).
    if (!toWindow && bigSurface && backBufferDevice && realBackBuffer) {
        IDirect3DDevice3_SetRenderTarget(backBufferDevice, realBackBuffer, 0);
        IDirect3DDevice3_SetRenderTarget(backBufferDevice, bigSurface, 0);
    }
}
