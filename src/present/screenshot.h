#pragma once
// Writes the locked 32-bit back buffer as the next free .\screenshotN.bmp.

#include <cstdint>

// pixels/pitch: the locked back buffer (X8R8G8B8, pitch in bytes);
// surfaceWidth/surfaceHeight: the locked surface's own size, so that a back
// buffer smaller than gWidth x gHeight is never read past.
void writeScreenshot(const void* pixels, std::int32_t pitch, std::uint32_t surfaceWidth, std::uint32_t surfaceHeight);
