// RenderScale on the composite primary. The device draws the 3D view into a
// big 32-bit off-screen surface with a Z-buffer of its size, in the back
// buffer's place (as a window's off-screen back buffer takes the flip chain's
// place); at each game-mode Flip the big picture is box-filtered down into the
// back buffer, and everything after that (the 2D layer's composite,
// screenshots, the flip or the window's blit) works on the back buffer at the
// screen's size as before. The real back buffer keeps the game's own Z-buffer
// attached, so the game's objects answer as they always did.
#include "present/primary_surface_proxy.h"

#include "present/box_filter.h"
#include "present/render_scale.h"
#include "proxies/direct3d_proxies.h"
#include "startup/log.h"
#include "startup/settings.h"

#include <algorithm>

std::int32_t activeRenderScale = 1;

namespace {

DDSURFACEDESC2 emptyDesc()
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    return desc;
}

// The big colour surface: 32-bit X8R8G8B8 like the screen, for the device;
// asked for first as a texture as well, so the device itself can filter it
// down (`texture` says which it is).
HRESULT createBigColour(IDirectDraw4* real, std::int32_t scale, IDirectDrawSurface4** out, bool* texture)
{
    DDSURFACEDESC2 big = emptyDesc();
    big.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    big.dwWidth = DWORD(settings.gWidth * scale);
    big.dwHeight = DWORD(settings.gHeight * scale);
    big.ddpfPixelFormat.dwSize = sizeof big.ddpfPixelFormat;
    big.ddpfPixelFormat.dwFlags = DDPF_RGB;
    big.ddpfPixelFormat.dwRGBBitCount = 32;
    big.ddpfPixelFormat.dwRBitMask = 0x00FF0000;
    big.ddpfPixelFormat.dwGBitMask = 0x0000FF00;
    big.ddpfPixelFormat.dwBBitMask = 0x000000FF;
    HRESULT made = DDERR_GENERIC;
    for (const DWORD kind : {DWORD(DDSCAPS_TEXTURE), DWORD(DDSCAPS_OFFSCREENPLAIN)}) {
        big.ddsCaps.dwCaps = kind | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
        *out = nullptr;
        made = IDirectDraw4_CreateSurface(real, &big, out, nullptr);
        if (SUCCEEDED(made) && *out) {
            *texture = kind == DDSCAPS_TEXTURE;
            return made;
        }
    }
    *out = nullptr;
    return FAILED(made) ? made : DDERR_GENERIC;
}

// The texture interface of a big surface made as a texture; null otherwise.
IDirect3DTexture2* textureOf(IDirectDrawSurface4* surface, bool isTexture)
{
    void* texture = nullptr;
    if (!isTexture || FAILED(IDirectDrawSurface4_QueryInterface(surface, IID_IDirect3DTexture2, &texture)))
        return nullptr;
    return static_cast<IDirect3DTexture2*>(texture);
}

// A Z-buffer of the big size in the format (and memory) of `model`, attached to `colour`.
HRESULT createBigDepth(IDirectDraw4* real, IDirectDrawSurface4* model, IDirectDrawSurface4* colour,
                       std::int32_t scale, IDirectDrawSurface4** out)
{
    *out = nullptr;
    DDSURFACEDESC2 game = emptyDesc();
    HRESULT result = IDirectDrawSurface4_GetSurfaceDesc(model, &game);
    if (FAILED(result))
        return result;
    DDSURFACEDESC2 big = emptyDesc();
    big.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    big.dwWidth = DWORD(settings.gWidth * scale);
    big.dwHeight = DWORD(settings.gHeight * scale);
    big.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | (game.ddsCaps.dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY));
    big.ddpfPixelFormat = game.ddpfPixelFormat;
    result = IDirectDraw4_CreateSurface(real, &big, out, nullptr);
    if (FAILED(result) || !*out) {
        *out = nullptr;
        return FAILED(result) ? result : DDERR_GENERIC;
    }
    result = IDirectDrawSurface4_AddAttachedSurface(colour, *out);
    if (FAILED(result)) {
        IDirectDrawSurface4_Release(*out);
        *out = nullptr;
    }
    return result;
}

constexpr unsigned long mebibytes(std::uint64_t bytes) { return static_cast<unsigned long>(bytes >> 20); }

}  // namespace

void PrimarySurfaceProxy::createBigSurface()
{
    renderScale = 1;
    activeRenderScale = 1;
    const std::int32_t asked = renderScaleFor(settings.RenderScale);
    if (asked == 1 || !realBackBuffer || !directDraw)
        return;
    const std::int32_t scale = fittingRenderScale(asked, settings.gWidth, settings.gHeight);
    if (scale != asked)
        logLine("RenderScale %ld at %ldx%ld: the big surfaces would take %lu MiB, over the %lu MiB allowed; "
                "scale %ld is used",
                long(asked), long(settings.gWidth), long(settings.gHeight),
                mebibytes(renderScaleBytes(asked, settings.gWidth, settings.gHeight)), mebibytes(renderScaleBudget),
                long(scale));
    if (scale == 1)
        return;

    bool texture = false;
    const HRESULT made = createBigColour(directDraw, scale, &bigSurface, &texture);
    if (FAILED(made)) {
        logLine("RenderScale %ld: no %ldx%ld surface (%08lx); the 3D view is drawn at the screen's size",
                long(scale), long(settings.gWidth * scale), long(settings.gHeight * scale),
                static_cast<unsigned long>(made));
        return;
    }
    bigTexture = textureOf(bigSurface, texture);
    filterChoice = 0;
    renderScale = scale;
    activeRenderScale = scale;
    logLine("RenderScale %ld: the 3D view drawn at %ldx%ld (%lu MiB with its Z-buffer) and box-filtered down",
            long(scale), long(settings.gWidth * scale), long(settings.gHeight * scale),
            mebibytes(renderScaleBytes(scale, settings.gWidth, settings.gHeight)));
}

void PrimarySurfaceProxy::attachBigDepth(IDirectDrawSurface4* gameDepth)
{
    if (!bigSurface || !gameDepth || !directDraw)
        return;
    DDSURFACEDESC2 game = emptyDesc();
    if (FAILED(IDirectDrawSurface4_GetSurfaceDesc(gameDepth, &game))) {
        // What was attached is not known: perhaps the game's Z-buffer, which
        // the device then needs; it draws into the back buffer with it.
        logLine("RenderScale %ld: the attached surface does not describe itself; the 3D view is drawn at the "
                "screen's size",
                long(renderScale));
        releaseBigSurfaces();
        return;
    }
    if (!(game.ddsCaps.dwCaps & DDSCAPS_ZBUFFER))
        return;
    detachBigDepth();
    const HRESULT result = createBigDepth(directDraw, gameDepth, bigSurface, renderScale, &bigDepth);
    if (SUCCEEDED(result))
        return;
    // A 3D view without depth would be wrong, not merely slow: the device
    // draws into the back buffer and the game's own Z-buffer instead.
    logLine("RenderScale %ld: no %ldx%ld Z-buffer (%08lx); the 3D view is drawn at the screen's size",
            long(renderScale), long(settings.gWidth * renderScale), long(settings.gHeight * renderScale),
            static_cast<unsigned long>(result));
    releaseBigSurfaces();
}

void PrimarySurfaceProxy::detachBigDepth()
{
    if (!bigDepth)
        return;
    if (bigSurface)
        IDirectDrawSurface4_DeleteAttachedSurface(bigSurface, 0, bigDepth);
    IDirectDrawSurface4_Release(bigDepth);
    bigDepth = nullptr;
}

void PrimarySurfaceProxy::releaseBigSurfaces()
{
    detachBigDepth();
    if (bigTexture)
        IDirect3DTexture2_Release(bigTexture);
    bigTexture = nullptr;
    if (bigSurface)
        IDirectDrawSurface4_Release(bigSurface);
    bigSurface = nullptr;
    renderScale = 1;
    activeRenderScale = 1;
}

void PrimarySurfaceProxy::restoreBigSurfaces()
{
    if (!bigSurface)
        return;
    if (IDirectDrawSurface4_Restore(bigSurface) != DDERR_WRONGMODE) {
        if (bigDepth)
            IDirectDrawSurface4_Restore(bigDepth);
        return;
    }
    // In a window, after the desktop's mode changed: made again, like the
    // window's back buffer, and the device pointed at them.
    IDirectDrawSurface4* colour = nullptr;
    bool texture = false;
    if (FAILED(createBigColour(directDraw, renderScale, &colour, &texture)))
        return;
    IDirectDrawSurface4* depth = nullptr;
    if (bigDepth && FAILED(createBigDepth(directDraw, bigDepth, colour, renderScale, &depth))) {
        IDirectDrawSurface4_Release(colour);
        return;
    }
    if (backBufferDevice)
        IDirect3DDevice3_SetRenderTarget(backBufferDevice, colour, 0);
    detachBigDepth();
    if (bigTexture)
        IDirect3DTexture2_Release(bigTexture);
    IDirectDrawSurface4_Release(bigSurface);
    bigSurface = colour;
    bigDepth = depth;
    bigTexture = textureOf(colour, texture);
    filterChoice = 0;
}

void PrimarySurfaceProxy::filterDown()
{
    if (!bigSurface || !realBackBuffer)
        return;
    if (filterChoice == 0)
        chooseFilter();
    if (filterChoice > 0 && filterOnDevice())
        return;
    const auto scale = std::uint32_t(renderScale);
    DDSURFACEDESC2 source = emptyDesc();
    HRESULT result = IDirectDrawSurface4_Lock(bigSurface, nullptr, &source, DDLOCK_WAIT | DDLOCK_READONLY, nullptr);
    noteResult(result);
    if (FAILED(result))
        return;
    DDSURFACEDESC2 target = emptyDesc();
    result = IDirectDrawSurface4_Lock(realBackBuffer, nullptr, &target, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
    noteResult(result);
    if (SUCCEEDED(result)) {
        // gWidth x gHeight, never past either surface.
        const std::uint32_t width = std::min({DWORD(std::max(settings.gWidth, 0)), target.dwWidth,
                                              source.dwWidth / scale});
        const std::uint32_t height = std::min({DWORD(std::max(settings.gHeight, 0)), target.dwHeight,
                                               source.dwHeight / scale});
        if (source.ddpfPixelFormat.dwRGBBitCount == 32 && target.ddpfPixelFormat.dwRGBBitCount == 32 &&
            source.lpSurface && target.lpSurface)
            boxFilter(static_cast<const std::uint8_t*>(source.lpSurface), source.lPitch,
                      static_cast<std::uint8_t*>(target.lpSurface), target.lPitch, width, height, scale);
        IDirectDrawSurface4_Unlock(realBackBuffer, nullptr);
    }
    IDirectDrawSurface4_Unlock(bigSurface, nullptr);
}
