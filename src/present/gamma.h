#pragma once
// The game's gamma control. The ramp belongs to the display, not to the game:
// in full screen the game's ramp reaches the display while its window is in
// front, and the desktop's own ramp is put back when the window loses the
// foreground, when the DirectDraw object goes, at detach and from a crash
// handler; in a window the game's ramp never reaches the display (the desktop
// around the window is not the game's): it is applied to the game's picture
// on its way to the window instead (after the screenshot, which stays as
// rendered).
// GetGammaRamp answers what the game last set either way.

#include "present/gamma_map.h"
#include "proxies/proxy.h"

struct GammaControlProxy {
    const IDirectDrawGammaControlVtbl* table;
    std::uint32_t refCount;
    IDirectDrawGammaControl* real;  // the real primary's; owned
    bool inWindow;                  // the Windowed setting: the ramp is kept off the display
    HWND gameWindow;                // the game's full-screen window, watched for the foreground; may be null
    GammaControlProxy* next;        // the other controls the game holds (Alt+Enter moves them all)

    static const IDirectDrawGammaControlVtbl vtable;
    void teardown();
};
MORVA_CHECK_PROXY_LAYOUT(GammaControlProxy, real);

// Wraps the real primary's gamma control, taking over its reference; null
// when no proxy can be allocated, and the real control is released then.
GammaControlProxy* wrapGammaControl(IDirectDrawGammaControl* real, bool inWindow, HWND gameWindow);

// The game's window watched from the first SetCooperativeLevel on: the
// foreground for the ramp, Alt+Enter for the switch between full screen and a
// window (present/window_switch.h). inWindow: the ramp stays off the display.
void watchGameWindow(HWND window, bool inWindow);

// Alt+Enter made a new real primary: every control the game holds is moved
// onto its gamma control, and the game's ramp goes where the new mode shows
// it (on the display in full screen, into the picture in a window, with the
// desktop's ramp back on the display).
void gammaFollowsPrimary(IDirectDrawSurface4* primary, bool inWindow, HWND fullScreenWindow);

// In a window: the map of the game's ramp for its picture, or null while the
// game has set none or one that changes nothing.
const ChannelMap* windowPictureMap();

// The desktop's ramp back on the display if the game's is there, the game's
// window no longer watched and the crash handler gone. For the DirectDraw
// object's teardown and for detach: it waits for no other thread, and when
// the process ends (processEnding) it makes and frees nothing.
void endGammaWatch(bool processEnding = false);

// Where the desktop's ramp is written to the display (GDI's
// SetDeviceGammaRamp on the screen); tests stand in for the display here,
// as Wine under a virtual X server keeps no ramp.
extern BOOL(WINAPI* writeDisplayRamp)(HDC, LPVOID);
