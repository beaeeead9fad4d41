#include "present/gamma.h"

#include "present/window_switch.h"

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
bool rampOffTheDisplay;  // the game plays in a window now
GammaControlProxy* controls;  // every control the game holds, newest first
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
    if (!gameRampSet || !liveControl || rampOffTheDisplay)
        return;
    if (SUCCEEDED(IDirectDrawGammaControl_SetGammaRamp(liveControl, 0, &gameRamp)))
        gameRampShown = true;
}

// The game's window procedure, seen first: the application losing or
// regaining the foreground takes the game's ramp off the display or puts it back.
LRESULT CALLBACK watchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The player's Alt+Enter is the library's, not the game's. The system's
    // own handling still sees the key: without it, letting go of Alt opens
    // the window's menu as if Alt had been pressed alone (and the game's
    // thread waits in that menu). Its character alone would beep.
    if (const AltEnter key = altEnterIn(message, wParam, lParam); key != AltEnter::none) {
        if (key == AltEnter::pressed)
            askForWindowSwitch();
        return message == WM_SYSCHAR ? 0 : DefWindowProcA(window, message, wParam, lParam);
    }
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
    // would be cut out. Such a one (the platform's own, set when the game
    // takes exclusive mode after an Alt+Enter) puts ours back when it goes,
    // so the teardown asks again once the real objects are gone.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(watchedWindow, GWLP_WNDPROC)) != watchProcedure)
        return;
    SetWindowLongPtrA(watchedWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProcedure));
    watchedWindow = nullptr;
}

void subclass(HWND window)
{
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

void watch(HWND window)
{
    if (!display)
        display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    if (!filterInstalled) {
        previousFilter = SetUnhandledExceptionFilter(crashFilter);
        filterInstalled = true;
    }
    subclass(window);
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
    for (GammaControlProxy** link = &controls; *link; link = &(*link)->next)
        if (*link == this) {
            *link = next;
            break;
        }
    IDirectDrawGammaControl_Release(real);
}

GammaControlProxy* wrapGammaControl(IDirectDrawGammaControl* real, bool inWindow, HWND gameWindow)
{
    GammaControlProxy* proxy = wrapReal<GammaControlProxy>(real);
    if (!proxy)
        return nullptr;
    proxy->inWindow = inWindow;
    proxy->gameWindow = gameWindow;
    proxy->next = controls;
    controls = proxy;
    liveControl = real;
    rampOffTheDisplay = inWindow;
    return proxy;
}

void watchGameWindow(HWND window, bool inWindow)
{
    rampOffTheDisplay = inWindow;
    subclass(window);
}

void gammaFollowsPrimary(IDirectDrawSurface4* primary, bool inWindow, HWND fullScreenWindow)
{
    if (inWindow)
        putBackDesktopRamp();
    rampOffTheDisplay = inWindow;
    liveControl = nullptr;
    for (GammaControlProxy* proxy = controls; proxy; proxy = proxy->next) {
        proxy->inWindow = inWindow;
        proxy->gameWindow = fullScreenWindow;
        // A primary without a control keeps the old one: the game's calls
        // still have somewhere to go.
        IDirectDrawGammaControl* moved = nullptr;
        if (!primary ||
            FAILED(IDirectDrawSurface4_QueryInterface(primary, IID_IDirectDrawGammaControl,
                                                      reinterpret_cast<void**>(&moved))) ||
            !moved)
            continue;
        IDirectDrawGammaControl_Release(proxy->real);
        proxy->real = moved;
        if (!liveControl)
            liveControl = moved;
    }
    if (!gameRampSet)
        return;
    if (inWindow) {
        pictureMap = channelMapOf(gameRamp.red, gameRamp.green, gameRamp.blue);
        pictureMapped = !leavesPictureAsItIs(pictureMap);
        return;
    }
    pictureMapped = false;
    if (!liveControl)
        return;
    if (!desktopRampKnown && SUCCEEDED(IDirectDrawGammaControl_GetGammaRamp(liveControl, 0, &desktopRamp)))
        desktopRampKnown = true;
    watch(fullScreenWindow);
    showGameRamp();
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
    rampOffTheDisplay = false;
    if (display && !processEnding) {
        DeleteDC(display);
        display = nullptr;
    }
}
