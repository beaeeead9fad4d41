#include "lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        attachLibrary();
    else if (reason == DLL_PROCESS_DETACH)
        detachLibrary();
    return TRUE;
}
