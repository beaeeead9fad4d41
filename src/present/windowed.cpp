/*
 * Works out which windowed mode is in force, gives the game's window its style and place, builds
 * the two surfaces a windowed game is shown through, and copies the back buffer to the screen. The
 * mode comes from the setting and one toggle shared by the file, and is worked out again at each
 * query. Placing touches just the window and creating just DirectDraw, so the two can be repeated
 * separately. Presenting joins them: it reads the window's current client area at each call, so a
 * moved window needs no notice.
 */
#include "present/windowed.h"

#include "present/window_fit.h"
#include "startup/settings.h"

namespace {

// A normal window the player can move and minimise; its size is the game's.
constexpr LONG framedStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

Box toBox(const RECT& rect) { return Box{rect.left, rect.top, rect.right, rect.bottom}; }
RECT toRect(const Box& box) { return RECT{box.left, box.top, box.right, box.bottom}; }

// The whole monitor and not its work area, so a borderless window also covers the taskbar. The
// corner need not be 0,0 when the window is on a second monitor.
Box screenOf(HWND window)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return toBox(monitor.rcMonitor);
    return Box{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

int windowSetting() { return settings.Windowed == 1 || settings.Windowed == 2 ? settings.Windowed : 0; }

bool switched;  // an odd number of Alt+Enter presses since the object was made

}  // namespace

int windowedMode()
{
    const int chosen = windowSetting();
    if (!switched)
        return chosen;
    // With the toggle on, a setting of 1 or 2 gives 0, and 0 gives 2; mode 1 is thus reached only
    // through the setting.
    return chosen ? 0 : 2;
}

void switchWindowedMode() { switched = !switched; }

void followTheWindowSetting() { switched = false; }

void placeFullScreenGameWindow(HWND window)
{
    // Writing the whole style also clears WS_VISIBLE, which SWP_SHOWWINDOW below puts back.
    SetWindowLongA(window, GWL_STYLE, 0);
    RECT rect{0, 0, settings.gWidth, settings.gHeight};
    AdjustWindowRect(&rect, 0, FALSE);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, rect.right - rect.left, rect.bottom - rect.top, SWP_SHOWWINDOW);
}

void placeWindowedGameWindow(HWND window)
{
    const Box screen = screenOf(window);
    if (windowedMode() == 1) {
        SetWindowLongA(window, GWL_STYLE, LONG(WS_POPUP));
        // SWP_FRAMECHANGED makes the system work out the frame again; without it the old style's
        // borders can linger.
        SetWindowPos(window, HWND_NOTOPMOST, screen.left, screen.top, screen.width(), screen.height(),
                     SWP_FRAMECHANGED | SWP_SHOWWINDOW);
        return;
    }
    SetWindowLongA(window, GWL_STYLE, framedStyle);
    // The client area centred; the frame around it moved down or right as far
    // as needed to keep the caption on the screen.
    const Box client = centredBox(screen, settings.gWidth, settings.gHeight);
    RECT frame = toRect(client);
    AdjustWindowRect(&frame, DWORD(framedStyle), FALSE);
    // With a screen top of 0 and a frame top of -31, down is 31. The size stays as it is, so a
    // frame taller than the screen hangs over its bottom edge.
    const LONG down = frame.top < screen.top ? screen.top - frame.top : 0;
    const LONG right = frame.left < screen.left ? screen.left - frame.left : 0;
    SetWindowPos(window, HWND_NOTOPMOST, frame.left + right, frame.top + down, frame.right - frame.left,
                 frame.bottom - frame.top, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
}

void createWindowedChain(IDirectDraw4* real, HWND window, IDirectDrawSurface4** primary,
                         IDirectDrawSurface4** backBuffer)
{
    // Neither half depends on the other, so the back buffer is tried even after the primary
    // failed, and a caller has to check both pointers.
    createWindowPrimary(real, window, primary);
    createWindowBackBuffer(real, backBuffer);
}

void createWindowPrimary(IDirectDraw4* real, HWND window, IDirectDrawSurface4** primary)
{
    DDSURFACEDESC2 front{};
    front.dwSize = sizeof front;
    front.dwFlags = DDSD_CAPS;
    front.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (FAILED(IDirectDraw4_CreateSurface(real, &front, primary, nullptr)))
        *primary = nullptr;
    // The clipper keeps the blits inside the game's window, under any window above it.
    IDirectDrawClipper* clipper = nullptr;
    if (*primary && SUCCEEDED(IDirectDraw4_CreateClipper(real, 0, &clipper, nullptr)) && clipper) {
        IDirectDrawClipper_SetHWnd(clipper, 0, window);
        IDirectDrawSurface4_SetClipper(*primary, clipper);
        // The surface holds its own reference to the clipper, so this drops just the one from its
        // creation.
        IDirectDrawClipper_Release(clipper);
    }
}

void createWindowBackBuffer(IDirectDraw4* real, IDirectDrawSurface4** backBuffer)
{
    DDSURFACEDESC2 back{};
    back.dwSize = sizeof back;
    // The pixel format is spelled out because the surface would otherwise take the desktop's,
    // which need not be 32-bit.
    back.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    back.dwWidth = DWORD(settings.gWidth);
    back.dwHeight = DWORD(settings.gHeight);
    back.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
    back.ddpfPixelFormat.dwSize = sizeof back.ddpfPixelFormat;
    back.ddpfPixelFormat.dwFlags = DDPF_RGB;
    back.ddpfPixelFormat.dwRGBBitCount = 32;
    back.ddpfPixelFormat.dwRBitMask = 0x00FF0000;
    back.ddpfPixelFormat.dwGBitMask = 0x0000FF00;
    back.ddpfPixelFormat.dwBBitMask = 0x000000FF;
    if (FAILED(IDirectDraw4_CreateSurface(real, &back, backBuffer, nullptr)))
        *backBuffer = nullptr;
}

HRESULT presentToWindow(IDirectDrawSurface4* primary, IDirectDrawSurface4* backBuffer, HWND window)
{
    if (!primary || !backBuffer || !window)
        return DD_OK;
    // The primary is the whole screen: the client area in screen coordinates.
    RECT client{};
    POINT origin{0, 0};
    if (!GetClientRect(window, &client) || !ClientToScreen(window, &origin))
        return DD_OK;
    // The client rectangle starts at 0,0, so right and bottom are its size: an origin of 100,50
    // and a client of 1280x720 give 100,50 to 1380,770.
    const Box area{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    if (area.empty())
        return DD_OK;
    const Box picture = fitPicture(area, settings.gWidth, settings.gHeight);
    Box bars[2];
    const int barCount = barsAround(area, picture, bars);
    DDBLTFX black{};
    black.dwSize = sizeof black;
    black.dwFillColor = 0;
    HRESULT result = DD_OK;
    for (int i = 0; i < barCount; ++i) {
        RECT bar = toRect(bars[i]);
        HRESULT filled = IDirectDrawSurface4_Blt(primary, &bar, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &black);
        // A failed bar does not stop the rest; the picture is still tried, and the first failure
        // is what gets returned.
        if (result == DD_OK)
            result = filled;
    }
    RECT target = toRect(picture);
    HRESULT shown = IDirectDrawSurface4_Blt(primary, &target, backBuffer, nullptr, DDBLT_WAIT, nullptr);
    return result == DD_OK ? shown : result;
}
