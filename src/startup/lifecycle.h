#pragma once
// What the library sets up when it is loaded into the game's process and takes
// down when it is unloaded.

#include <windows.h>

#include "confinement.h"

#include <cstdint>

extern HHOOK keyboardHook;
extern std::uint8_t* screenshotBuffer;      // one screenshot's pixel rows; null when off
extern std::uint32_t screenshotBufferSize;  // its size in bytes; 0 when off

// The low-level keyboard hook: swallows the Windows keys' presses, and a
// release only when its press was swallowed; passes everything else.
LRESULT CALLBACK keyboardFilter(int nCode, WPARAM wParam, LPARAM lParam);

// With MultiCoreFix=2 only the game's main thread is kept on one processor,
// but a thread the platform starts from it may take its creator's processor
// mask (Wine's rendering thread does: on Linux a new thread inherits it), and
// then every frame waits for a renderer squeezed onto the game's processor.
// Around the calls that may start such threads (the DirectDraw object, its
// first cooperative level and display mode, the 3D device), the main thread
// runs with the process's mask, and its pin is put back afterwards.
// MultiCoreFix=2 at attach: the calling thread (the game's main thread) on the first processor.
void pinMainThread();
// MultiCoreFix at attach, called on the game's main thread.
void confine(Confinement confinement);
// Whether the platform is Wine (its ntdll says so).
bool runningUnderWine();
// DllMain's thread attach and detach: with Confinement::gameThreads a new
// thread is pinned as it starts, unless the platform started it inside one of
// its calls (then, as with MultiCoreFix=2, it keeps the process's mask).
void attachThread();
void detachThread();

class PlatformThreadsFree {
public:
    PlatformThreadsFree();
    ~PlatformThreadsFree();
    PlatformThreadsFree(const PlatformThreadsFree&) = delete;
    PlatformThreadsFree& operator=(const PlatformThreadsFree&) = delete;

private:
    static constexpr unsigned threadCapacity = 512;  // more: none is freed
    DWORD_PTR pinned_ = 0;  // the mask to put back; 0 when nothing was changed
    unsigned before_ = 0;   // with Confinement::gameThreads: the threads before the call
    DWORD threadsBefore_[threadCapacity];
};

// The attach sequence. Returns only when the configuration is usable.
void attachLibrary();
// The detach sequence. processEnding: the process is exiting rather than
// unloading the library (DllMain's reserved argument is not null).
void detachLibrary(bool processEnding = false);
