#include "textures/texture_proxies.h"

namespace {

using Self = IDirect3DTexture2;

// For now the texture only carries the real one to the device; its handle and
// Load (which must unwrap their arguments) arrive with the texture surface proxy.
IDirect3DTexture2Vtbl buildTable()
{
    IDirect3DTexture2Vtbl table = MORVA_REFUSING_TABLE(IDirect3DTexture2, MORVA_IDIRECT3DTEXTURE2_SLOTS);
    table.AddRef = addRefProxy<Texture2Proxy, Self>;
    table.Release = releaseProxy<Texture2Proxy, Self>;
    return table;
}

}  // namespace

const IDirect3DTexture2Vtbl Texture2Proxy::vtable = buildTable();

void Texture2Proxy::teardown() { IDirect3DTexture2_Release(real); }
