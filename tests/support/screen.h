#pragma once
// The screen as a test reads it back: what GDI shows of it, and the desktop in
// another mode for a while. No COM here, so C-style and C++-style callers of
// the platform's interfaces both include it.

#include "input.h"

#include <windows.h>

#include <cstdint>
#include <vector>

struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // top-down X8R8G8B8
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x] & 0xFFFFFF; }
};

// What the screen shows from origin on, read back through GDI.
Screen captureScreen(int width, int height, POINT origin = {0, 0});

// The desktop at a size that the bench's display shows whole, so the screen can
// be read back; the prefix's own desktop mode again afterwards.
class DesktopAt {
public:
    DesktopAt(DWORD width, DWORD height)
    {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        mode.dmPelsWidth = width;
        mode.dmPelsHeight = height;
        mode.dmBitsPerPel = 32;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
        set_ = ChangeDisplaySettingsExA(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr) == DISP_CHANGE_SUCCESSFUL;
        pumpMessages(100);
    }
    ~DesktopAt()
    {
        ChangeDisplaySettingsExA(nullptr, nullptr, nullptr, 0, nullptr);
        pumpMessages(100);
    }
    DesktopAt(const DesktopAt&) = delete;
    DesktopAt& operator=(const DesktopAt&) = delete;
    bool set() const { return set_; }

private:
    bool set_ = false;
};
