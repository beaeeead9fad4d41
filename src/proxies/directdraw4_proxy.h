#pragma once
// The DirectDraw object the game receives from DirectDrawCreate. It sets the
// real display to gWidth x gHeight at 32 bits once, shows the game 16-bit
// RGB 565 modes only, and routes surface creation to the composite primary.

#include "proxies/proxy.h"

struct PrimarySurfaceProxy;

struct DirectDraw4Proxy {
    const IDirectDraw4Vtbl* table;
    std::uint32_t refCount;
    IDirectDraw4* real;             // queried from realDirectDraw; one reference owned
    std::int32_t modeWidth;         // the mode the game last asked for; 640x480 at first
    std::int32_t modeHeight;
    IDirectDraw* realDirectDraw;    // what the system's DirectDrawCreate gave; owned
    PrimarySurfaceProxy* primary;   // built by the first SetCooperativeLevel; first reference owned
    std::int32_t vidMemCalls;       // GetAvailableVidMem calls since the last SetDisplayMode

    static const IDirectDraw4Vtbl vtable;
    // The primary released, the display mode restored, the real objects
    // released; real and realDirectDraw are null afterwards.
    void teardown();
};
MORVA_CHECK_PROXY_LAYOUT(DirectDraw4Proxy, real);

// The one object; the library holds a reference to it. Once the game has let
// go of all of its own, it is torn down (real is null) and only that reference is left.
extern DirectDraw4Proxy* directDrawSingleton;
extern IDirectDraw4* realDirectDraw4;          // its real interface, without a reference of its own

// The RGB 565 format the game is shown for its primary, modes and overlay.
DDPIXELFORMAT rgb565Format();

// Wraps the system's object (taking over its reference); null when the object
// gives no IDirectDraw4 or no proxy can be allocated, and the object is released.
DirectDraw4Proxy* createDirectDraw4Proxy(IDirectDraw* realDirectDraw);

// Frees directDrawSingleton when the game has let go of it (only the library's
// reference left, the real objects already released); waits for nothing, so
// DllMain may call it. An object the game still holds is left as it is.
void freeReleasedDirectDraw();
