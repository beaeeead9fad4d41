#pragma once
// The one Direct3D interface the texture loaders ask a surface for.

#include "ddraw.h"

struct IDirect3DTexture2;
struct IDirect3DTexture2Vtbl {
    ULONG(STDMETHODCALLTYPE* AddRef)(IDirect3DTexture2* self);
    ULONG(STDMETHODCALLTYPE* Release)(IDirect3DTexture2* self);
};
struct IDirect3DTexture2 {
    const IDirect3DTexture2Vtbl* lpVtbl;
};

extern const GUID IID_IDirect3DTexture2;

#define IDirect3DTexture2_AddRef(p) (p)->lpVtbl->AddRef(p)
#define IDirect3DTexture2_Release(p) (p)->lpVtbl->Release(p)
