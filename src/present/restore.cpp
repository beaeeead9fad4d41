// Lost surfaces. When the game loses the screen (another program takes it
// exclusively, the display mode changes, the game is switched away from in full
// screen) the platform loses every video-memory surface: the real flip chain,
// the overlay and the menu surface, the Z-buffer and the game's textures; what
// lives in system memory stays. Restoring gives the surfaces back with nothing
// the game can rely on in them, and the real primary can only be restored once
// the display is back in the game's mode. The game restores its primary and
// its own textures; the library brings back what it owns, since the game does
// not know those exist.
#include "present/primary_surface_proxy.h"

#include "present/windowed.h"
#include "proxies/direct3d_proxies.h"
#include "startup/lifecycle.h"
#include "startup/settings.h"
#include "textures/texture_restore.h"

namespace {

// The Z-buffer the game attached to its back buffer (through this proxy, to the
// real back buffer); the game created it, but restoring it is part of
// restoring the chain it hangs on.
void restoreDepthBuffer(IDirectDrawSurface4* backBuffer)
{
    if (!backBuffer)
        return;
    DDSCAPS2 caps{};
    caps.dwCaps = DDSCAPS_ZBUFFER;
    IDirectDrawSurface4* depth = nullptr;
    if (FAILED(IDirectDrawSurface4_GetAttachedSurface(backBuffer, &caps, &depth)) || !depth)
        return;
    IDirectDrawSurface4_Restore(depth);
    IDirectDrawSurface4_Release(depth);
}

}  // namespace

bool surfaceLost(HRESULT result) { return result == DDERR_SURFACELOST || result == DDERR_WRONGMODE; }

// In a window the desktop's mode is not the game's to set: when it changes
// under the game (another program in full screen, a new resolution or
// monitor), the primary made in the old mode answers DDERR_WRONGMODE, to
// Restore as well, until it is made again; with it goes its clipper.
HRESULT PrimarySurfaceProxy::remakeWindowPrimary()
{
    if (realPrimary)
        IDirectDrawSurface4_Release(realPrimary);
    realPrimary = nullptr;
    createWindowPrimary(directDraw, window, &realPrimary);
    return realPrimary ? DD_OK : DDERR_WRONGMODE;
}

// The window's back buffer, where the 3D device renders: restored, or, when it
// too was made in the old mode, made again with the Z-buffer the game attached
// moved onto it and the device rendering into it.
void PrimarySurfaceProxy::restoreWindowBackBuffer()
{
    if (!realBackBuffer || IDirectDrawSurface4_Restore(realBackBuffer) != DDERR_WRONGMODE)
        return;
    IDirectDrawSurface4* remade = nullptr;
    createWindowBackBuffer(directDraw, &remade);
    if (remade)
        moveBackBuffer(remade, true, detachDepthBuffer());
}

IDirectDrawSurface4* PrimarySurfaceProxy::detachDepthBuffer()
{
    DDSCAPS2 caps{};
    caps.dwCaps = DDSCAPS_ZBUFFER;
    IDirectDrawSurface4* depth = nullptr;
    if (!realBackBuffer || FAILED(IDirectDrawSurface4_GetAttachedSurface(realBackBuffer, &caps, &depth)) || !depth)
        return nullptr;
    IDirectDrawSurface4_DeleteAttachedSurface(realBackBuffer, 0, depth);
    return depth;
}

void PrimarySurfaceProxy::moveBackBuffer(IDirectDrawSurface4* to, bool releaseTheOld, IDirectDrawSurface4* depth)
{
    if (depth) {
        IDirectDrawSurface4_AddAttachedSurface(to, depth);
        IDirectDrawSurface4_Release(depth);
    }
    // With RenderScale the device draws into the big surface, not this one.
    if (backBufferDevice && !bigSurface)
        IDirect3DDevice3_SetRenderTarget(backBufferDevice, to, 0);
    if (releaseTheOld && realBackBuffer)
        IDirectDrawSurface4_Release(realBackBuffer);
    realBackBuffer = to;
}

HRESULT PrimarySurfaceProxy::restoreInTheGamesOrder()
{
    if (settings.UseSysMemOverlay == 0 && overlay)
        IDirectDrawSurface4_Restore(overlay);
    if ((settings.UseSysMemOverlay == 0 || settings.UseSysMemOverlay == 2) && menuSurface)
        IDirectDrawSurface4_Restore(menuSurface);
    if (!realPrimary)
        return DDERR_SURFACELOST;
    return IDirectDrawSurface4_Restore(realPrimary);
}

void PrimarySurfaceProxy::noteResult(HRESULT result)
{
    if (result == DDERR_SURFACELOST)
        surfacesLost = true;
}

HRESULT PrimarySurfaceProxy::restoreChain()
{
    HRESULT result = restoreInTheGamesOrder();
    if (result == DD_OK)
        return result;
    surfacesLost = true;
    if (window)
        return (result == DDERR_WRONGMODE || !realPrimary) && directDraw ? remakeWindowPrimary() : result;
    // The primary comes back only in its own mode. Another program left the
    // display in its mode (or the desktop's); once the game's window is in
    // front again the game's mode is set again, as the first
    // SetCooperativeLevel set it. While another window is in front the screen
    // is not taken from it, and the game is told what the platform said.
    if (result != DDERR_WRONGMODE || !directDraw || !fullScreenWindow ||
        GetForegroundWindow() != fullScreenWindow)
        return result;
    HRESULT modeSet;
    {
        PlatformThreadsFree unpinned;
        modeSet = IDirectDraw4_SetDisplayMode(directDraw, DWORD(settings.gWidth), DWORD(settings.gHeight), 32,
                                              DWORD(settings.RefreshRate), 0);
    }
    if (FAILED(modeSet))
        return result;
    // A mode set loses every surface again, those just restored included.
    return restoreInTheGamesOrder();
}

HRESULT PrimarySurfaceProxy::recoverSurfaces(bool clearTheOverlay)
{
    HRESULT result = restoreChain();
    if (result != DD_OK || !surfacesLost)
        return result;
    // What the game's Restore never reached: the off-screen surfaces its
    // overlay setting left out (restoring a surface that was not lost changes
    // nothing), the windowed back buffer (a surface of its own there), the
    // Z-buffer, and the replacements' pixels.
    if (settings.UseSysMemOverlay != 0 && overlay)
        IDirectDrawSurface4_Restore(overlay);
    if (settings.UseSysMemOverlay != 0 && settings.UseSysMemOverlay != 2 && menuSurface)
        IDirectDrawSurface4_Restore(menuSurface);
    if (window)
        restoreWindowBackBuffer();
    restoreDepthBuffer(realBackBuffer);
    restoreBigSurfaces();
    restoreReplacementTextures();
    // A restored overlay holds anything; over the 3D view only the key colour
    // may show until the game draws its 2D layer again.
    if (clearTheOverlay)
        clearOverlay();
    surfacesLost = false;
    return result;
}

// The game's Flip answers DD_OK whatever the real calls return, lost or not:
// while the surfaces cannot be restored yet (another program has the screen)
// the game goes on drawing, and the first flip that finds its window in front
// again brings the surfaces back.
void PrimarySurfaceProxy::recoverAtFlip(IDirectDrawSurface4* target, DWORD flags, bool overlayCleared)
{
    surfacesLost = true;
    // The overlay is cleared again only where this frame's clear was a fill
    // that the lost overlay refused; the processor composite already left a
    // system-memory overlay (never lost) clear.
    if (recoverSurfaces(!overlayCleared) == DD_OK)
        present(target, flags);
}

// Menu mode: with UseSysMemOverlay=1 the menu surface lives in system memory,
// so the game's own calls never see the loss; only the picture's blits do.
// The menu surface still holds the game's picture, which is shown again.
void PrimarySurfaceProxy::presentMenu()
{
    if (!surfaceLost(showMenu()))
        return;
    surfacesLost = true;
    if (recoverSurfaces(true) == DD_OK)
        showMenu();
}
