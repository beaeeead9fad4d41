// The scripted demo game: a stand-in for Thief 2 that meets ddraw.dll the way
// the game does (imported by name, found in the game's folder) and prints what
// happened. Run it through tools/run-demo.sh.
#include <windows.h>

#include <ddraw.h>

#include <cstdio>

namespace {

BOOL WINAPI printDevice(GUID* guid, LPSTR description, LPSTR name, LPVOID count)
{
    std::printf("  device: %s (%s)%s\n", description, name, guid ? "" : " [primary display]");
    ++*static_cast<int*>(count);
    return DDENUMRET_OK;
}

template <typename Function>
Function entryPoint(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    HMODULE library = GetModuleHandleA("ddraw.dll");
    char path[MAX_PATH] = "?";
    GetModuleFileNameA(library, path, MAX_PATH);
    std::printf("ddraw.dll loaded from %s\n", path);

    int devices = 0;
    HRESULT result = DirectDrawEnumerateA(printDevice, &devices);
    std::printf("DirectDrawEnumerateA: 0x%08lx, %d device(s)\n", result, devices);

    // Wine's own ddraw lacks these; the forwarders then fail without touching the stack.
    auto acquire = entryPoint<void(WINAPI*)()>(library, "AcquireDDThreadLock");
    auto release = entryPoint<void(WINAPI*)()>(library, "ReleaseDDThreadLock");
    auto parse = entryPoint<HRESULT(WINAPI*)(void*, void**)>(library, "D3DParseUnknownCommand");
    acquire();
    release();
    std::printf("AcquireDDThreadLock/ReleaseDDThreadLock: returned\n");
    std::printf("D3DParseUnknownCommand: 0x%08lx\n", parse(nullptr, nullptr));

    IDirectDraw* directDraw = nullptr;
    result = DirectDrawCreate(nullptr, &directDraw, nullptr);
    std::printf("DirectDrawCreate: 0x%08lx\n", result);
    if (FAILED(result))
        return 1;

    IDirectDraw4* directDraw4 = nullptr;
    result = directDraw->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&directDraw4));
    std::printf("QueryInterface(IDirectDraw4): 0x%08lx\n", result);
    if (SUCCEEDED(result)) {
        DDCAPS caps{};
        caps.dwSize = sizeof caps;
        result = directDraw4->GetCaps(&caps, nullptr);
        std::printf("GetCaps: 0x%08lx, video memory %lu KiB\n", result, caps.dwVidMemTotal / 1024);
        directDraw4->Release();
    }
    std::printf("Release: %lu references left\n", directDraw->Release());
    return 0;
}
