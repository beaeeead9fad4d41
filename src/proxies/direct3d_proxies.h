#pragma once
// The Direct3D objects the game receives: Direct3D itself (from the DirectDraw
// object's QueryInterface), its device and its materials. Each wraps one real
// object and keeps no link to the object that made it.

#include "proxies/proxy.h"

struct Direct3D3Proxy {
    const IDirect3D3Vtbl* table;
    std::uint32_t refCount;
    IDirect3D3* real;

    static const IDirect3D3Vtbl vtable;
    void teardown() { IDirect3D3_Release(real); }
};
MORVA_CHECK_PROXY_LAYOUT(Direct3D3Proxy, real);

struct Device3Proxy {
    const IDirect3DDevice3Vtbl* table;
    std::uint32_t refCount;
    IDirect3DDevice3* real;
    // RenderScale: the scale of the surface it draws into (0 or 1: the screen's
    // size), and the copy its pre-transformed vertices are scaled in; owned.
    std::int32_t renderScale;
    std::uint8_t* scaledVertices;
    std::uint32_t scaledCapacity;

    static const IDirect3DDevice3Vtbl vtable;
    void teardown();
};
MORVA_CHECK_PROXY_LAYOUT(Device3Proxy, real);

// The real device last made on the composite primary's back buffer, without a
// reference of its own; null once its proxy is released. A window whose back
// buffer had to be made again points this device at the new one (or, with
// RenderScale, a big surface made again).
extern IDirect3DDevice3* backBufferDevice;

// With RenderScale only: a viewport whose pixel rectangles (its own and its
// clears') are scaled on their way to the platform, and scaled back in what
// the game reads back. At a scale of 1 the game gets the real viewport.
struct Viewport3Proxy {
    const IDirect3DViewport3Vtbl* table;
    std::uint32_t refCount;
    IDirect3DViewport3* real;
    std::int32_t renderScale;
    // The last D3DVIEWPORT the game set, and the scales it became, so that
    // reading it back gives the game's own floats (a third of three times a
    // float is not always that float).
    bool setByVersion1;
    float gameScale[2];
    float sentScale[2];

    static const IDirect3DViewport3Vtbl vtable;
    void teardown() { IDirect3DViewport3_Release(real); }
};
MORVA_CHECK_PROXY_LAYOUT(Viewport3Proxy, real);

struct Material3Proxy {
    const IDirect3DMaterial3Vtbl* table;
    std::uint32_t refCount;
    IDirect3DMaterial3* real;

    static const IDirect3DMaterial3Vtbl vtable;
    void teardown() { IDirect3DMaterial3_Release(real); }
};
MORVA_CHECK_PROXY_LAYOUT(Material3Proxy, real);
