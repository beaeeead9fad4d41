#include "startup/system_ddraw.h"

#include <ddraw.h>

// For now the game gets the system's own DirectDraw object.
extern "C" HRESULT WINAPI DirectDrawCreate(GUID* guid, IDirectDraw** directDraw, IUnknown* outer)
{
    using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
    auto create = systemFunction<Create>(SystemEntry::DirectDrawCreate);
    if (!create) {
        if (directDraw)
            *directDraw = nullptr;
        return DDERR_GENERIC;
    }
    return create(guid, directDraw, outer);
}
