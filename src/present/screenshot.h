#pragma once
// Screenshots of the locked 32-bit back buffer as the next free .\screenshotN.bmp.
//
// The game's thread only converts the picture into one of the screenshot
// buffers (lifecycle.h) and hands it over; a writer thread, started at the
// first screenshot, names and writes the files in the order they were taken.
// A file appears under its final name only once it is complete.

#include <cstdint>

// pixels/pitch: the locked back buffer (X8R8G8B8, pitch in bytes);
// surfaceWidth/surfaceHeight: the locked surface's own size, so that a back
// buffer smaller than gWidth x gHeight is never read past. Waits only while
// every buffer still waits for the disk.
void writeScreenshot(const void* pixels, std::int32_t pitch, std::uint32_t surfaceWidth, std::uint32_t surfaceHeight);

// PrintScreen is up: the next screenshot looks at the folder again, so a file
// the player deleted meanwhile leaves a number to fill. While the key is held,
// the folder is listed once and the writer counts on from what it found.
void endScreenshotBurst();

// Returns when every screenshot handed over is on disk (or has failed).
void waitForScreenshots();

// The process is ending: the system has stopped the writer thread, perhaps in
// the middle of a file. Writes what was handed over and is not yet under its
// final name, on the calling thread, without taking any lock.
void finishScreenshotsAtExit();
