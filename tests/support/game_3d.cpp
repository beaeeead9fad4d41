/*
 * Makes the Direct3D objects in the order they depend on each other, storing each pointer as soon
 * as its call succeeds. A failing call ends the start but undoes nothing, so release() must follow
 * a failed start too. Starting twice without it would overwrite pointers that still hold
 * references.
 */
#include "game_3d.h"

namespace {

HRESULT WINAPI firstZFormat(DDPIXELFORMAT* format, void* context)
{
    *static_cast<DDPIXELFORMAT*>(context) = *format;
    // Stopping after one callback keeps the first format; going on would overwrite it with later
    // ones.
    return D3DENUMRET_CANCEL;
}

}  // namespace

HRESULT Game3D::start(IDirectDraw4* directDraw, IDirectDrawSurface4* primary, DWORD width, DWORD height)
{
    HRESULT answer = DD_OK;
    failedStep = "";
    // Notes a call's answer; false when it failed, which ends the start.
    auto step = [&](HRESULT result, const char* name) {
        // A failure replaces an earlier odd success, but a later odd success does not: DD_OK,
        // S_FALSE, E_FAIL ends as E_FAIL.
        if (FAILED(result) || (result != DD_OK && answer == DD_OK)) {
            answer = result;
            failedStep = name;
        }
        return SUCCEEDED(result);
    };
    if (!step(directDraw->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d)), "QueryInterface"))
        return answer;
    DDPIXELFORMAT zFormat{};
    d3d->EnumZBufferFormats(IID_IDirect3DHALDevice, firstZFormat, &zFormat);
    DDSURFACEDESC2 z{};
    z.dwSize = sizeof z;
    z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    z.dwWidth = width;
    z.dwHeight = height;
    z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
    z.ddpfPixelFormat = zFormat;
    // The Z-buffer is attached before CreateDevice so that the device finds it on its render
    // target.
    if (!step(directDraw->CreateSurface(&z, &zbuffer, nullptr), "CreateSurface of the Z-buffer") ||
        !step(primary->AddAttachedSurface(zbuffer), "AddAttachedSurface") ||
        !step(d3d->CreateDevice(IID_IDirect3DHALDevice, primary, &device, nullptr), "CreateDevice") ||
        !step(d3d->CreateViewport(&viewport, nullptr), "CreateViewport") ||
        !step(device->AddViewport(viewport), "AddViewport"))
        return answer;
    D3DVIEWPORT2 view{};
    view.dwSize = sizeof view;
    view.dwWidth = width;
    view.dwHeight = height;
    view.dvClipX = -1.0f;
    view.dvClipY = 1.0f;
    view.dvClipWidth = 2.0f;
    view.dvClipHeight = 2.0f;
    view.dvMaxZ = 1.0f;
    if (step(viewport->SetViewport2(&view), "SetViewport2"))
        step(device->SetCurrentViewport(viewport), "SetCurrentViewport");
    return answer;
}

void Game3D::release()
{
    if (viewport)
        viewport->Release();
    if (device)
        device->Release();
    if (zbuffer)
        zbuffer->Release();
    if (d3d)
        d3d->Release();
    // Cleared so that a second release() does nothing.
    viewport = nullptr;
    device = nullptr;
    zbuffer = nullptr;
    d3d = nullptr;
}
