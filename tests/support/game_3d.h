#pragma once
// The game's 3D objects on its primary, made as the game makes them: Direct3D,
// a Z-buffer of the first format the platform reports attached to the back
// buffer, the HAL device, and a viewport over the whole picture. For callers
// of the platform's interfaces in C style and in C++ style alike.

#include <ddraw.h>
#include <d3d.h>

struct Game3D {
    IDirect3D3* d3d = nullptr;
    IDirectDrawSurface4* zbuffer = nullptr;
    IDirect3DDevice3* device = nullptr;
    IDirect3DViewport3* viewport = nullptr;
    const char* failedStep = "";  // the call that failed, or else the first not to answer DD_OK

    // Each call in turn, up to one that fails: that failure; otherwise DD_OK
    // when every call answered DD_OK, or the first other answer.
    HRESULT start(IDirectDraw4* directDraw, IDirectDrawSurface4* primary, DWORD width, DWORD height);
    // Every object made, the viewport first.
    void release();
};
