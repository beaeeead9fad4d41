// RenderScale's down-filter on the device: the big surface, made a texture as
// well as the device's target, drawn over the whole back buffer with the
// bilinear filter (the passes and why they give the box filter:
// present/render_scale.h). Under Wine the processor filter spends its time
// reading the big picture back from the renderer and sending the back buffer
// up again; on the device both stay where they are.
//
// The device is the game's: everything the filter changes on it (render
// target, viewport, texture, render and stage states) is read first and set
// back after, so the game's next frame finds the device as it left it.
#include "present/primary_surface_proxy.h"

#include "present/render_scale.h"
#include "proxies/direct3d_proxies.h"
#include "startup/log.h"
#include "startup/settings.h"

#include <iterator>

namespace {

struct Setting {
    DWORD state, value;
};

// Drawn as it is, over everything: no depth, no culling, no fog, no keying;
// blended by the pass's weight in its diffuse alpha.
constexpr Setting renderStates[] = {
    {D3DRENDERSTATE_ZENABLE, FALSE},
    {D3DRENDERSTATE_ZWRITEENABLE, FALSE},
    {D3DRENDERSTATE_ALPHABLENDENABLE, TRUE},
    {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRENDERSTATE_ALPHATESTENABLE, FALSE},
    {D3DRENDERSTATE_FOGENABLE, FALSE},
    {D3DRENDERSTATE_CULLMODE, D3DCULL_NONE},
    {D3DRENDERSTATE_DITHERENABLE, FALSE},
    {D3DRENDERSTATE_SPECULARENABLE, FALSE},
    {D3DRENDERSTATE_STENCILENABLE, FALSE},
    {D3DRENDERSTATE_COLORKEYENABLE, FALSE},
    {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID},
    {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRENDERSTATE_WRAP0, 0},
    {D3DRENDERSTATE_TEXTUREPERSPECTIVE, TRUE},
};

struct StageSetting {
    DWORD stage, state, value;
};

// Stage 0: the texture's colour, bilinear, clamped at the edges, the
// diffuse alpha as the weight; stage 1 off.
constexpr StageSetting stageStates[] = {
    {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
    {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
    {0, D3DTSS_MAGFILTER, D3DTFG_LINEAR},
    {0, D3DTSS_MINFILTER, D3DTFN_LINEAR},
    {0, D3DTSS_MIPFILTER, D3DTFP_NONE},
    {0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP},
    {0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
    {0, D3DTSS_TEXCOORDINDEX, 0},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

template <typename T>
void release(T*& object)
{
    if (object)
        object->lpVtbl->Release(object);
    object = nullptr;
}

// What the filter found on the device, to be set back.
struct DeviceState {
    DWORD render[std::size(renderStates)];
    DWORD stage[std::size(stageStates)];
    IDirect3DTexture2* texture = nullptr;
    IDirectDrawSurface4* target = nullptr;
    IDirect3DViewport3* viewport = nullptr;

    // False when the device would not say: nothing is changed then.
    bool read(IDirect3DDevice3* device)
    {
        for (std::size_t i = 0; i < std::size(renderStates); ++i)
            if (FAILED(IDirect3DDevice3_GetRenderState(device, D3DRENDERSTATETYPE(renderStates[i].state), &render[i])))
                return false;
        for (std::size_t i = 0; i < std::size(stageStates); ++i)
            if (FAILED(IDirect3DDevice3_GetTextureStageState(device, stageStates[i].stage,
                                                              D3DTEXTURESTAGESTATETYPE(stageStates[i].state),
                                                              &stage[i])))
                return false;
        if (FAILED(IDirect3DDevice3_GetTexture(device, 0, &texture)))
            texture = nullptr;
        // Without the game's viewport it could not be made current again.
        return SUCCEEDED(IDirect3DDevice3_GetRenderTarget(device, &target)) && target &&
               SUCCEEDED(IDirect3DDevice3_GetCurrentViewport(device, &viewport)) && viewport;
    }

    // False when the device refused one: the passes would not be the filter.
    bool setFilters(IDirect3DDevice3* device, IDirect3DTexture2* big) const
    {
        bool all = true;
        for (const Setting& s : renderStates)
            all = SUCCEEDED(IDirect3DDevice3_SetRenderState(device, D3DRENDERSTATETYPE(s.state), s.value)) && all;
        for (const StageSetting& s : stageStates)
            all = SUCCEEDED(IDirect3DDevice3_SetTextureStageState(device, s.stage,
                                                                  D3DTEXTURESTAGESTATETYPE(s.state), s.value)) &&
                  all;
        return SUCCEEDED(IDirect3DDevice3_SetTexture(device, 0, big)) && all;
    }

    // The render target first, then the game's viewport on it. Everything is
    // set back, even what the filter's setting may not have reached.
    void restore(IDirect3DDevice3* device)
    {
        IDirect3DDevice3_SetTexture(device, 0, texture);
        for (std::size_t i = std::size(stageStates); i-- > 0;)
            IDirect3DDevice3_SetTextureStageState(device, stageStates[i].stage,
                                                  D3DTEXTURESTAGESTATETYPE(stageStates[i].state), stage[i]);
        for (std::size_t i = std::size(renderStates); i-- > 0;)
            IDirect3DDevice3_SetRenderState(device, D3DRENDERSTATETYPE(renderStates[i].state), render[i]);
        IDirect3DDevice3_SetRenderTarget(device, target, 0);
        IDirect3DDevice3_SetCurrentViewport(device, viewport);
    }

    ~DeviceState()
    {
        release(texture);
        release(target);
        release(viewport);
    }
};

// The filter's own viewport over the whole back buffer, added to the device;
// null when the device would not make one.
IDirect3DViewport3* screenViewport(IDirect3DDevice3* device, DWORD width, DWORD height)
{
    IDirect3D3* direct3D = nullptr;
    if (FAILED(IDirect3DDevice3_GetDirect3D(device, &direct3D)) || !direct3D)
        return nullptr;
    IDirect3DViewport3* viewport = nullptr;
    const HRESULT made = IDirect3D3_CreateViewport(direct3D, &viewport, nullptr);
    IDirect3D3_Release(direct3D);
    if (FAILED(made) || !viewport)
        return nullptr;
    if (FAILED(IDirect3DDevice3_AddViewport(device, viewport))) {
        IDirect3DViewport3_Release(viewport);
        return nullptr;
    }
    D3DVIEWPORT2 whole{};
    whole.dwSize = sizeof whole;
    whole.dwWidth = width;
    whole.dwHeight = height;
    whole.dvClipX = -1.0f;
    whole.dvClipY = 1.0f;
    whole.dvClipWidth = 2.0f;
    whole.dvClipHeight = 2.0f;
    whole.dvMaxZ = 1.0f;
    if (FAILED(IDirect3DViewport3_SetViewport2(viewport, &whole))) {
        IDirect3DDevice3_DeleteViewport(device, viewport);
        IDirect3DViewport3_Release(viewport);
        return nullptr;
    }
    return viewport;
}

void dropViewport(IDirect3DDevice3* device, IDirect3DViewport3*& viewport)
{
    if (!viewport)
        return;
    IDirect3DDevice3_DeleteViewport(device, viewport);
    release(viewport);
}

FilterCaps capsOf(const D3DDEVICEDESC& desc)
{
    const D3DPRIMCAPS& tri = desc.dpcTriCaps;
    FilterCaps caps{};
    caps.bilinear = (tri.dwTextureFilterCaps & (D3DPTFILTERCAPS_LINEAR)) ||
                    ((tri.dwTextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) &&
                     (tri.dwTextureFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR));
    caps.blends = (tri.dwSrcBlendCaps & D3DPBLENDCAPS_SRCALPHA) && (tri.dwDestBlendCaps & D3DPBLENDCAPS_INVSRCALPHA);
    caps.powerOfTwoOnly = tri.dwTextureCaps & D3DPTEXTURECAPS_POW2;
    caps.nonPowerOfTwoConditional = tri.dwTextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    caps.maxWidth = desc.dwMaxTextureWidth;
    caps.maxHeight = desc.dwMaxTextureHeight;
    return caps;
}

}  // namespace

void PrimarySurfaceProxy::chooseFilter()
{
    // Until the game has its device there is nothing to ask: the processor
    // filters, and the choice waits for a Flip with a device.
    IDirect3DDevice3* device = backBufferDevice;
    if (!device)
        return;
    const char* refusal = nullptr;
    if (!bigTexture) {
        refusal = "the platform would not make the big surface a texture";
    } else {
        D3DDEVICEDESC hardware{}, software{};
        hardware.dwSize = software.dwSize = sizeof(D3DDEVICEDESC);
        if (FAILED(IDirect3DDevice3_GetCaps(device, &hardware, &software)))
            refusal = "the device does not report its caps";
        else
            refusal = deviceFilterRefusal(capsOf(hardware.dwFlags ? hardware : software), renderScale,
                                          DWORD(settings.gWidth * renderScale), DWORD(settings.gHeight * renderScale));
    }
    filterChoice = refusal ? -1 : 1;
    if (refusal)
        logLine("RenderScale %ld: the box filter runs on the processor (%s)", long(renderScale), refusal);
    else
        logLine("RenderScale %ld: the box filter runs on the device (%ld bilinear passes)", long(renderScale),
                long(deviceFilterPasses(renderScale, 1, 1).count));
}

bool PrimarySurfaceProxy::filterOnDevice()
{
    IDirect3DDevice3* device = backBufferDevice;
    if (!device || !bigTexture || settings.gWidth <= 0 || settings.gHeight <= 0)
        return false;
    const auto width = DWORD(settings.gWidth), height = DWORD(settings.gHeight);
    const FilterPasses passes = deviceFilterPasses(renderScale, width, height);
    if (passes.count == 0)
        return false;
    DeviceState game;
    if (!game.read(device))
        return false;
    IDirect3DViewport3* own = screenViewport(device, width, height);
    if (!own)
        return false;
    bool drawn = false;
    if (SUCCEEDED(IDirect3DDevice3_SetRenderTarget(device, realBackBuffer, 0)) &&
        SUCCEEDED(IDirect3DDevice3_SetCurrentViewport(device, own))) {
        if (game.setFilters(device, bigTexture) && SUCCEEDED(IDirect3DDevice3_BeginScene(device))) {
            drawn = true;
            // Pixel centres are whole numbers: the quad's edges lie half a pixel out.
            const float left = -0.5f, top = -0.5f, right = float(width) - 0.5f, bottom = float(height) - 0.5f;
            for (std::int32_t n = 0; n < passes.count && drawn; ++n) {
                const FilterPass& pass = passes.pass[n];
                const D3DCOLOR weight = D3DCOLOR(pass.weight) << 24 | 0x00FFFFFF;
                D3DTLVERTEX quad[4] = {
                    {{left}, {top}, {0.0f}, {1.0f}, {weight}, {0}, {pass.left}, {pass.top}},
                    {{right}, {top}, {0.0f}, {1.0f}, {weight}, {0}, {pass.right}, {pass.top}},
                    {{left}, {bottom}, {0.0f}, {1.0f}, {weight}, {0}, {pass.left}, {pass.bottom}},
                    {{right}, {bottom}, {0.0f}, {1.0f}, {weight}, {0}, {pass.right}, {pass.bottom}},
                };
                drawn = SUCCEEDED(IDirect3DDevice3_DrawPrimitive(device, D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, quad, 4,
                                                                 D3DDP_DONOTCLIP | D3DDP_DONOTUPDATEEXTENTS));
            }
            IDirect3DDevice3_EndScene(device);
        }
    }
    game.restore(device);
    dropViewport(device, own);
    return drawn;
}
