/*
 * Fills the call tables behind the Direct3D, device and material objects the game holds, and
 * handles the calls that need more than a plain pass to the real object. Real objects are wrapped
 * on their way out to the game, and proxies it passes back are swapped for the real ones before
 * the platform sees them. The render scale enters when an object is created: a device takes it
 * from the primary surface, a viewport from activeRenderScale, and the device's draw calls then
 * apply it to pre-transformed vertices. The pointer backBufferDevice is shared state, set when a
 * device is made on the primary and cleared at that device's teardown.
 */
#include "proxies/direct3d_proxies.h"

#include "present/primary_surface_proxy.h"
#include "proxies/vertex_depth.h"
#include "startup/lifecycle.h"
#include "startup/settings.h"
#include "textures/device_formats.h"
#include "textures/texture_proxies.h"
#include "textures/video_textures.h"

#include <new>

IDirect3DDevice3* backBufferDevice;

void Device3Proxy::teardown()
{
    // Cleared before the release, so the pointer does not outlive the device. The comparison
    // matters because a later device may have taken its place, and that one has to stay
    // remembered.
    if (backBufferDevice == real)
        backBufferDevice = nullptr;
    IDirect3DDevice3_Release(real);
    delete[] scaledVertices;
}

namespace {

// --- Direct3D ---

HRESULT STDMETHODCALLTYPE createDevice(IDirect3D3* object, REFCLSID device, IDirectDrawSurface4* surface,
                                       IDirect3DDevice3** out, IUnknown* outer)
{
    // The game's back buffer is the composite primary; its device renders into
    // the real back buffer, or with RenderScale into the big surface.
    std::int32_t scale = 1;
    // A surface that is not our primary goes on unchanged with a scale of 1, so its device draws
    // the game's vertices as they are.
    PrimarySurfaceProxy* primary = unwrapProxy<PrimarySurfaceProxy>(surface);
    if (primary) {
        surface = primary->RenderTarget();
        scale = primary->bigSurface ? primary->renderScale : 1;
    }
    // Tested after the swap, so a primary without a render target is refused here too.
    if (!surface || !out)
        return DDERR_INVALIDPARAMS;
    HRESULT result;
    {
        // The braces end this object's life as soon as the creation call returns, so it covers
        // that call and none of the setup below.
        PlatformThreadsFree unpinned;
        result = IDirect3D3_CreateDevice(self<Direct3D3Proxy>(object)->real, device, surface, out, outer);
    }
    if (FAILED(result))
        return result;
    OutputDebugStringA("Device created\r\n");
    Device3Proxy* proxy = wrapReal<Device3Proxy>(*out);
    *out = reinterpret_cast<IDirect3DDevice3*>(proxy);
    // By now the caller's pointer is null as well, so a failed wrap does not leave the game
    // holding a bare real device.
    if (!proxy)
        return DDERR_OUTOFMEMORY;
    proxy->renderScale = scale;

    IDirect3DDevice3* real = proxy->real;
    if (primary)
        backBufferDevice = real;
    // Compressed replacements stay compressed in the formats this device takes.
    rememberDeviceTextureFormats(real);
    // These states go straight to the real device. Sent through the proxy's own
    // setTextureStageState, the anisotropic ones below would be dropped, as that function ignores
    // them while the setting is on.
    IDirect3DDevice3_SetTextureStageState(real, 0, D3DTSS_MIPFILTER, D3DTFP_LINEAR);
    if (settings.AnisotropicFiltering) {
        IDirect3DDevice3_SetTextureStageState(real, 0, D3DTSS_MAXANISOTROPY, 16);
        IDirect3DDevice3_SetTextureStageState(real, 0, D3DTSS_MAGFILTER, D3DTFG_ANISOTROPIC);
        IDirect3DDevice3_SetTextureStageState(real, 0, D3DTSS_MINFILTER, D3DTFN_ANISOTROPIC);
        IDirect3DDevice3_SetTextureStageState(real, 1, D3DTSS_MAGFILTER, D3DTFG_ANISOTROPIC);
        IDirect3DDevice3_SetTextureStageState(real, 1, D3DTSS_MINFILTER, D3DTFN_ANISOTROPIC);
    }
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE createMaterial(IDirect3D3* object, IDirect3DMaterial3** out, IUnknown* outer)
{
    if (!out)
        return DDERR_INVALIDPARAMS;
    HRESULT result = IDirect3D3_CreateMaterial(self<Direct3D3Proxy>(object)->real, out, outer);
    if (FAILED(result))
        return result;
    Material3Proxy* proxy = wrapReal<Material3Proxy>(*out);
    *out = reinterpret_cast<IDirect3DMaterial3*>(proxy);
    return proxy ? DD_OK : DDERR_OUTOFMEMORY;
}

// With RenderScale the game's viewports are proxies that scale its pixel
// rectangles; at the screen's size it gets the real ones, as always.
HRESULT STDMETHODCALLTYPE createViewport(IDirect3D3* object, IDirect3DViewport3** out, IUnknown* outer)
{
    HRESULT result = IDirect3D3_CreateViewport(self<Direct3D3Proxy>(object)->real, out, outer);
    // A failed call or a missing result is passed on before anything is wrapped. At a scale of 1
    // or less the real viewport goes out, which realViewport later lets through unchanged.
    if (FAILED(result) || !out || !*out || activeRenderScale <= 1)
        return result;
    Viewport3Proxy* proxy = wrapReal<Viewport3Proxy>(*out);
    *out = reinterpret_cast<IDirect3DViewport3*>(proxy);
    if (!proxy)
        return DDERR_OUTOFMEMORY;
    proxy->renderScale = activeRenderScale;
    return result;
}

// The one Z-buffer format the game is offered: 16 bits, no stencil. Its request
// is then widened by the DirectDraw object unless UseCompatibleZBuffer is on.
HRESULT STDMETHODCALLTYPE enumZBufferFormats(IDirect3D3*, REFCLSID, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                             void* context)
{
    if (!callback)
        return DDERR_INVALIDPARAMS;
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    format.dwFlags = DDPF_ZBUFFER;
    format.dwZBufferBitDepth = 16;
    format.dwZBitMask = 0x0000FFFF;
    // The callback's answer is not looked at, since there is no second format to stop before. The
    // description lives on this stack frame, so the callback has to copy what it wants to keep.
    callback(&format, context);
    return DD_OK;
}

IDirect3D3Vtbl buildDirect3DTable()
{
    // The table starts out as the refusing one, and only the slots assigned below differ from it.
    // A method the game should be able to reach needs its own line here.
    IDirect3D3Vtbl table = MORVA_REFUSING_TABLE(IDirect3D3, MORVA_IDIRECT3D3_SLOTS);
    table.AddRef = addRefProxy<Direct3D3Proxy, IDirect3D3>;
    table.Release = releaseProxy<Direct3D3Proxy, IDirect3D3>;
    table.EnumDevices = forward<&Direct3D3Proxy::real, &IDirect3D3Vtbl::EnumDevices>;
    table.CreateMaterial = createMaterial;
    table.CreateViewport = createViewport;
    table.CreateDevice = createDevice;
    table.EnumZBufferFormats = enumZBufferFormats;
    return table;
}

// --- Device ---

HRESULT STDMETHODCALLTYPE beginScene(IDirect3DDevice3* object)
{
    // Runs once for each scene the game begins, before the real scene is opened, so the draws
    // inside that scene come after the step.
    advanceVideoTextures();
    return IDirect3DDevice3_BeginScene(self<Device3Proxy>(object)->real);
}

// RenderScale: the game's pre-transformed vertices with their screen x and y
// scaled, in the device's own copy; the game's buffer itself otherwise. Null
// when no copy could be made.
void* verticesToDraw(Device3Proxy* proxy, void* vertices, DWORD vertexFormat, DWORD count)
{
    // Vertices that still have to be transformed are left alone, because the scaled viewport
    // already places them; scaling them here would apply the scale twice. Null or empty input
    // comes back as it was given.
    if (proxy->renderScale <= 1 || !vertices || count == 0 || !isPreTransformed(vertexFormat))
        return vertices;
    // Counted in 64 bits because 32 would wrap: 200,000,000 vertices of 32 bytes are 6,400,000,000
    // bytes, which would shrink to 2,105,032,704 and pass the limit below. That limit also lets
    // the size fit scaledCapacity without loss.
    const std::uint64_t bytes = std::uint64_t(vertexSize(vertexFormat)) * count;
    if (bytes > 0x7FFFFFFF)
        return nullptr;
    if (bytes > proxy->scaledCapacity) {
        // The new buffer is made before the old one goes, so a failed allocation leaves the
        // pointer and its capacity matching. The old contents are not carried over, as the copy
        // below fills the buffer afresh for each draw. After a draw of 3200 bytes, one of 1600
        // reuses the same memory.
        auto* grown = new (std::nothrow) std::uint8_t[bytes];
        if (!grown)
            return nullptr;
        delete[] proxy->scaledVertices;
        proxy->scaledVertices = grown;
        proxy->scaledCapacity = std::uint32_t(bytes);
    }
    // The scaling goes into the copy and not the game's buffer, so an array drawn twice is not
    // scaled twice.
    copyScaledScreenPositions(proxy->scaledVertices, vertices, vertexFormat, count, float(proxy->renderScale));
    return proxy->scaledVertices;
}

HRESULT STDMETHODCALLTYPE drawPrimitive(IDirect3DDevice3* object, D3DPRIMITIVETYPE type, DWORD vertexFormat,
                                        void* vertices, DWORD count, DWORD flags)
{
    // No vertices to clamp or draw; an empty draw goes on as it is.
    if (!vertices && count)
        return DDERR_INVALIDPARAMS;
    // Has to come before verticesToDraw, so that a scaled copy is taken from vertices whose depths
    // are already clamped.
    clampVertexDepths(vertices, vertexFormat, count);
    Device3Proxy* proxy = self<Device3Proxy>(object);
    void* drawn = verticesToDraw(proxy, vertices, vertexFormat, count);
    // A null result means failure only when there were vertices to begin with; an empty draw with
    // a null pointer gets null back and goes on.
    if (!drawn && vertices)
        return DDERR_OUTOFMEMORY;
    return IDirect3DDevice3_DrawPrimitive(proxy->real, type, vertexFormat, drawn, count, flags);
}

HRESULT STDMETHODCALLTYPE drawIndexedPrimitive(IDirect3DDevice3* object, D3DPRIMITIVETYPE type, DWORD vertexFormat,
                                               void* vertices, DWORD vertexCount, WORD* indices, DWORD indexCount,
                                               DWORD flags)
{
    Device3Proxy* proxy = self<Device3Proxy>(object);
    void* drawn = verticesToDraw(proxy, vertices, vertexFormat, vertexCount);
    if (!drawn && vertices)
        return DDERR_OUTOFMEMORY;
    // The indices and the count need no change, because the copy stands in for the same
    // vertexCount vertices.
    return IDirect3DDevice3_DrawIndexedPrimitive(proxy->real, type, vertexFormat, drawn, vertexCount, indices,
                                                 indexCount, flags);
}

// The game hands back the viewports it was given: with RenderScale those are
// proxies, and the device takes their real viewports.
IDirect3DViewport3* realViewport(IDirect3DViewport3* viewport)
{
    // Recognises a proxy by the object itself and not by the current scale, so both kinds of
    // viewport can be handed in.
    if (Viewport3Proxy* proxy = unwrapProxy<Viewport3Proxy>(viewport))
        return proxy->real;
    return viewport;
}

HRESULT STDMETHODCALLTYPE addViewport(IDirect3DDevice3* object, IDirect3DViewport3* viewport)
{
    return IDirect3DDevice3_AddViewport(self<Device3Proxy>(object)->real, realViewport(viewport));
}

HRESULT STDMETHODCALLTYPE setCurrentViewport(IDirect3DDevice3* object, IDirect3DViewport3* viewport)
{
    return IDirect3DDevice3_SetCurrentViewport(self<Device3Proxy>(object)->real, realViewport(viewport));
}

HRESULT STDMETHODCALLTYPE setTexture(IDirect3DDevice3* object, DWORD stage, IDirect3DTexture2* texture)
{
    // With the extensions installed the game's textures are our proxies; anything
    // else it hands over is a real texture and goes on as it is.
    if (settings.Thief2Extensions)
        if (Texture2Proxy* proxy = unwrapProxy<Texture2Proxy>(texture))
            texture = proxy->real;
    return IDirect3DDevice3_SetTexture(self<Device3Proxy>(object)->real, stage, texture);
}

// A dropped filter request is answered with DD_OK, so the game carries on as if it had been
// applied. Other states, the mip filter among them, still reach the device and can replace what
// createDevice set.
HRESULT STDMETHODCALLTYPE setTextureStageState(IDirect3DDevice3* object, DWORD stage,
                                               D3DTEXTURESTAGESTATETYPE state, DWORD value)
{
    // The anisotropic filters set at creation stay whatever filters the game asks for.
    if (settings.AnisotropicFiltering &&
        (state == D3DTSS_MAXANISOTROPY || state == D3DTSS_MAGFILTER || state == D3DTSS_MINFILTER))
        return DD_OK;
    return IDirect3DDevice3_SetTextureStageState(self<Device3Proxy>(object)->real, stage, state, value);
}

IDirect3DDevice3Vtbl buildDeviceTable()
{
    IDirect3DDevice3Vtbl table = MORVA_REFUSING_TABLE(IDirect3DDevice3, MORVA_IDIRECT3DDEVICE3_SLOTS);
    table.AddRef = addRefProxy<Device3Proxy, IDirect3DDevice3>;
    table.Release = releaseProxy<Device3Proxy, IDirect3DDevice3>;
    // The slots filled with forward take no proxy among their arguments. Methods that receive a
    // viewport, a texture or vertices have functions of their own, since the real device must get
    // real objects and scaled positions.
    table.GetCaps = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::GetCaps>;
    table.AddViewport = addViewport;
    table.EnumTextureFormats = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::EnumTextureFormats>;
    table.BeginScene = beginScene;
    table.EndScene = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::EndScene>;
    table.SetCurrentViewport = setCurrentViewport;
    table.SetRenderState = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::SetRenderState>;
    table.DrawPrimitive = drawPrimitive;
    table.DrawIndexedPrimitive = drawIndexedPrimitive;
    table.SetTexture = setTexture;
    table.SetTextureStageState = setTextureStageState;
    table.ValidateDevice = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::ValidateDevice>;
    return table;
}

// --- Material ---

HRESULT STDMETHODCALLTYPE getHandle(IDirect3DMaterial3* object, IDirect3DDevice3* device, D3DMATERIALHANDLE* handle)
{
    // The real material can work only with a real device, so both sides are unwrapped. The null
    // test follows the swap and so covers the pointer that is really passed on.
    if (Device3Proxy* proxy = unwrapProxy<Device3Proxy>(device))
        device = proxy->real;
    if (!device || !handle)
        return DDERR_INVALIDPARAMS;
    return IDirect3DMaterial3_GetHandle(self<Material3Proxy>(object)->real, device, handle);
}

IDirect3DMaterial3Vtbl buildMaterialTable()
{
    IDirect3DMaterial3Vtbl table = MORVA_REFUSING_TABLE(IDirect3DMaterial3, MORVA_IDIRECT3DMATERIAL3_SLOTS);
    table.AddRef = addRefProxy<Material3Proxy, IDirect3DMaterial3>;
    table.Release = releaseProxy<Material3Proxy, IDirect3DMaterial3>;
    table.SetMaterial = forward<&Material3Proxy::real, &IDirect3DMaterial3Vtbl::SetMaterial>;
    table.GetHandle = getHandle;
    return table;
}

}  // namespace

// The three tables are filled by function calls while static objects are initialised, so no proxy
// may be used from another static initialiser that could run earlier.
const IDirect3D3Vtbl Direct3D3Proxy::vtable = buildDirect3DTable();
const IDirect3DDevice3Vtbl Device3Proxy::vtable = buildDeviceTable();
const IDirect3DMaterial3Vtbl Material3Proxy::vtable = buildMaterialTable();
