#include "textures/texture_restore.h"

#include "textures/registry.h"
#include "textures/texture_proxies.h"

void restoreReplacementTextures()
{
    for (const auto& [record, proxy] : proxyMap) {
        if (!record || !proxy || !proxy->real)
            continue;
        IDirectDrawSurface4_Restore(proxy->real);
        if (record->aviFile) {
            // The next BeginScene finds no frame shown and writes the one due.
            record->currentFrame = -1;
            continue;
        }
        if (!record->texture)
            continue;
        IDirect3DTexture2* target = nullptr;
        if (FAILED(IDirectDrawSurface4_QueryInterface(proxy->real, IID_IDirect3DTexture2,
                                                      reinterpret_cast<void**>(&target))) ||
            !target)
            continue;
        IDirect3DTexture2_Load(target, record->texture);
        IDirect3DTexture2_Release(target);
    }
}
