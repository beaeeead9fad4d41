#pragma once
// Screenshots of the locked 32-bit back buffer as the next free .\screenshotN.bmp.
//
// The game's thread only converts the picture into one of the screenshot
// buffers and hands it over; a writer thread, started at the first
// screenshot, names and writes the files in the order they were taken. A file
// appears under its final name only once it is complete.
//
// The first buffer is the attach sequence's screenshotBuffer (lifecycle.h);
// the others, in which screenshots wait for the disk so the game's frame does
// not, come with the first screenshot, so a player who never takes one never
// pays for them.

#include <windows.h>

#include <cstdint>

inline constexpr int screenshotBufferCount = 3;

// One screenshot in the making, held by the game's thread from before the back
// buffer is locked until after it is unlocked.
struct ScreenshotTicket {
    int slot = -1;
    bool filled = false;
    explicit operator bool() const { return slot >= 0; }
};

// Before the back buffer is locked: a buffer for the next screenshot, waiting
// while every buffer still waits for the disk. Empty when no screenshot can be
// taken at all (screenshots are off).
ScreenshotTicket reserveScreenshot();

// With the back buffer locked: converts the picture into the ticket's buffer.
// pixels/pitch: the locked back buffer (X8R8G8B8, pitch in bytes);
// surfaceWidth/surfaceHeight: the locked surface's own size, so that a back
// buffer smaller than gWidth x gHeight is never read past. A picture that does
// not fit leaves the ticket unfilled.
void fillScreenshot(ScreenshotTicket& ticket, const void* pixels, std::int32_t pitch, std::uint32_t surfaceWidth,
                    std::uint32_t surfaceHeight);

// After the Unlock: a filled ticket goes to the writer, an unfilled one gives
// its buffer back.
void handOverScreenshot(ScreenshotTicket& ticket);

// The three above in one, for a picture that needs no lock.
void writeScreenshot(const void* pixels, std::int32_t pitch, std::uint32_t surfaceWidth, std::uint32_t surfaceHeight);

// PrintScreen is up: the next screenshot looks at the folder again, so a file
// the player deleted meanwhile leaves a number to fill. While the key is held,
// the folder is listed once and the writer counts on from what it found.
void endScreenshotBurst();

// Returns when every screenshot handed over is on disk (or has failed), or
// after a generous bound when the disk does not answer. The game's DirectDraw
// object calls it at its final Release, on the game's thread: whatever the
// game took before it let go of its display is written in full before the
// process can end. Never inside DllMain.
void waitForScreenshots();

// How many screenshot buffers are held now (the first one included).
int screenshotBuffersHeld();

// At a FreeLibrary, once no screenshot is waiting (the writer keeps the
// library loaded until then): every buffer, screenshotBuffer included. Never
// at the end of the process, when the heap is not to be touched and a writer
// that Wine has not stopped yet may still read its buffer.
void freeScreenshotBuffers();

// The platform calls of the writer that a test answers itself, to stand for
// what Windows does in cases that cannot be made to happen on demand (a virus
// scanner holding a file just closed, a slow disk, no memory).
struct ScreenshotPlatform {
    BOOL(WINAPI* moveFile)(LPCSTR from, LPCSTR to, DWORD flags);
    BOOL(WINAPI* writeFile)(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
    void(WINAPI* sleep)(DWORD milliseconds);
    LPVOID(WINAPI* heapAlloc)(HANDLE heap, DWORD flags, SIZE_T bytes);
};
extern ScreenshotPlatform screenshotPlatform;
