/*
 * Gives C-style access to surfaces: a caller fills a DDSURFACEDESC2, hands it to
 * IDirectDraw4_CreateSurface and gets back the top level of a texture. Smaller levels are reached
 * one at a time through GetAttachedSurface, and pixels through Lock and Unlock. The call macros go
 * through the object's lpVtbl, so the code behind a call is whatever table the object was made
 * with. The dwSize of a description must be set before CreateSurface or Lock, since platform.cpp
 * refuses a different size.
 */
#pragma once
// The DirectDraw declarations the texture loaders use, natively: the platform's
// 32-bit structure layouts and flag values, and C-style interfaces whose
// tables hold just the methods the loaders call. The objects behind them are
// the stand-in's (fuzz/standin/platform.cpp).

#include "windows.h"

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    union {
        DWORD dwCaps4;
        DWORD dwVolumeDepth;
    };
};
typedef DDSCAPS2* LPDDSCAPS2;

// dwFlags decides which members count: with DDPF_FOURCC it is dwFourCC, with DDPF_RGB the bit
// count and masks. A 16-bit format with masks 0xF800, 0x07E0 and 0x001F has 5, 6 and 5 bits per
// colour.
struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    union {
        DWORD dwRGBBitCount;
        DWORD dwYUVBitCount;
        DWORD dwZBufferBitDepth;
        DWORD dwAlphaBitDepth;
        DWORD dwLuminanceBitCount;
    };
    union {
        DWORD dwRBitMask;
        DWORD dwYBitMask;
    };
    union {
        DWORD dwGBitMask;
        DWORD dwUBitMask;
    };
    union {
        DWORD dwBBitMask;
        DWORD dwVBitMask;
    };
    union {
        DWORD dwRGBAlphaBitMask;
        DWORD dwYUVAlphaBitMask;
    };
};

struct DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    // lPitch is signed because rows may run bottom-up: row y starts at lpSurface + y * lPitch,
    // with lpSurface at the top row. For a compressed surface the same four bytes hold the level's
    // whole size, marked by DDSD_LINEARSIZE.
    union {
        LONG lPitch;
        DWORD dwLinearSize;
    };
    union {
        DWORD dwBackBufferCount;
        DWORD dwDepth;
    };
    // On a mip chain each level reports the levels left from itself down: a full 8x8 chain gives
    // 4, 3, 2, 1.
    union {
        DWORD dwMipMapCount;
        DWORD dwRefreshRate;
        DWORD dwSrcVBHandle;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    union {
        DDCOLORKEY ddckCKDestOverlay;
        DWORD dwEmptyFaceColor;
    };
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    union {
        DDPIXELFORMAT ddpfPixelFormat;
        DWORD dwFVF;
    };
    DDSCAPS2 ddsCaps;
    DWORD dwTextureStage;
};
typedef DDSURFACEDESC2* LPDDSURFACEDESC2;
static_assert(sizeof(DDCOLORKEY) == 8 && sizeof(DDSCAPS2) == 16 && sizeof(DDPIXELFORMAT) == 32);
// Nine 4-byte members put lpSurface at 36, and the offsets after it hold only if a pointer takes 4
// bytes, so a 64-bit build stops here.
static_assert(sizeof(DDSURFACEDESC2) == 124 && offsetof(DDSURFACEDESC2, lpSurface) == 36 &&
              offsetof(DDSURFACEDESC2, ddpfPixelFormat) == 72 && offsetof(DDSURFACEDESC2, ddsCaps) == 104);

#define DDSD_CAPS 0x00000001
#define DDSD_HEIGHT 0x00000002
#define DDSD_WIDTH 0x00000004
#define DDSD_PITCH 0x00000008
#define DDSD_BACKBUFFERCOUNT 0x00000020
#define DDSD_LPSURFACE 0x00000800
#define DDSD_PIXELFORMAT 0x00001000
#define DDSD_MIPMAPCOUNT 0x00020000
#define DDSD_LINEARSIZE 0x00080000

#define DDSCAPS_ALPHA 0x00000002
#define DDSCAPS_COMPLEX 0x00000008
#define DDSCAPS_FLIP 0x00000010
#define DDSCAPS_OVERLAY 0x00000080
#define DDSCAPS_PRIMARYSURFACE 0x00000200
#define DDSCAPS_SYSTEMMEMORY 0x00000800
#define DDSCAPS_TEXTURE 0x00001000
#define DDSCAPS_VIDEOMEMORY 0x00004000
#define DDSCAPS_MIPMAP 0x00400000
#define DDSCAPS_ALLOCONLOAD 0x04000000
#define DDSCAPS2_TEXTUREMANAGE 0x00000010
#define DDSCAPS2_CUBEMAP 0x00000200
// createSurface sets this on each level below the top and clears it on the top one.
#define DDSCAPS2_MIPMAPSUBLEVEL 0x00010000
#define DDSCAPS2_D3DTEXTUREMANAGE 0x00020000

#define DDPF_ALPHAPIXELS 0x00000001
#define DDPF_FOURCC 0x00000004
#define DDPF_PALETTEINDEXED4 0x00000008
#define DDPF_PALETTEINDEXED8 0x00000020
#define DDPF_RGB 0x00000040
#define DDPF_PALETTEINDEXED1 0x00000800
#define DDPF_PALETTEINDEXED2 0x00001000

#define DDLOCK_WAIT 0x00000001L
#define DDLOCK_READONLY 0x00000010L
#define DDLOCK_WRITEONLY 0x00000020L
#define DDBLT_WAIT 0x01000000

// The code fills the low 16 bits under a fixed failure prefix: 430 is 0x1AE, giving 0x887601AE.
#define MAKE_DDHRESULT(code) ((HRESULT)(0x88760000u | (code)))
#define DD_OK S_OK
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_INVALIDCAPS MAKE_DDHRESULT(100)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(145)
#define DDERR_NOTFOUND MAKE_DDHRESULT(255)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(430)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(584)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define E_POINTER ((HRESULT)0x80004003L)

struct RECT;
typedef RECT* LPRECT;
struct DDBLTFX;
typedef DDBLTFX* LPDDBLTFX;
struct IUnknown;

struct IDirectDrawSurface4;
// platform.cpp fills this table by position, so a method added or moved here must change there
// too.
struct IDirectDrawSurface4Vtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IDirectDrawSurface4* self, REFIID riid, void** object);
    ULONG(STDMETHODCALLTYPE* AddRef)(IDirectDrawSurface4* self);
    ULONG(STDMETHODCALLTYPE* Release)(IDirectDrawSurface4* self);
    HRESULT(STDMETHODCALLTYPE* Blt)(IDirectDrawSurface4* self, LPRECT destination, IDirectDrawSurface4* source,
                                    LPRECT sourceRect, DWORD flags, LPDDBLTFX effects);
    // A level found this way gains a reference, which the caller must release before the top
    // level's last release frees the chain.
    HRESULT(STDMETHODCALLTYPE* GetAttachedSurface)(IDirectDrawSurface4* self, LPDDSCAPS2 caps,
                                                   IDirectDrawSurface4** attached);
    HRESULT(STDMETHODCALLTYPE* Lock)(IDirectDrawSurface4* self, LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags,
                                     HANDLE event);
    HRESULT(STDMETHODCALLTYPE* Unlock)(IDirectDrawSurface4* self, LPRECT rect);
};
struct IDirectDrawSurface4 {
    const IDirectDrawSurface4Vtbl* lpVtbl;
};
typedef IDirectDrawSurface4* LPDIRECTDRAWSURFACE4;

struct IDirectDraw4;
struct IDirectDraw4Vtbl {
    HRESULT(STDMETHODCALLTYPE* CreateSurface)(IDirectDraw4* self, LPDDSURFACEDESC2 desc,
                                              IDirectDrawSurface4** surface, IUnknown* outer);
};
struct IDirectDraw4 {
    const IDirectDraw4Vtbl* lpVtbl;
};

// These macros expand p twice, so pass a plain pointer, not an expression with side effects.
#define IDirectDraw4_CreateSurface(p, a, b, c) (p)->lpVtbl->CreateSurface(p, a, b, c)
#define IDirectDrawSurface4_QueryInterface(p, a, b) (p)->lpVtbl->QueryInterface(p, a, b)
#define IDirectDrawSurface4_AddRef(p) (p)->lpVtbl->AddRef(p)
#define IDirectDrawSurface4_Release(p) (p)->lpVtbl->Release(p)
#define IDirectDrawSurface4_Blt(p, a, b, c, d, e) (p)->lpVtbl->Blt(p, a, b, c, d, e)
#define IDirectDrawSurface4_GetAttachedSurface(p, a, b) (p)->lpVtbl->GetAttachedSurface(p, a, b)
#define IDirectDrawSurface4_Lock(p, a, b, c, d) (p)->lpVtbl->Lock(p, a, b, c, d)
#define IDirectDrawSurface4_Unlock(p, a) (p)->lpVtbl->Unlock(p, a)
