// The viewport with RenderScale: the game sets its viewport and clears in
// screen pixels; the device draws into a surface k times the screen's size, so
// every pixel rectangle is multiplied by k on its way there (clip-space values
// stay as they are), and what the game reads back is divided by k again.
#include "proxies/direct3d_proxies.h"

#include <memory>
#include <new>

namespace {

using Self = IDirect3DViewport3;
Viewport3Proxy* impl(Self* object) { return self<Viewport3Proxy>(object); }

template <typename Viewport>
void scaleRectangle(Viewport& viewport, DWORD scale)
{
    viewport.dwX *= scale;
    viewport.dwY *= scale;
    viewport.dwWidth *= scale;
    viewport.dwHeight *= scale;
}

template <typename Viewport>
void unscaleRectangle(Viewport& viewport, DWORD scale)
{
    viewport.dwX /= scale;
    viewport.dwY /= scale;
    viewport.dwWidth /= scale;
    viewport.dwHeight /= scale;
}

HRESULT STDMETHODCALLTYPE queryInterface(Self* object, REFIID riid, void** out)
{
    if (HRESULT refused = checkQueryArguments(riid, out); FAILED(refused))
        return refused;
    if (!IsEqualGUID(riid, IID_IDirect3DViewport3) && !IsEqualGUID(riid, IID_IDirect3DViewport2) &&
        !IsEqualGUID(riid, IID_IDirect3DViewport) && !IsEqualGUID(riid, IID_IUnknown))
        return refuseInterface(out);
    ++impl(object)->refCount;
    *out = object;
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE setViewport(Self* object, D3DVIEWPORT* viewport)
{
    Viewport3Proxy* proxy = impl(object);
    if (!viewport)
        return IDirect3DViewport3_SetViewport(proxy->real, viewport);
    D3DVIEWPORT scaled = *viewport;
    scaleRectangle(scaled, DWORD(proxy->renderScale));
    // The pixels per clip-space unit grow with the surface.
    scaled.dvScaleX *= float(proxy->renderScale);
    scaled.dvScaleY *= float(proxy->renderScale);
    HRESULT result = IDirect3DViewport3_SetViewport(proxy->real, &scaled);
    if (SUCCEEDED(result)) {
        proxy->setByVersion1 = true;
        proxy->gameScale[0] = viewport->dvScaleX;
        proxy->gameScale[1] = viewport->dvScaleY;
        proxy->sentScale[0] = scaled.dvScaleX;
        proxy->sentScale[1] = scaled.dvScaleY;
    }
    return result;
}

HRESULT STDMETHODCALLTYPE getViewport(Self* object, D3DVIEWPORT* viewport)
{
    Viewport3Proxy* proxy = impl(object);
    HRESULT result = IDirect3DViewport3_GetViewport(proxy->real, viewport);
    if (FAILED(result) || !viewport)
        return result;
    unscaleRectangle(*viewport, DWORD(proxy->renderScale));
    float* read[2] = {&viewport->dvScaleX, &viewport->dvScaleY};
    for (int i = 0; i < 2; ++i)
        *read[i] = proxy->setByVersion1 && *read[i] == proxy->sentScale[i] ? proxy->gameScale[i]
                                                                          : *read[i] / float(proxy->renderScale);
    return result;
}

HRESULT STDMETHODCALLTYPE setViewport2(Self* object, D3DVIEWPORT2* viewport)
{
    Viewport3Proxy* proxy = impl(object);
    if (!viewport)
        return IDirect3DViewport3_SetViewport2(proxy->real, viewport);
    D3DVIEWPORT2 scaled = *viewport;
    scaleRectangle(scaled, DWORD(proxy->renderScale));
    HRESULT result = IDirect3DViewport3_SetViewport2(proxy->real, &scaled);
    if (SUCCEEDED(result))
        proxy->setByVersion1 = false;
    return result;
}

HRESULT STDMETHODCALLTYPE getViewport2(Self* object, D3DVIEWPORT2* viewport)
{
    Viewport3Proxy* proxy = impl(object);
    HRESULT result = IDirect3DViewport3_GetViewport2(proxy->real, viewport);
    if (SUCCEEDED(result) && viewport)
        unscaleRectangle(*viewport, DWORD(proxy->renderScale));
    return result;
}

// The game's clear rectangles scaled in a copy: on the stack for the few a
// frame clears, on the heap for more.
class ScaledRects {
public:
    ScaledRects(const D3DRECT* rects, DWORD count, std::int32_t scale)
    {
        if (!rects || count == 0)
            return;
        if (count > std::size(few_)) {
            many_.reset(new (std::nothrow) D3DRECT[count]);
            if (!many_)
                return;
        }
        D3DRECT* out = many_ ? many_.get() : few_;
        for (DWORD i = 0; i < count; ++i) {
            out[i].x1 = rects[i].x1 * scale;
            out[i].y1 = rects[i].y1 * scale;
            out[i].x2 = rects[i].x2 * scale;
            out[i].y2 = rects[i].y2 * scale;
        }
        rects_ = out;
    }
    D3DRECT* get() const { return rects_; }
    bool missing(const D3DRECT* asked, DWORD count) const { return asked && count && !rects_; }

private:
    D3DRECT few_[8];
    std::unique_ptr<D3DRECT[]> many_;
    D3DRECT* rects_ = nullptr;
};

HRESULT STDMETHODCALLTYPE clear(Self* object, DWORD count, D3DRECT* rects, DWORD flags)
{
    Viewport3Proxy* proxy = impl(object);
    ScaledRects scaled(rects, count, proxy->renderScale);
    if (scaled.missing(rects, count))
        return DDERR_OUTOFMEMORY;
    return IDirect3DViewport3_Clear(proxy->real, count, rects ? scaled.get() : rects, flags);
}

HRESULT STDMETHODCALLTYPE clear2(Self* object, DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR colour, D3DVALUE z,
                                 DWORD stencil)
{
    Viewport3Proxy* proxy = impl(object);
    ScaledRects scaled(rects, count, proxy->renderScale);
    if (scaled.missing(rects, count))
        return DDERR_OUTOFMEMORY;
    return IDirect3DViewport3_Clear2(proxy->real, count, rects ? scaled.get() : rects, flags, colour, z, stencil);
}

// The platform transforms by the viewport it holds, which is k times the
// game's: for the length of the call it holds the game's own (as the game
// reads it back, in the form the game set), so the screen positions and
// extents come back in the game's pixels exactly as at k = 1.
template <typename Viewport>
HRESULT transformAsTheGameSetIt(Self* object, HRESULT(STDMETHODCALLTYPE* gameView)(Self*, Viewport*),
                                HRESULT(STDMETHODCALLTYPE* IDirect3DViewport3Vtbl::*set)(Self*, Viewport*),
                                HRESULT(STDMETHODCALLTYPE* IDirect3DViewport3Vtbl::*get)(Self*, Viewport*),
                                DWORD count, D3DTRANSFORMDATA* data, DWORD flags, DWORD* offscreen)
{
    IDirect3DViewport3* real = impl(object)->real;
    Viewport held{}, game{};
    held.dwSize = game.dwSize = sizeof(Viewport);
    if (FAILED((real->lpVtbl->*get)(real, &held)) || FAILED(gameView(object, &game)) ||
        FAILED((real->lpVtbl->*set)(real, &game)))
        return IDirect3DViewport3_TransformVertices(real, count, data, flags, offscreen);
    const HRESULT result = IDirect3DViewport3_TransformVertices(real, count, data, flags, offscreen);
    (real->lpVtbl->*set)(real, &held);
    return result;
}

HRESULT STDMETHODCALLTYPE transformVertices(Self* object, DWORD count, D3DTRANSFORMDATA* data, DWORD flags,
                                            DWORD* offscreen)
{
    Viewport3Proxy* proxy = impl(object);
    if (proxy->renderScale <= 1)
        return IDirect3DViewport3_TransformVertices(proxy->real, count, data, flags, offscreen);
    if (proxy->setByVersion1)
        return transformAsTheGameSetIt<D3DVIEWPORT>(object, getViewport, &IDirect3DViewport3Vtbl::SetViewport,
                                                    &IDirect3DViewport3Vtbl::GetViewport, count, data, flags,
                                                    offscreen);
    return transformAsTheGameSetIt<D3DVIEWPORT2>(object, getViewport2, &IDirect3DViewport3Vtbl::SetViewport2,
                                                 &IDirect3DViewport3Vtbl::GetViewport2, count, data, flags, offscreen);
}

#define MORVA_FORWARD_VIEWPORT_SLOT(name) \
    table.name = forward<&Viewport3Proxy::real, &IDirect3DViewport3Vtbl::name>;

IDirect3DViewport3Vtbl buildTable()
{
    // Everything a real viewport does goes on as it is; only what carries
    // pixels is changed.
    IDirect3DViewport3Vtbl table = MORVA_REFUSING_TABLE(IDirect3DViewport3, MORVA_IDIRECT3DVIEWPORT3_SLOTS);
    MORVA_IDIRECT3DVIEWPORT3_SLOTS(MORVA_FORWARD_VIEWPORT_SLOT)
    table.QueryInterface = queryInterface;
    table.AddRef = addRefProxy<Viewport3Proxy, Self>;
    table.Release = releaseProxy<Viewport3Proxy, Self>;
    table.SetViewport = setViewport;
    table.GetViewport = getViewport;
    table.SetViewport2 = setViewport2;
    table.GetViewport2 = getViewport2;
    table.Clear = clear;
    table.Clear2 = clear2;
    table.TransformVertices = transformVertices;
    return table;
}

}  // namespace

const IDirect3DViewport3Vtbl Viewport3Proxy::vtable = buildTable();
