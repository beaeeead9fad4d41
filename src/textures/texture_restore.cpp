/*
 * Refills the game-side surfaces of loaded replacements by walking proxyMap: images are copied in
 * again at once, while videos only have their shown frame forgotten.
 */
#include "textures/texture_restore.h"

#include "textures/registry.h"
#include "textures/texture_proxies.h"

void restoreReplacementTextures()
{
    for (const auto& [record, proxy] : proxyMap) {
        if (!record || !proxy || !proxy->real)
            continue;
        // Comes before the copy because a lost surface cannot be written until it is restored, and
        // restoring brings back its memory but not its pixels.
        IDirectDrawSurface4_Restore(proxy->real);
        if (record->aviFile) {
            // The next BeginScene finds no frame shown and writes the one due.
            record->currentFrame = -1;
            continue;
        }
        if (record->texture)
            loadIntoGameSurface(proxy->real, record->texture);
    }
}

void loadIntoGameSurface(IDirectDrawSurface4* gameSurface, IDirect3DTexture2* source)
{
    IDirect3DTexture2* target = nullptr;
    if (FAILED(IDirectDrawSurface4_QueryInterface(gameSurface, IID_IDirect3DTexture2, reinterpret_cast<void**>(&target))) ||
        !target)
        return;
    IDirect3DTexture2_Load(target, source);
    IDirect3DTexture2_Release(target);
}
