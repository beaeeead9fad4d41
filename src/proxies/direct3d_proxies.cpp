#include "proxies/direct3d_proxies.h"

#include "present/primary_surface_proxy.h"
#include "proxies/vertex_depth.h"
#include "startup/lifecycle.h"
#include "startup/settings.h"
#include "textures/device_formats.h"
#include "textures/texture_proxies.h"
#include "textures/video_textures.h"

IDirect3DDevice3* backBufferDevice;

void Device3Proxy::teardown()
{
    if (backBufferDevice == real)
        backBufferDevice = nullptr;
    IDirect3DDevice3_Release(real);
}

namespace {

// --- Direct3D ---

HRESULT STDMETHODCALLTYPE createDevice(IDirect3D3* object, REFCLSID device, IDirectDrawSurface4* surface,
                                       IDirect3DDevice3** out, IUnknown* outer)
{
    // The game's back buffer is the composite primary; its device renders into the real back buffer.
    PrimarySurfaceProxy* primary = unwrapProxy<PrimarySurfaceProxy>(surface);
    if (primary)
        surface = primary->RealBackBuffer();
    if (!surface || !out)
        return DDERR_INVALIDPARAMS;
    HRESULT result;
    {
        PlatformThreadsFree unpinned;
        result = IDirect3D3_CreateDevice(self<Direct3D3Proxy>(object)->real, device, surface, out, outer);
    }
    if (FAILED(result))
        return result;
    OutputDebugStringA("Device created\r\n");
    Device3Proxy* proxy = wrapReal<Device3Proxy>(*out);
    *out = reinterpret_cast<IDirect3DDevice3*>(proxy);
    if (!proxy)
        return DDERR_OUTOFMEMORY;

    IDirect3DDevice3* real = proxy->real;
    if (primary)
        backBufferDevice = real;
    // Compressed replacements stay compressed in the formats this device takes.
    rememberDeviceTextureFormats(real);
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
    callback(&format, context);
    return DD_OK;
}

IDirect3D3Vtbl buildDirect3DTable()
{
    IDirect3D3Vtbl table = MORVA_REFUSING_TABLE(IDirect3D3, MORVA_IDIRECT3D3_SLOTS);
    table.AddRef = addRefProxy<Direct3D3Proxy, IDirect3D3>;
    table.Release = releaseProxy<Direct3D3Proxy, IDirect3D3>;
    table.EnumDevices = forward<&Direct3D3Proxy::real, &IDirect3D3Vtbl::EnumDevices>;
    table.CreateMaterial = createMaterial;
    table.CreateViewport = forward<&Direct3D3Proxy::real, &IDirect3D3Vtbl::CreateViewport>;
    table.CreateDevice = createDevice;
    table.EnumZBufferFormats = enumZBufferFormats;
    return table;
}

// --- Device ---

HRESULT STDMETHODCALLTYPE beginScene(IDirect3DDevice3* object)
{
    advanceVideoTextures();
    return IDirect3DDevice3_BeginScene(self<Device3Proxy>(object)->real);
}

HRESULT STDMETHODCALLTYPE drawPrimitive(IDirect3DDevice3* object, D3DPRIMITIVETYPE type, DWORD vertexFormat,
                                        void* vertices, DWORD count, DWORD flags)
{
    // No vertices to clamp or draw; an empty draw goes on as it is.
    if (!vertices && count)
        return DDERR_INVALIDPARAMS;
    clampVertexDepths(vertices, vertexFormat, count);
    return IDirect3DDevice3_DrawPrimitive(self<Device3Proxy>(object)->real, type, vertexFormat, vertices, count,
                                          flags);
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
    table.GetCaps = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::GetCaps>;
    table.AddViewport = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::AddViewport>;
    table.EnumTextureFormats = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::EnumTextureFormats>;
    table.BeginScene = beginScene;
    table.EndScene = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::EndScene>;
    table.SetCurrentViewport = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::SetCurrentViewport>;
    table.SetRenderState = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::SetRenderState>;
    table.DrawPrimitive = drawPrimitive;
    table.DrawIndexedPrimitive = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::DrawIndexedPrimitive>;
    table.SetTexture = setTexture;
    table.SetTextureStageState = setTextureStageState;
    table.ValidateDevice = forward<&Device3Proxy::real, &IDirect3DDevice3Vtbl::ValidateDevice>;
    return table;
}

// --- Material ---

HRESULT STDMETHODCALLTYPE getHandle(IDirect3DMaterial3* object, IDirect3DDevice3* device, D3DMATERIALHANDLE* handle)
{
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

const IDirect3D3Vtbl Direct3D3Proxy::vtable = buildDirect3DTable();
const IDirect3DDevice3Vtbl Device3Proxy::vtable = buildDeviceTable();
const IDirect3DMaterial3Vtbl Material3Proxy::vtable = buildMaterialTable();
