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
    IDirectDrawSurface4* realPrimary;     // front of the real flip chain (in a window: the screen); owned
    IDirectDrawSurface4* realBackBuffer;  // belongs to the chain (in a window: off-screen, owned)
    IDirectDrawSurface4* menuSurface;     // 640x480 RGB 565; owned
    IDirectDrawSurface4* overlay;         // gWidth x gHeight RGB 565; owned
    DDSURFACEDESC2 menuDesc;              // what GetSurfaceDesc reports in menu mode
    DDSURFACEDESC2 overlayDesc;           // ... and in game mode
    bool menuMode;
    HWND window;  // the game's window when it plays windowed, where each picture is shown; else null
    // For taking the screen back after another program changed the mode
    // (present/restore.cpp): the real object (borrowed), the game's window in
    // full screen, and whether a loss was seen that the library has not yet
    // repaired.
    IDirectDraw4* directDraw;
    HWND fullScreenWindow;
    bool surfacesLost;
    // In a window with a gamma ramp set: the picture as the ramp shows it,
    // 32-bit in system memory, made at the first such picture; owned.
    IDirectDrawSurface4* gammaPicture;
    // RenderScale (present/render_scale_surfaces.cpp): the 3D view's own
    // surface and Z-buffer at renderScale times the screen's size each way,
    // in the back buffer's place for the device; null at a scale of 1, when
    // the device draws into the back buffer itself. Both owned.
    IDirectDrawSurface4* bigSurface;
    IDirectDrawSurface4* bigDepth;
    std::int32_t renderScale;
    // The big surface's texture interface when the platform made it a
    // texture the device can also draw into (owned; null otherwise), and
    // which filter the next Flip uses: 0 not yet chosen (the device's caps are
    // read at the first filtered Flip), 1 the device, -1 the processor.
    IDirect3DTexture2* bigTexture;
    std::int32_t filterChoice;

    static const IDirectDrawSurface4Vtbl vtable;
    void teardown();

    void setMenuMode(bool menu);
    IDirectDrawSurface4* RealBackBuffer() const { return realBackBuffer; }
    // Where the device draws: the big surface, or else the back buffer.
    IDirectDrawSurface4* RenderTarget() const { return bigSurface ? bigSurface : realBackBuffer; }
    // RenderScale: the big surface made (or not) once the chain exists; a
    // Z-buffer of the big size in the game's Z-buffer's format, attached to it
    // when the game attaches its own to the back buffer (and let go with it);
    // the big picture filtered down into the back buffer before the composite;
    // both restored after a loss; both released.
    void createBigSurface();
    void attachBigDepth(IDirectDrawSurface4* gameDepth);
    void detachBigDepth();
    void filterDown();
    void chooseFilter();
    bool filterOnDevice();  // false when the device did not draw it: the processor then does
    void restoreBigSurfaces();
    void releaseBigSurfaces();
    void clearOverlay();
    // The menu surface stretched into the back buffer between black bars and
    // shown; presentMenu recovers and shows it again when a blit met a loss.
    HRESULT showMenu();
    void presentMenu();
    // True when it left the whole overlay key colour itself (the processor
    // composite of a 16-bit key), so this frame needs no clearOverlay.
    bool compositeOverlay();
    void takeScreenshot();
    // ShowFrameRate: the figures in the top-left corner of the overlay (16-bit)
    // or the back buffer (32-bit), through a lock of their box only.
    void drawFigures(IDirectDrawSurface4* surface, const char* text);
    // What a window shows: the back buffer, or the game's gamma ramp applied
    // to it in gammaPicture.
    IDirectDrawSurface4* windowPicture();
    // A window: the back buffer scaled into the window; full screen: the real
    // flip, whose result is returned.
    HRESULT present(IDirectDrawSurface4* target, DWORD flags);

    // Lost surfaces (present/restore.cpp). restoreInTheGamesOrder: the game's
    // Restore as it always was (the overlay, the menu surface, then the real
    // primary, whose result counts). restoreChain: that, and when another
    // program left the display in its own mode, the game's mode set again and
    // the same once more. recoverSurfaces: that, then, after a loss, everything
    // else the library owns: the off-screen surfaces, the Z-buffer, the
    // replacement textures and videos, and the overlay cleared to the key
    // colour when asked. recoverAtFlip: the real flip met a lost chain;
    // recovers and flips again when it can.
    // noteResult: a real call's DDERR_SURFACELOST marks a loss to repair.
    // In a window a loss of the desktop's mode (DDERR_WRONGMODE) makes the
    // primary again (remakeWindowPrimary), and the back buffer too when it
    // answers so (restoreWindowBackBuffer).
    // detachDepthBuffer: the Z-buffer the game attached to the back buffer,
    // taken off it (one reference handed over; null when there is none or
    // the back buffer is lost). moveBackBuffer: `to` takes the back buffer's
    // place, with that Z-buffer attached to it and the device rendering into
    // it (the old one released when it is the library's own, not a flip
    // chain's).
    HRESULT restoreInTheGamesOrder();
    HRESULT remakeWindowPrimary();
    void restoreWindowBackBuffer();
    IDirectDrawSurface4* detachDepthBuffer();
    void moveBackBuffer(IDirectDrawSurface4* to, bool releaseTheOld, IDirectDrawSurface4* depth);
    HRESULT restoreChain();
    HRESULT recoverSurfaces(bool clearTheOverlay);
    void recoverAtFlip(IDirectDrawSurface4* target, DWORD flags, bool overlayCleared);
    void noteResult(HRESULT result);
    // Alt+Enter (present/window_switch.cpp): when the player asked, the real
    // chain of the other mode (full screen or the window) in place of this
    // one, on the game's thread between two of its pictures.
    void switchWindowModeIfAsked();
    // Its way into the window: the desktop's mode back, the window placed,
    // the normal level, the window's primary (the back buffer already there).
    void enterWindow(HWND gameWindow);
};
MORVA_CHECK_PROXY_LAYOUT(PrimarySurfaceProxy, realPrimary);

// A real call's answer for a surface the screen took: lost, or made in a
// display mode that is no longer the screen's.
bool surfaceLost(HRESULT result);
// The RenderScale of the last primary made: what the viewports made from then
// on scale by (1 when the 3D view is drawn at the screen's size).
extern std::int32_t activeRenderScale;

// The real primary flip chain in the display mode just set, with its one back
// buffer; either left null when it could not be made.
void createFlipChain(IDirectDraw4* real, IDirectDrawSurface4** primary, IDirectDrawSurface4** backBuffer);

// Builds the primary on the real object, whose display mode is already set.
// Surfaces that could not be made stay null and the steps needing them are skipped.
// With a window (the Windowed setting), the real chain is the window's instead
// of a flip chain, and the desktop's mode is what it was.
PrimarySurfaceProxy* createPrimarySurfaceProxy(IDirectDraw4* real, HWND window = nullptr);
