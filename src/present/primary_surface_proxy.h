#pragma once
// The game's primary surface and, through GetAttachedSurface, its back buffer.
// Menu mode: Lock/Unlock reach a 640x480 surface that each Unlock stretches to
// the screen with 4:3 bars. Game mode: the 3D view goes straight into the real
// back buffer, Lock/Unlock reach a 16-bit overlay, and Flip composites the
// overlay over the 3D view, takes a screenshot while PrintScreen is down, clears
// the overlay and flips the real chain.

#include "proxies/proxy.h"

struct PrimarySurfaceProxy {
    const IDirectDrawSurface4Vtbl* table;
    std::uint32_t refCount;
    IDirectDrawSurface4* realPrimary;     // front of the real flip chain; owned
    IDirectDrawSurface4* realBackBuffer;  // belongs to the chain, not released on its own
    IDirectDrawSurface4* menuSurface;     // 640x480 RGB 565; owned
    IDirectDrawSurface4* overlay;         // gWidth x gHeight RGB 565; owned
    DDSURFACEDESC2 menuDesc;              // what GetSurfaceDesc reports in menu mode
    DDSURFACEDESC2 overlayDesc;           // ... and in game mode
    bool menuMode;

    static const IDirectDrawSurface4Vtbl vtable;
    void teardown();

    void setMenuMode(bool menu);
    IDirectDrawSurface4* RealBackBuffer() const { return realBackBuffer; }
    void clearOverlay();
    void presentMenu();
    // True when it left the whole overlay key colour itself (the processor
    // composite of a 16-bit key), so this frame needs no clearOverlay.
    bool compositeOverlay();
    void takeScreenshot();
};
MORVA_CHECK_PROXY_LAYOUT(PrimarySurfaceProxy, realPrimary);

// Builds the primary on the real object, whose display mode is already set.
// Surfaces that could not be made stay null and the steps needing them are skipped.
PrimarySurfaceProxy* createPrimarySurfaceProxy(IDirectDraw4* real);
