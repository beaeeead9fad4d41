#include "proxies/directdraw4_proxy.h"

#include "present/frame_log.h"
#include "present/gamma.h"
#include "present/primary_surface_proxy.h"
#include "present/screenshot.h"
#include "present/windowed.h"
#include "proxies/direct3d_proxies.h"
#include "textures/registry.h"
#include "textures/texture_proxies.h"
#include "startup/lifecycle.h"
#include "startup/log.h"
#include "startup/settings.h"

#include <cstdio>
#include <cstring>

DirectDraw4Proxy* directDrawSingleton;
IDirectDraw4* realDirectDraw4;

DDPIXELFORMAT rgb565Format()
{
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = 16;
    format.dwRBitMask = 0xF800;
    format.dwGBitMask = 0x07E0;
    format.dwBBitMask = 0x001F;
    return format;
}

namespace {

using Self = IDirectDraw4;
DirectDraw4Proxy* impl(Self* object) { return self<DirectDraw4Proxy>(object); }

HRESULT STDMETHODCALLTYPE queryInterface(Self* object, REFIID riid, void** out)
{
    DirectDraw4Proxy* proxy = impl(object);
    if (HRESULT refused = checkQueryArguments(riid, out); FAILED(refused))
        return refused;
    if (IsEqualGUID(riid, IID_IDirectDraw4)) {
        *out = proxy;
        ++proxy->refCount;
        return DD_OK;
    }
    if (IsEqualGUID(riid, IID_IDirect3D3)) {
        HRESULT result = realInterface(IDirectDraw4_QueryInterface(proxy->real, riid, out), out);
        if (FAILED(result))
            return result;
        auto* direct3D = wrapReal<Direct3D3Proxy>(static_cast<IDirect3D3*>(*out));
        *out = direct3D;
        return direct3D ? DD_OK : DDERR_OUTOFMEMORY;
    }
    return refuseInterface(out);
}

// A game texture while the extensions are installed: the replacement the game is
// loading shares one surface among all the game textures that name it.
HRESULT createTextureSurface(DirectDraw4Proxy* proxy, DDSURFACEDESC2* desc, IDirectDrawSurface4** out,
                             IUnknown* outer)
{
    ReplacementTexture* replacement = currentReplacement;
    if (replacement) {
        if (TextureSurfaceProxy* shared = findProxy(replacement)) {
            ++shared->refCount;
            *out = reinterpret_cast<IDirectDrawSurface4*>(shared);
            return DD_OK;
        }
        desc = &replacement->desc;
    }
    HRESULT result = IDirectDraw4_CreateSurface(proxy->real, desc, out, outer);
    if (FAILED(result))
        return result;
    TextureSurfaceProxy* surface = createTextureSurfaceProxy(*out, replacement);
    *out = reinterpret_cast<IDirectDrawSurface4*>(surface);
    return surface ? DD_OK : DDERR_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE createSurface(Self* object, DDSURFACEDESC2* desc, IDirectDrawSurface4** out, IUnknown* outer)
{
    DirectDraw4Proxy* proxy = impl(object);
    // A careless caller's request is refused before anything is made, as the
    // platform refuses it: without a cooperative level nothing else is looked at.
    if (!desc || desc->dwSize != sizeof *desc || !out)
        return proxy->primary ? DDERR_INVALIDPARAMS : DDERR_NOCOOPERATIVELEVELSET;
    if (desc->ddsCaps.dwCaps & (DDSCAPS_FRONTBUFFER | DDSCAPS_BACKBUFFER))
        return proxy->primary ? DDERR_INVALIDCAPS : DDERR_NOCOOPERATIVELEVELSET;
    if ((desc->dwFlags & DDSD_CAPS) && (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) {
        // The primary exists from the first SetCooperativeLevel on; before that there is none to give.
        if (!proxy->primary)
            return DDERR_NOCOOPERATIVELEVELSET;
        ++proxy->primary->refCount;
        *out = reinterpret_cast<IDirectDrawSurface4*>(proxy->primary);
        return DD_OK;
    }
    if (desc->ddsCaps.dwCaps & DDSCAPS_ZBUFFER) {
        if (!settings.UseCompatibleZBuffer) {
            // A 24-bit depth in a 32-bit word: the game's own 16-bit request flickers in the distance.
            desc->ddpfPixelFormat.dwZBufferBitDepth = 32;
            desc->ddpfPixelFormat.dwZBitMask = 0xFFFFFF00;
        }
        return IDirectDraw4_CreateSurface(proxy->real, desc, out, outer);
    }
    constexpr DWORD gameTexture = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
    if (settings.Thief2Extensions && (desc->ddsCaps.dwCaps & gameTexture) == gameTexture)
        return createTextureSurface(proxy, desc, out, outer);
    return IDirectDraw4_CreateSurface(proxy->real, desc, out, outer);
}

HRESULT STDMETHODCALLTYPE enumDisplayModes(Self*, DWORD, DDSURFACEDESC2*, void* context,
                                           LPDDENUMMODESCALLBACK2 callback)
{
    if (!callback)
        return DDERR_INVALIDPARAMS;
    // The game chooses from two modes: its own menu mode, and the configured size
    // (shown as 16-bit, while the real display runs at 32).
    DDSURFACEDESC2 mode{};
    mode.dwSize = sizeof mode;
    mode.dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    mode.dwRefreshRate = 50;
    mode.ddpfPixelFormat = rgb565Format();
    mode.dwWidth = 640;
    mode.dwHeight = 480;
    callback(&mode, context);
    mode.dwWidth = DWORD(settings.gWidth);
    mode.dwHeight = DWORD(settings.gHeight);
    callback(&mode, context);
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE getDisplayMode(Self* object, DDSURFACEDESC2* desc)
{
    // dwSize is neither checked nor written: nothing lies past the pixel format,
    // which a description of either size holds.
    if (!desc)
        return DDERR_INVALIDPARAMS;
    DirectDraw4Proxy* proxy = impl(object);
    desc->dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc->dwHeight = DWORD(proxy->modeHeight);
    desc->dwWidth = DWORD(proxy->modeWidth);
    desc->ddpfPixelFormat = rgb565Format();
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE restoreDisplayMode(Self*) { return DD_OK; }

// The counts the game sees are those of an object the library holds one
// reference to. When the game lets go of its last one, the display mode is
// restored and the real objects released right then, on the game's thread:
// the platform's teardown waits for its renderer thread, which must never
// happen inside DllMain, where the system's loader lock is held (under Wine
// that renderer may need the lock, and the unload never returns). What stays
// is the bare object with the library's reference, freed at the next
// DirectDrawCreate or at FreeLibrary; a caller that releases that reference
// as well frees it at once.
ULONG STDMETHODCALLTYPE release(Self* object)
{
    DirectDraw4Proxy* proxy = impl(object);
    --proxy->refCount;
    if (proxy->refCount == 1 && proxy == directDrawSingleton && proxy->real)
        proxy->teardown();
    if (proxy->refCount != 0)
        return proxy->refCount;
    if (proxy->real)
        proxy->teardown();
    if (directDrawSingleton == proxy)
        directDrawSingleton = nullptr;
    delete proxy;
    return 0;
}

// Windowed: the real object shares the desktop, whose mode it never changes
// (no exclusive mode); the game's own level is answered as in full screen.
HRESULT setWindowedCooperativeLevel(DirectDraw4Proxy* proxy, HWND window)
{
    // The window first: the platform sizes what it shows the window's picture
    // through from the window as it is when the level is set.
    placeWindowedGameWindow(window);
    if (!proxy->primary) {
        PlatformThreadsFree unpinned;
        IDirectDraw4_SetCooperativeLevel(proxy->real, window, DDSCL_NORMAL);
        logLine("windowed: the game's %ldx%ld picture in a window, the desktop's display mode kept",
                long(settings.gWidth), long(settings.gHeight));
        proxy->primary = createPrimarySurfaceProxy(proxy->real, window);
        watchGameWindow(window, true);
    }
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE setCooperativeLevel(Self* object, HWND window, DWORD flags)
{
    // Levels the platform refuses are refused before the display or the window
    // is touched, so a careless first call builds no primary.
    if (!(flags & (DDSCL_SETFOCUSWINDOW | DDSCL_NORMAL | DDSCL_EXCLUSIVE)))
        return DDERR_INVALIDPARAMS;
    if ((flags & DDSCL_EXCLUSIVE) && (!(flags & DDSCL_FULLSCREEN) || !window))
        return DDERR_INVALIDPARAMS;
    DirectDraw4Proxy* proxy = impl(object);
    if (windowedMode())
        return setWindowedCooperativeLevel(proxy, window);
    if (!proxy->primary) {
        PlatformThreadsFree unpinned;
        IDirectDraw4_SetCooperativeLevel(proxy->real, window, flags);
        const HRESULT mode = IDirectDraw4_SetDisplayMode(proxy->real, DWORD(settings.gWidth), DWORD(settings.gHeight),
                                                         32, DWORD(settings.RefreshRate), 0);
        logLine("display mode %ldx%ldx32 at %ld Hz (0: the system's choice): %s (%08lx)", long(settings.gWidth),
                long(settings.gHeight), long(settings.RefreshRate), SUCCEEDED(mode) ? "set" : "refused",
                static_cast<unsigned long>(mode));
        proxy->primary = createPrimarySurfaceProxy(proxy->real);
        // Where the game is in front again after losing the screen (present/restore.cpp).
        if (proxy->primary)
            proxy->primary->fullScreenWindow = window;
        watchGameWindow(window, false);
    }
    // The game's window covers the screen at every call.
    placeFullScreenGameWindow(window);
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE setDisplayMode(Self* object, DWORD width, DWORD height, DWORD bpp, DWORD, DWORD)
{
    DirectDraw4Proxy* proxy = impl(object);
    char line[512];
    std::snprintf(line, sizeof line, "SetDisplayMode: %dx%dx%d\r\n", int(width), int(height), int(bpp));
    OutputDebugStringA(line);
    proxy->modeWidth = std::int32_t(width);
    proxy->modeHeight = std::int32_t(height);
    if (proxy->primary)
        proxy->primary->setMenuMode(width == 640 && height == 480);
    proxy->vidMemCalls = 0;
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE getAvailableVidMem(Self* object, DDSCAPS2*, DWORD* total, DWORD* free)
{
    // The game sizes its texture cache from these: a steady 256 MiB that seems
    // to shrink a little with every question.
    if (!total && !free)
        return DDERR_INVALIDPARAMS;
    DirectDraw4Proxy* proxy = impl(object);
    if (total)
        *total = 268435456;
    if (free)
        *free = (262144u - std::uint32_t(proxy->vidMemCalls)) * 1024u;
    ++proxy->vidMemCalls;
    return DD_OK;
}

IDirectDraw4Vtbl buildTable()
{
    IDirectDraw4Vtbl table = MORVA_REFUSING_TABLE(IDirectDraw4, MORVA_IDIRECTDRAW4_SLOTS);
    table.QueryInterface = queryInterface;
    table.AddRef = addRefProxy<DirectDraw4Proxy, Self>;
    table.Release = release;
    table.CreateSurface = createSurface;
    table.EnumDisplayModes = enumDisplayModes;
    table.FlipToGDISurface = forward<&DirectDraw4Proxy::real, &IDirectDraw4Vtbl::FlipToGDISurface>;
    table.GetCaps = forward<&DirectDraw4Proxy::real, &IDirectDraw4Vtbl::GetCaps>;
    table.GetDisplayMode = getDisplayMode;
    table.RestoreDisplayMode = restoreDisplayMode;
    table.SetCooperativeLevel = setCooperativeLevel;
    table.SetDisplayMode = setDisplayMode;
    table.GetAvailableVidMem = getAvailableVidMem;
    return table;
}

}  // namespace

const IDirectDraw4Vtbl DirectDraw4Proxy::vtable = buildTable();

void DirectDraw4Proxy::teardown()
{
    waitForScreenshots();  // what the game took before it let go is written in full
    stopFrameLog();        // and every frame's line
    endGammaWatch();
    if (primary) {
        IDirectDrawSurface4_Release(reinterpret_cast<IDirectDrawSurface4*>(primary));
        primary = nullptr;
    }
    if (!windowedMode())
        IDirectDraw4_RestoreDisplayMode(real);
    IDirectDraw4_Release(real);
    IDirectDraw_Release(realDirectDraw);
    // The platform's own window procedure, set over the game's watched one
    // when exclusive mode came after an Alt+Enter, has gone with the real
    // objects: the watch comes off now.
    endGammaWatch();
    followTheWindowSetting();
    // Nothing may reach the released objects through the process-wide pointer.
    if (realDirectDraw4 == real)
        realDirectDraw4 = nullptr;
    real = nullptr;
    realDirectDraw = nullptr;
}

void freeReleasedDirectDraw()
{
    DirectDraw4Proxy* proxy = directDrawSingleton;
    if (!proxy || proxy->real)
        return;
    directDrawSingleton = nullptr;
    delete proxy;
}

DirectDraw4Proxy* createDirectDraw4Proxy(IDirectDraw* realDirectDraw)
{
    IDirectDraw4* real = nullptr;
    if (FAILED(IDirectDraw_QueryInterface(realDirectDraw, IID_IDirectDraw4, reinterpret_cast<void**>(&real))) ||
        !real) {
        IDirectDraw_Release(realDirectDraw);
        return nullptr;
    }
    DirectDraw4Proxy* proxy = allocateProxy<DirectDraw4Proxy>();
    if (!proxy) {
        IDirectDraw4_Release(real);
        IDirectDraw_Release(realDirectDraw);
        return nullptr;
    }
    proxy->table = &DirectDraw4Proxy::vtable;
    proxy->refCount = 1;
    proxy->real = real;
    proxy->modeWidth = 640;
    proxy->modeHeight = 480;
    proxy->realDirectDraw = realDirectDraw;
    proxy->primary = nullptr;
    proxy->vidMemCalls = 0;
    realDirectDraw4 = real;
    return proxy;
}
