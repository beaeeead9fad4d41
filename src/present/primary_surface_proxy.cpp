#include "present/primary_surface_proxy.h"

#include "present/composite.h"
#include "present/frame_figures.h"
#include "present/frame_limit.h"
#include "present/frame_log.h"
#include "present/frame_rate.h"
#include "present/gamma.h"
#include "present/screenshot.h"
#include "present/window_switch.h"
#include "present/windowed.h"
#include "proxies/directdraw4_proxy.h"
#include "startup/settings.h"
#include "textures/texture_reload.h"

#include <algorithm>
#include <cstring>

namespace {

using Self = IDirectDrawSurface4;
PrimarySurfaceProxy* impl(Self* object) { return self<PrimarySurfaceProxy>(object); }

// What the game must see to take the surface for a primary flipping surface with one back buffer.
constexpr DWORD primaryCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
static_assert(primaryCaps == 0x4218);

void lookLikeThePrimary(DDSURFACEDESC2& desc)
{
    desc.ddsCaps.dwCaps |= primaryCaps;
    desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = 1;
}

DDSURFACEDESC2 emptyDesc()
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    return desc;
}

// One of the game's menu screen routines passes its description from this
// address in the game's own stack and needs a pause before each lock, or the
// menu animation runs too fast.
const auto pacedMenuCaller = reinterpret_cast<DDSURFACEDESC*>(0x000CFC74);

HRESULT STDMETHODCALLTYPE queryInterface(Self* object, REFIID riid, void** out)
{
    PrimarySurfaceProxy* proxy = impl(object);
    if (HRESULT refused = checkQueryArguments(riid, out); FAILED(refused))
        return refused;
    if (!IsEqualGUID(riid, IID_IDirectDrawGammaControl) || !proxy->realPrimary)
        return refuseInterface(out);
    // The real primary's control, behind one that keeps the desktop's ramp the desktop's.
    HRESULT result = realInterface(IDirectDrawSurface4_QueryInterface(proxy->realPrimary, riid, out), out);
    if (FAILED(result) || !*out)
        return result;
    *out = wrapGammaControl(static_cast<IDirectDrawGammaControl*>(*out), proxy->window != nullptr,
                            proxy->fullScreenWindow);
    return *out ? DD_OK : DDERR_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE flip(Self* object, IDirectDrawSurface4* target, DWORD flags)
{
    PrimarySurfaceProxy* proxy = impl(object);
    if (proxy->menuMode)
        return E_FAIL;
    // ShowFrameRate and FrameLog time the Flip; with both off no counter is read.
    const bool timed = framesTimed();
    FlipTimes times;
    if (timed)
        times.start = frameTicks();
    proxy->filterDown();
    // The figures go into the 2D layer, which is cleared before the game locks
    // it again, so the game never finds them there. A frame a screenshot is
    // taken of gets them over its picture only after the copy: screenshots
    // show the game, not the figures.
    const char* figures = frameRateText();
    const bool screenshot = GetAsyncKeyState(VK_SNAPSHOT) != 0;
    if (figures && !screenshot)
        proxy->drawFigures(proxy->overlay, figures);
    const std::int64_t compositeStart = timed ? frameTicks() : 0;
    const bool overlayCleared = proxy->compositeOverlay();
    if (timed)
        times.composite = frameTicks() - compositeStart;
    if (screenshot) {
        proxy->takeScreenshot();
        if (figures)
            proxy->drawFigures(proxy->realBackBuffer, figures);
    } else {
        endScreenshotBurst();
    }
    if (!overlayCleared)
        proxy->clearOverlay();
    if (surfaceLost(proxy->present(target, flags)))
        proxy->recoverAtFlip(target, flags, overlayCleared);
    // Changed replacement files come into the game's textures for its next
    // frame; a frame without the key's press asks only for the key's state.
    pollReloadKey();
    // This picture went out in the mode it was drawn for; the next is drawn
    // into the other mode's chain.
    proxy->switchWindowModeIfAsked();
    // After the picture has gone out, windowed or full screen: the game's next
    // frame starts no sooner than FrameRateLimit allows.
    const std::int64_t limiterStart = timed ? frameTicks() : 0;
    paceGameFrame();
    if (timed) {
        times.limiter = frameTicks() - limiterStart;
        times.screenshot = screenshot;
        gameFrameEnded(times);
    }
    return DD_OK;
}

// The game attaches its Z-buffer to its back buffer: the real back buffer as
// always, and with RenderScale a big one of the same format to the big surface.
HRESULT STDMETHODCALLTYPE addAttachedSurface(Self* object, IDirectDrawSurface4* attached)
{
    PrimarySurfaceProxy* proxy = impl(object);
    if (!proxy->realBackBuffer)
        return E_FAIL;
    HRESULT result = IDirectDrawSurface4_AddAttachedSurface(proxy->realBackBuffer, attached);
    if (SUCCEEDED(result))
        proxy->attachBigDepth(attached);
    return result;
}

HRESULT STDMETHODCALLTYPE deleteAttachedSurface(Self* object, DWORD flags, IDirectDrawSurface4* attached)
{
    PrimarySurfaceProxy* proxy = impl(object);
    if (!proxy->realBackBuffer)
        return E_FAIL;
    HRESULT result = IDirectDrawSurface4_DeleteAttachedSurface(proxy->realBackBuffer, flags, attached);
    if (SUCCEEDED(result))
        proxy->detachBigDepth();
    return result;
}

HRESULT STDMETHODCALLTYPE getAttachedSurface(Self* object, DDSCAPS2* caps, IDirectDrawSurface4** out)
{
    // The game's back buffer is this same object: its 3D device and Z-buffer
    // reach the real back buffer through it.
    PrimarySurfaceProxy* proxy = impl(object);
    if (!caps || !out)
        return DDERR_INVALIDPARAMS;
    if (!(caps->dwCaps & DDSCAPS_BACKBUFFER))
        return E_FAIL;
    ++proxy->refCount;
    *out = object;
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE getSurfaceDesc(Self* object, DDSURFACEDESC2* desc)
{
    // A description that names another size is refused, as the platform refuses
    // it: 124 bytes would run past a shorter one. An unset size (0) is still
    // filled in, as the primary always answered.
    if (!desc || (desc->dwSize != 0 && desc->dwSize != sizeof *desc))
        return DDERR_INVALIDPARAMS;
    PrimarySurfaceProxy* proxy = impl(object);
    *desc = proxy->menuMode ? proxy->menuDesc : proxy->overlayDesc;
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE lock(Self* object, RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event)
{
    PrimarySurfaceProxy* proxy = impl(object);
    if (!proxy->menuMode) {
        if (!proxy->overlay)
            return DDERR_SURFACELOST;
        HRESULT result = IDirectDrawSurface4_Lock(proxy->overlay, rect, desc, flags, event);
        proxy->noteResult(result);
        return FAILED(result) ? result : DD_OK;
    }
    if (reinterpret_cast<void*>(desc) == reinterpret_cast<void*>(pacedMenuCaller))
        Sleep(20);
    if (!proxy->menuSurface)
        return DDERR_SURFACELOST;
    HRESULT result = IDirectDrawSurface4_Lock(proxy->menuSurface, rect, desc, flags, event);
    proxy->noteResult(result);
    if (FAILED(result))
        return result;
    lookLikeThePrimary(*desc);
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE unlock(Self* object, RECT* rect)
{
    PrimarySurfaceProxy* proxy = impl(object);
    if (!proxy->menuMode) {
        if (proxy->overlay)
            IDirectDrawSurface4_Unlock(proxy->overlay, rect);
        return DD_OK;
    }
    if (!proxy->menuSurface)
        return DDERR_SURFACELOST;
    HRESULT result = IDirectDrawSurface4_Unlock(proxy->menuSurface, rect);
    if (FAILED(result))
        return result;
    proxy->presentMenu();
    // Alt+Enter in the menus: the picture just shown shown again in the new
    // mode where it survives the change (a system-memory menu surface; the
    // game's next picture comes within a frame anyway).
    if (windowSwitchWanted()) {
        proxy->switchWindowModeIfAsked();
        if (settings.UseSysMemOverlay == 1)
            proxy->presentMenu();
    }
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE isLost(Self* object)
{
    PrimarySurfaceProxy* proxy = impl(object);
    if (!proxy->realPrimary)
        return E_FAIL;
    HRESULT result = IDirectDrawSurface4_IsLost(proxy->realPrimary);
    proxy->noteResult(result);
    return result;
}

HRESULT STDMETHODCALLTYPE restore(Self* object) { return impl(object)->recoverSurfaces(true); }

IDirectDrawSurface4Vtbl buildTable()
{
    IDirectDrawSurface4Vtbl table = MORVA_REFUSING_TABLE(IDirectDrawSurface4, MORVA_IDIRECTDRAWSURFACE4_SLOTS);
    table.QueryInterface = queryInterface;
    table.AddRef = addRefProxy<PrimarySurfaceProxy, Self>;
    table.Release = releaseProxy<PrimarySurfaceProxy, Self>;
    table.AddAttachedSurface = addAttachedSurface;
    table.DeleteAttachedSurface = deleteAttachedSurface;
    table.Flip = flip;
    table.GetAttachedSurface = getAttachedSurface;
    table.GetSurfaceDesc = getSurfaceDesc;
    table.IsLost = isLost;
    table.Lock = lock;
    table.Restore = restore;
    table.Unlock = unlock;
    return table;
}

}  // namespace

const IDirectDrawSurface4Vtbl PrimarySurfaceProxy::vtable = buildTable();

void PrimarySurfaceProxy::teardown()
{
    releaseBigSurfaces();
    if (menuSurface)
        IDirectDrawSurface4_Release(menuSurface);
    if (overlay)
        IDirectDrawSurface4_Release(overlay);
    if (window && realBackBuffer)
        IDirectDrawSurface4_Release(realBackBuffer);
    if (gammaPicture)
        IDirectDrawSurface4_Release(gammaPicture);
    if (realPrimary)
        IDirectDrawSurface4_Release(realPrimary);
}

void PrimarySurfaceProxy::setMenuMode(bool menu)
{
    if (menuMode && !menu)
        restartFrameRate();
    menuMode = menu;
    // Forget a PrintScreen press made in the menus, so the first frame of play is no screenshot.
    GetAsyncKeyState(VK_SNAPSHOT);
}

void PrimarySurfaceProxy::clearOverlay()
{
    if (!overlay)
        return;
    DDBLTFX fill{};
    fill.dwSize = sizeof fill;
    fill.dwFillColor = DWORD(settings.OverlayColourKey);
    IDirectDrawSurface4_Blt(overlay, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
}

HRESULT PrimarySurfaceProxy::showMenu()
{
    if (!realBackBuffer || !realPrimary)
        return DD_OK;
    MenuRect placed = menuRect(std::uint32_t(settings.gWidth), std::uint32_t(settings.gHeight));
    RECT target{LONG(placed.left), LONG(placed.top), LONG(placed.right), LONG(placed.bottom)};
    DDBLTFX black{};
    black.dwSize = sizeof black;
    black.dwFillColor = 0;
    const HRESULT cleared = IDirectDrawSurface4_Blt(realBackBuffer, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &black);
    const HRESULT drawn = IDirectDrawSurface4_Blt(realBackBuffer, &target, menuSurface, nullptr, 0, nullptr);
    const HRESULT shown = window ? presentToWindow(realPrimary, windowPicture(), window)
                                 : IDirectDrawSurface4_BltFast(realPrimary, 0, 0, realBackBuffer, nullptr, DDBLTFAST_WAIT);
    for (HRESULT result : {cleared, drawn, shown})
        if (surfaceLost(result))
            return result;
    return shown;
}

HRESULT PrimarySurfaceProxy::present(IDirectDrawSurface4* target, DWORD flags)
{
    // A window's primary that could not be made again is a loss still to repair.
    if (window)
        return realPrimary ? presentToWindow(realPrimary, windowPicture(), window) : DDERR_WRONGMODE;
    if (!realPrimary)
        return DD_OK;
    return IDirectDrawSurface4_Flip(realPrimary, target, flags);
}

bool PrimarySurfaceProxy::compositeOverlay()
{
    if (!overlay || !realBackBuffer)
        return false;
    if (settings.UseSysMemOverlay != 2) {
        IDirectDrawSurface4_BltFast(realBackBuffer, 0, 0, overlay, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
        return false;
    }
    // The overlay is in system memory and read pixel by pixel here anyway, so
    // the composite puts the key back where it found a drawn pixel: one pass
    // instead of the composite and a colour fill of the whole overlay. That
    // takes a writable lock.
    const std::uint32_t key = std::uint32_t(settings.OverlayColourKey);
    const bool clearWhileReading = overlayClearFuses(key);
    DDSURFACEDESC2 source = emptyDesc();
    const DWORD overlayLock = clearWhileReading ? DWORD(DDLOCK_WAIT) : DWORD(DDLOCK_WAIT | DDLOCK_READONLY);
    if (FAILED(IDirectDrawSurface4_Lock(overlay, nullptr, &source, overlayLock, nullptr)))
        return false;
    bool cleared = false;
    DDSURFACEDESC2 target = emptyDesc();
    if (SUCCEEDED(IDirectDrawSurface4_Lock(realBackBuffer, nullptr, &target, DDLOCK_WAIT, nullptr))) {
        // gWidth x gHeight, but never past either locked surface.
        std::uint32_t width = std::min({DWORD(std::max(settings.gWidth, 0)), source.dwWidth, target.dwWidth});
        std::uint32_t height = std::min({DWORD(std::max(settings.gHeight, 0)), source.dwHeight, target.dwHeight});
        if (compositeFits(width, height, source.lPitch, source.ddpfPixelFormat.dwRGBBitCount, target.lPitch,
                          target.ddpfPixelFormat.dwRGBBitCount)) {
            auto* from = static_cast<std::uint8_t*>(source.lpSurface);
            auto* to = static_cast<std::uint8_t*>(target.lpSurface);
            // Only a composite over the whole overlay leaves all of it key colour.
            if (clearWhileReading && width == source.dwWidth && height == source.dwHeight) {
                compositeAndClearOverlay565(from, source.lPitch, to, target.lPitch, width, height, key);
                cleared = true;
            } else {
                compositeOverlay565(from, source.lPitch, to, target.lPitch, width, height, key);
            }
        }
        IDirectDrawSurface4_Unlock(realBackBuffer, nullptr);
    }
    IDirectDrawSurface4_Unlock(overlay, nullptr);
    return cleared;
}

IDirectDrawSurface4* PrimarySurfaceProxy::windowPicture()
{
    const ChannelMap* map = windowPictureMap();
    if (!map || !realBackBuffer)
        return realBackBuffer;
    if (!gammaPicture) {
        DDSURFACEDESC2 desc = emptyDesc();
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = DWORD(settings.gWidth);
        desc.dwHeight = DWORD(settings.gHeight);
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
        desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
        desc.ddpfPixelFormat.dwRGBBitCount = 32;
        desc.ddpfPixelFormat.dwRBitMask = 0x00FF0000;
        desc.ddpfPixelFormat.dwGBitMask = 0x0000FF00;
        desc.ddpfPixelFormat.dwBBitMask = 0x000000FF;
        if (FAILED(IDirectDraw4_CreateSurface(directDraw, &desc, &gammaPicture, nullptr)))
            gammaPicture = nullptr;
        if (!gammaPicture)
            return realBackBuffer;
    }
    // Whatever cannot be locked (a lost back buffer among them) is shown as
    // it is: the blit meets the loss and the recovery follows.
    IDirectDrawSurface4* shown = realBackBuffer;
    DDSURFACEDESC2 source = emptyDesc();
    if (FAILED(IDirectDrawSurface4_Lock(realBackBuffer, nullptr, &source, DDLOCK_WAIT | DDLOCK_READONLY, nullptr)))
        return shown;
    DDSURFACEDESC2 target = emptyDesc();
    if (SUCCEEDED(IDirectDrawSurface4_Lock(gammaPicture, nullptr, &target, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
        const std::uint32_t width = std::min(source.dwWidth, target.dwWidth);
        const std::uint32_t height = std::min(source.dwHeight, target.dwHeight);
        if (source.ddpfPixelFormat.dwRGBBitCount == 32 && target.ddpfPixelFormat.dwRGBBitCount == 32 &&
            source.lPitch >= LONG(width * 4) && target.lPitch >= LONG(width * 4)) {
            mapPicture32(static_cast<const std::uint8_t*>(source.lpSurface), source.lPitch,
                         static_cast<std::uint8_t*>(target.lpSurface), target.lPitch, width, height, *map);
            shown = gammaPicture;
        }
        IDirectDrawSurface4_Unlock(gammaPicture, nullptr);
    }
    IDirectDrawSurface4_Unlock(realBackBuffer, nullptr);
    return shown;
}

void PrimarySurfaceProxy::drawFigures(IDirectDrawSurface4* surface, const char* text)
{
    if (!surface)
        return;
    const std::uint32_t scale = figureScale(settings.gHeight);
    const std::uint32_t margin = figureMargin(scale);
    const FigureBox box = figureBox(std::strlen(text), scale);
    // Never past the screen: a tiny one gets what fits of the box.
    const std::int64_t room[2] = {std::int64_t(settings.gWidth) - margin, std::int64_t(settings.gHeight) - margin};
    if (room[0] <= 0 || room[1] <= 0 || box.width == 0)
        return;
    const std::uint32_t width = std::uint32_t(std::min<std::int64_t>(box.width, room[0]));
    const std::uint32_t height = std::uint32_t(std::min<std::int64_t>(box.height, room[1]));
    RECT rect{LONG(margin), LONG(margin), LONG(margin + width), LONG(margin + height)};
    DDSURFACEDESC2 locked = emptyDesc();
    if (FAILED(IDirectDrawSurface4_Lock(surface, &rect, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
        return;
    const FigureColours colours = figureColours(std::uint32_t(settings.OverlayColourKey));
    auto* at = static_cast<std::uint8_t*>(locked.lpSurface);
    const std::uint32_t bits = locked.ddpfPixelFormat.dwRGBBitCount;
    if (bits == 16 && locked.lPitch >= LONG(width * 2))
        drawFigures565(at, locked.lPitch, width, height, text, scale, colours.ink565, colours.paper565);
    else if (bits == 32 && locked.lPitch >= LONG(width * 4))
        drawFigures32(at, locked.lPitch, width, height, text, scale, colours.ink32, colours.paper32);
    IDirectDrawSurface4_Unlock(surface, &rect);
}

void PrimarySurfaceProxy::takeScreenshot()
{
    if (!realBackBuffer)
        return;
    // The buffer first: while every buffer waits for the disk the game's thread
    // waits too, and never with the back buffer locked.
    ScreenshotTicket ticket = reserveScreenshot();
    if (!ticket)
        return;
    DDSURFACEDESC2 locked = emptyDesc();
    if (SUCCEEDED(IDirectDrawSurface4_Lock(realBackBuffer, nullptr, &locked, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) {
        fillScreenshot(ticket, locked.lpSurface, locked.lPitch, locked.dwWidth, locked.dwHeight);
        IDirectDrawSurface4_Unlock(realBackBuffer, nullptr);
    }
    handOverScreenshot(ticket);
}

void createFlipChain(IDirectDraw4* real, IDirectDrawSurface4** primary, IDirectDrawSurface4** backBuffer)
{
    DDSURFACEDESC2 chain = emptyDesc();
    chain.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    chain.ddsCaps.dwCaps = DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY | DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP |
                           DDSCAPS_COMPLEX;
    chain.dwBackBufferCount = 1;
    if (FAILED(IDirectDraw4_CreateSurface(real, &chain, primary, nullptr)))
        *primary = nullptr;
    if (*primary) {
        DDSCAPS2 backCaps{};
        backCaps.dwCaps = DDSCAPS_BACKBUFFER;
        if (FAILED(IDirectDrawSurface4_GetAttachedSurface(*primary, &backCaps, backBuffer)))
            *backBuffer = nullptr;
    }
}

PrimarySurfaceProxy* createPrimarySurfaceProxy(IDirectDraw4* real, HWND window)
{
    PrimarySurfaceProxy* proxy = allocateProxy<PrimarySurfaceProxy>();
    if (!proxy)
        return nullptr;
    proxy->table = &PrimarySurfaceProxy::vtable;
    proxy->refCount = 1;
    proxy->menuMode = true;
    proxy->window = window;
    proxy->directDraw = real;

    if (window)
        createWindowedChain(real, window, &proxy->realPrimary, &proxy->realBackBuffer);
    else
        createFlipChain(real, &proxy->realPrimary, &proxy->realBackBuffer);

    DDSURFACEDESC2& menu = proxy->menuDesc;
    menu = emptyDesc();
    menu.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    menu.dwWidth = 640;
    menu.dwHeight = 480;
    menu.ddpfPixelFormat = rgb565Format();
    menu.ddsCaps.dwCaps = settings.UseSysMemOverlay == 1 ? DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY
                                                         : DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    DDSURFACEDESC2& over = proxy->overlayDesc;
    over = menu;
    over.dwWidth = DWORD(settings.gWidth);
    over.dwHeight = DWORD(settings.gHeight);
    if (settings.UseSysMemOverlay == 2)
        over.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;

    if (FAILED(IDirectDraw4_CreateSurface(real, &menu, &proxy->menuSurface, nullptr)))
        proxy->menuSurface = nullptr;
    if (proxy->menuSurface)
        IDirectDrawSurface4_GetSurfaceDesc(proxy->menuSurface, &menu);
    lookLikeThePrimary(menu);

    if (FAILED(IDirectDraw4_CreateSurface(real, &over, &proxy->overlay, nullptr)))
        proxy->overlay = nullptr;
    if (proxy->overlay) {
        IDirectDrawSurface4_GetSurfaceDesc(proxy->overlay, &over);
        if (settings.UseSysMemOverlay != 2) {
            DDCOLORKEY key{DWORD(settings.OverlayColourKey), DWORD(settings.OverlayColourKey)};
            IDirectDrawSurface4_SetColorKey(proxy->overlay, DDCKEY_SRCBLT, &key);
        }
    }
    lookLikeThePrimary(over);
    proxy->clearOverlay();
    proxy->createBigSurface();
    startFrameLog();
    return proxy;
}
