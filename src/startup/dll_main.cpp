/*
 * Hands the loader's process and thread notices to the lifecycle functions and always returns
 * TRUE, refusing no load.
 */
#include "lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        attachLibrary();
    else if (reason == DLL_PROCESS_DETACH)
        detachLibrary(reserved != nullptr);
    else if (reason == DLL_THREAD_ATTACH)
        attachThread();
    else if (reason == DLL_THREAD_DETACH)
        detachThread();
    return TRUE;
}
