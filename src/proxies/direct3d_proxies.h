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

    static const IDirect3DDevice3Vtbl vtable;
    void teardown();
};
MORVA_CHECK_PROXY_LAYOUT(Device3Proxy, real);

// The real device last made on the composite primary's back buffer, without a
// reference of its own; null once its proxy is released. A window whose back
// buffer had to be made again points this device at the new one.
extern IDirect3DDevice3* backBufferDevice;

struct Material3Proxy {
    const IDirect3DMaterial3Vtbl* table;
    std::uint32_t refCount;
    IDirect3DMaterial3* real;

    static const IDirect3DMaterial3Vtbl vtable;
    void teardown() { IDirect3DMaterial3_Release(real); }
};
MORVA_CHECK_PROXY_LAYOUT(Material3Proxy, real);
