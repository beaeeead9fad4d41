#include "present/gamma.h"

BOOL(WINAPI* writeDisplayRamp)(HDC, LPVOID) = SetDeviceGammaRamp;

namespace {

using Self = IDirectDrawGammaControl;
GammaControlProxy* impl(Self* object) { return self<GammaControlProxy>(object); }

// One display, one ramp: process-wide, never on the heap, so detach and a
// crash handler can reach it.
DDGAMMARAMP desktopRamp;  // the display's ramp before the game's first set
bool desktopRampKnown;
DDGAMMARAMP gameRamp;     // what the game last set
bool gameRampSet;
bool gameRampShown;       // the game's ramp is on the display
ChannelMap pictureMap;    // in a window: the game's ramp as a map of its picture
bool pictureMapped;       // ... and one that changes it
IDirectDrawGammaControl* liveControl;  // the real control last given to the game; borrowed
HWND watchedWindow;
WNDPROC previousProcedure;
bool filterInstalled;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter;
// The display's own device context, made when the game's ramp first goes on
// the display: putting the desktop's back then needs nothing made, also when
// the process ends.
HDC display;

void putBackDesktopRamp()
{
    if (!gameRampShown)
        return;
    gameRampShown = false;
    if (desktopRampKnown && display)
        writeDisplayRamp(display, &desktopRamp);
}

void showGameRamp()
{
    if (!gameRampSet || !liveControl)
        return;
    if (SUCCEEDED(IDirectDrawGammaControl_SetGammaRamp(liveControl, 0, &gameRamp)))
        gameRampShown = true;
}

// The game's window procedure, seen first: the application losing or
// regaining the foreground takes the game's ramp off the display or puts it back.
LRESULT CALLBACK watchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ACTIVATEAPP) {
        if (wParam)
            showGameRamp();
        else
            putBackDesktopRamp();
    }
    return CallWindowProcA(previousProcedure, window, message, wParam, lParam);
}

// A crash the game does not handle leaves the desktop's ramp behind it; then
// whatever handled crashes before goes on.
LONG WINAPI crashFilter(EXCEPTION_POINTERS* exception)
{
    putBackDesktopRamp();
    return previousFilter ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void unwatchWindow()
{
    if (!watchedWindow)
        return;
    // Put back only where the procedure is still ours: one set over it since
    // would be cut out.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(watchedWindow, GWLP_WNDPROC)) == watchProcedure)
        SetWindowLongPtrA(watchedWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProcedure));
    watchedWindow = nullptr;
}

void watch(HWND window)
{
    if (!display)
        display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (!filterInstalled) {
        previousFilter = SetUnhandledExceptionFilter(crashFilter);
        filterInstalled = true;
    }
    if (!window || window == watchedWindow)
        return;
    unwatchWindow();
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watchProcedure)));
    if (!previous)
        return;
    previousProcedure = previous;
    watchedWindow = window;
}

HRESULT STDMETHODCALLTYPE getGammaRamp(Self* object, DWORD flags, DDGAMMARAMP* ramp)
{
    GammaControlProxy* proxy = impl(object);
    if (!ramp || !gameRampSet)
        return IDirectDrawGammaControl_GetGammaRamp(proxy->real, flags, ramp);
    *ramp = gameRamp;
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE setGammaRamp(Self* object, DWORD flags, DDGAMMARAMP* ramp)
{
    GammaControlProxy* proxy = impl(object);
    // A careless call gets the platform's own answer, and changes nothing.
    if (!ramp)
        return IDirectDrawGammaControl_SetGammaRamp(proxy->real, flags, ramp);
    gameRamp = *ramp;
    gameRampSet = true;
    if (proxy->inWindow) {
        pictureMap = channelMapOf(ramp->red, ramp->green, ramp->blue);
        pictureMapped = !leavesPictureAsItIs(pictureMap);
        return DD_OK;
    }
    // Before the game's first ramp the display shows the desktop's.
    if (!desktopRampKnown && SUCCEEDED(IDirectDrawGammaControl_GetGammaRamp(proxy->real, 0, &desktopRamp)))
        desktopRampKnown = true;
    HRESULT result = IDirectDrawGammaControl_SetGammaRamp(proxy->real, flags, ramp);
    if (FAILED(result))
        return result;
    gameRampShown = true;
    watch(proxy->gameWindow);
    return result;
}

IDirectDrawGammaControlVtbl buildTable()
{
    IDirectDrawGammaControlVtbl table =
        MORVA_REFUSING_TABLE(IDirectDrawGammaControl, MORVA_IDIRECTDRAWGAMMACONTROL_SLOTS);
    table.AddRef = addRefProxy<GammaControlProxy, Self>;
    table.Release = releaseProxy<GammaControlProxy, Self>;
    table.GetGammaRamp = getGammaRamp;
    table.SetGammaRamp = setGammaRamp;
    return table;
}

}  // namespace

const IDirectDrawGammaControlVtbl GammaControlProxy::vtable = buildTable();

void GammaControlProxy::teardown()
{
    if (liveControl == real)
        liveControl = nullptr;
    IDirectDrawGammaControl_Release(real);
}

GammaControlProxy* wrapGammaControl(IDirectDrawGammaControl* real, bool inWindow, HWND gameWindow)
{
    GammaControlProxy* proxy = wrapReal<GammaControlProxy>(real);
    if (!proxy)
        return nullptr;
    proxy->inWindow = inWindow;
    proxy->gameWindow = gameWindow;
    liveControl = real;
    return proxy;
}

const ChannelMap* windowPictureMap() { return pictureMapped ? &pictureMap : nullptr; }

void endGammaWatch(bool processEnding)
{
    putBackDesktopRamp();
    unwatchWindow();
    if (filterInstalled) {
        LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(previousFilter);
        if (current != crashFilter)
            SetUnhandledExceptionFilter(current);
        filterInstalled = false;
        previousFilter = nullptr;
    }
    // A DirectDraw object made after this one starts from the display as it is.
    gameRampSet = false;
    desktopRampKnown = false;
    pictureMapped = false;
    if (display && !processEnding) {
        DeleteDC(display);
        display = nullptr;
    }
}
