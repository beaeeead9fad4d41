#pragma once
// Wine's own DirectDraw object for tests that need real surfaces without our
// proxies in front (the loaders create theirs on the real object). Uses the C
// form of the interfaces, as the library's code does.

#include "proxies/com.h"

#include <cstring>

inline IDirectDraw4* systemDirectDraw4()
{
    // Loaded by full path: the build folder's ddraw.dll is ours. Never
    // released: DirectDraw's teardown at process exit is left to the system.
    static IDirectDraw4* object = [] {
        char path[MAX_PATH];
        GetSystemDirectoryA(path, MAX_PATH);
        std::strcat(path, "\\ddraw.dll");
        HMODULE system = LoadLibraryA(path);
        using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
        FARPROC entry = system ? GetProcAddress(system, "DirectDrawCreate") : nullptr;
        auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(entry));
        IDirectDraw* first = nullptr;
        IDirectDraw4* dd4 = nullptr;
        if (!create || FAILED(create(nullptr, &first, nullptr)))
            return dd4;
        IDirectDraw_QueryInterface(first, IID_IDirectDraw4, reinterpret_cast<void**>(&dd4));
        IDirectDraw_Release(first);
        // System-memory textures need no more than the normal level.
        if (dd4 && FAILED(IDirectDraw4_SetCooperativeLevel(dd4, nullptr, DDSCL_NORMAL))) {
            IDirectDraw4_Release(dd4);
            dd4 = nullptr;
        }
        return dd4;
    }();
    return object;
}
