/*
 * Copies a screen rectangle through a 32-bit DIB section into memory the returned Screen owns.
 */
#include "screen.h"

#include <cstring>

// What the screen shows from origin on, read back through GDI.
Screen captureScreen(int width, int height, POINT origin)
{
    Screen screen;
    screen.width = width;
    screen.height = height;
    screen.pixels.resize(std::size_t(width) * height);
    HDC display = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(display);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows top-down, as Screen::at expects.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(display, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, display, origin.x, origin.y, SRCCOPY);
    // GDI may batch its drawing; the flush completes the copy before bits is read.
    GdiFlush();
    std::memcpy(screen.pixels.data(), bits, screen.pixels.size() * 4);
    // The bitmap has to leave the DC first, since a selected one cannot be deleted.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, display);
    return screen;
}
