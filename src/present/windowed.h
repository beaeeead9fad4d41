#pragma once
// The Windowed setting: the game plays in a window on the desktop, whose
// display mode is never changed. The real chain is then a primary clipped to
// the game's window and an off-screen 32-bit gWidth x gHeight back buffer that
// the 3D device renders into; the game's Flip (and each menu picture) becomes
// a scaled blit of that back buffer into the window.

#include "proxies/com.h"

// 1: a borderless window covering the screen; 2: a normal window whose client
// area is gWidth x gHeight, centred on the screen; 0 (and any other value of
// the setting): full screen, with the display mode set. What the game plays
// in now: the setting, or its other side after an odd number of Alt+Enter
// presses (full screen and the setting's window, or a normal window when the
// setting chose full screen).
int windowedMode();
// Alt+Enter taken: the mode flips to the other side. A new DirectDraw object
// starts from the setting again (followTheWindowSetting, at its teardown).
void switchWindowedMode();
void followTheWindowSetting();

// Gives the game's window the style and place of the windowed mode.
void placeWindowedGameWindow(HWND window);
// ... and of full screen: no frame, the game's size at the screen's corner.
void placeFullScreenGameWindow(HWND window);

// The real chain of a window. A surface that could not be made is left null.
void createWindowedChain(IDirectDraw4* real, HWND window, IDirectDrawSurface4** primary,
                         IDirectDrawSurface4** backBuffer);
// Its two halves, also made again when the desktop's mode has changed under
// them: the primary with its clipper on the window, and the 32-bit back buffer.
void createWindowPrimary(IDirectDraw4* real, HWND window, IDirectDrawSurface4** primary);
void createWindowBackBuffer(IDirectDraw4* real, IDirectDrawSurface4** backBuffer);

// Shows the back buffer in the window's client area, scaled with its aspect
// ratio kept and black bars where the shapes differ; a minimised window (an
// empty client area) shows nothing. Returns the first failure among the blits
// (a lost surface: DDERR_SURFACELOST, or DDERR_WRONGMODE once the desktop's
// mode has changed), else DD_OK.
HRESULT presentToWindow(IDirectDrawSurface4* primary, IDirectDrawSurface4* backBuffer, HWND window);
