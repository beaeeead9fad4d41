#pragma once
// The texture surfaces the game creates in video memory while the texture
// extensions are installed, and their texture interfaces. A surface proxy
// stands for one replacement (or none) and is shared by every game texture
// naming it; the texture proxy's Load copies the replacement in where the game
// asked for its own image.
//
// Both keep the replacement's id beside the pointer: after a mission reset the
// record is freed and its address may be reused, and the id tells.

#include "proxies/proxy.h"

struct ReplacementTexture;

struct TextureSurfaceProxy {
    const IDirectDrawSurface4Vtbl* table;
    std::uint32_t refCount;
    IDirectDrawSurface4* real;        // the real video-memory texture; one reference owned
    ReplacementTexture* replacement;  // borrowed from the registry; null for an ordinary texture
    std::uint32_t replacementId;

    static const IDirectDrawSurface4Vtbl vtable;
    void teardown();
    // The replacement while it is still loaded, else null.
    ReplacementTexture* liveReplacement() const;
};
MORVA_CHECK_PROXY_LAYOUT(TextureSurfaceProxy, real);

struct Texture2Proxy {
    const IDirect3DTexture2Vtbl* table;
    std::uint32_t refCount;
    IDirect3DTexture2* real;          // the real surface's texture interface; one reference owned
    ReplacementTexture* replacement;  // copied from the surface proxy that made it
    std::uint32_t replacementId;

    static const IDirect3DTexture2Vtbl vtable;
    void teardown();
};
MORVA_CHECK_PROXY_LAYOUT(Texture2Proxy, real);

// Wraps a real texture surface (taking over its reference); with a replacement
// the proxy is registered for it. Null when no proxy can be allocated (the real
// surface is then released).
TextureSurfaceProxy* createTextureSurfaceProxy(IDirectDrawSurface4* real, ReplacementTexture* replacement);
