#include "proxies/directdraw4_proxy.h"
#include "startup/lifecycle.h"
#include "startup/system_ddraw.h"

// The game's one DirectDraw object: made once, then handed out again with one
// more reference while the game holds it. The library keeps a reference of its
// own; once the game has let go of the object, the next call makes a new one.
extern "C" HRESULT WINAPI DirectDrawCreate(GUID* guid, IDirectDraw** directDraw, IUnknown* outer)
{
    // Nowhere to put the object: nothing is made or handed out, and the count stays.
    if (!directDraw)
        return DDERR_INVALIDPARAMS;
    freeReleasedDirectDraw();
    if (directDrawSingleton) {
        // DirectDraw objects are never aggregated, as the system's DirectDrawCreate answers.
        if (outer) {
            *directDraw = nullptr;
            return CLASS_E_NOAGGREGATION;
        }
        *directDraw = reinterpret_cast<IDirectDraw*>(directDrawSingleton);
        ++directDrawSingleton->refCount;
        return DD_OK;
    }

    using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
    auto create = systemFunction<Create>(SystemEntry::DirectDrawCreate);
    if (!create) {
        *directDraw = nullptr;
        return DDERR_GENERIC;
    }
    HRESULT result;
    {
        PlatformThreadsFree unpinned;
        result = create(guid, directDraw, outer);
    }
    if (FAILED(result))
        return result;

    DirectDraw4Proxy* proxy = createDirectDraw4Proxy(*directDraw);
    if (!proxy) {
        *directDraw = nullptr;
        return DDERR_GENERIC;
    }
    *directDraw = reinterpret_cast<IDirectDraw*>(proxy);
    directDrawSingleton = proxy;
    ++proxy->refCount;
    return DD_OK;
}
