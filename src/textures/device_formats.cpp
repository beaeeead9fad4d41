/*
 * Asks a Direct3D device which DXT formats it takes and keeps the answer as the bit mask that
 * deviceTakes reads. rememberFormatsOfANewDevice builds a temporary device and hands it to
 * rememberDeviceTextureFormats, which also accepts a device made elsewhere. The mask is gathered
 * in a local and stored once enumeration has ended, so no partial answer reaches the global.
 */
#include "textures/device_formats.h"

#include "proxies/com.h"

std::uint32_t deviceDxtFormats = deviceFormatsUnknown;

namespace {

HRESULT CALLBACK noteFormat(DDPIXELFORMAT* format, void* context)
{
    if (format && format->dwFlags & DDPF_FOURCC)
        if (const auto dxt = dxtFormatOf(format->dwFourCC))
            *static_cast<std::uint32_t*>(context) |= 1u << unsigned(*dxt);
    // Any other result would end the enumeration and lose the formats still to come.
    return D3DENUMRET_OK;
}

}  // namespace

void rememberDeviceTextureFormats(IDirect3DDevice3* device)
{
    // A device that enumerates without offering DXT leaves 0, which counts as known; only a
    // failure sets the unknown bit.
    std::uint32_t offered = 0;
    if (!device || FAILED(IDirect3DDevice3_EnumTextureFormats(device, noteFormat, &offered)))
        offered = deviceFormatsUnknown;
    deviceDxtFormats = offered;
}

bool rememberFormatsOfANewDevice(IDirectDraw4* directDraw)
{
    if (!directDraw)
        return false;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = 64;
    desc.dwHeight = 64;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
    IDirectDrawSurface4* target = nullptr;
    if (FAILED(IDirectDraw4_CreateSurface(directDraw, &desc, &target, nullptr)))
        return false;
    IDirect3D3* direct3D = nullptr;
    IDirect3DDevice3* device = nullptr;
    if (SUCCEEDED(IDirectDraw4_QueryInterface(directDraw, IID_IDirect3D3, reinterpret_cast<void**>(&direct3D)))) {
        if (SUCCEEDED(IDirect3D3_CreateDevice(direct3D, IID_IDirect3DHALDevice, target, &device, nullptr))) {
            rememberDeviceTextureFormats(device);
            IDirect3DDevice3_Release(device);
        }
        IDirect3D3_Release(direct3D);
    }
    IDirectDrawSurface4_Release(target);
    // `device` is already released here and only tested for having been made.
    return device != nullptr && deviceFormatsKnown();
}
