#pragma once
// The texture interface the game receives for its texture surfaces when the
// texture extensions are installed. The device hands the real texture behind
// it to the real SetTexture.

#include "proxies/proxy.h"

struct Texture2Proxy {
    const IDirect3DTexture2Vtbl* table;
    std::uint32_t refCount;
    IDirect3DTexture2* real;  // one reference owned

    static const IDirect3DTexture2Vtbl vtable;
    void teardown();
};
MORVA_CHECK_PROXY_LAYOUT(Texture2Proxy, real);
