#include "textures/device_formats.h"

#include "proxies/com.h"

std::uint32_t deviceDxtFormats;

namespace {

HRESULT CALLBACK noteFormat(DDPIXELFORMAT* format, void* context)
{
    if (format && format->dwFlags & DDPF_FOURCC)
        if (const auto dxt = dxtFormatOf(format->dwFourCC))
            *static_cast<std::uint32_t*>(context) |= 1u << unsigned(*dxt);
    return D3DENUMRET_OK;
}

}  // namespace

void rememberDeviceTextureFormats(IDirect3DDevice3* device)
{
    std::uint32_t offered = 0;
    if (!device || FAILED(IDirect3DDevice3_EnumTextureFormats(device, noteFormat, &offered)))
        offered = 0;
    deviceDxtFormats = offered;
}
