#pragma once
// What the library sets up when it is loaded into the game's process and takes
// down when it is unloaded.

#include <windows.h>

#include <cstdint>

extern HHOOK keyboardHook;
extern std::uint8_t* screenshotBuffer;      // one screenshot's pixel rows; null when off
extern std::uint32_t screenshotBufferSize;  // its size in bytes; 0 when off

// The low-level keyboard hook: swallows the Windows keys' presses, and a
// release only when its press was swallowed; passes everything else.
LRESULT CALLBACK keyboardFilter(int nCode, WPARAM wParam, LPARAM lParam);

// The attach sequence. Returns only when the configuration is usable.
void attachLibrary();
// The detach sequence. processEnding: the process is exiting rather than
// unloading the library (DllMain's reserved argument is not null).
void detachLibrary(bool processEnding = false);
