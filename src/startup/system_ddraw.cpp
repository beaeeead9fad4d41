#include "system_ddraw.h"

#include <windows.h>

#include <cstring>
#include <iterator>

void* systemEntryPoints[int(SystemEntry::Count)] = {};  // C linkage from the header

namespace {

constexpr const char* entryNames[] = {
#define MORVA_ENTRY_NAME(name, index, argBytes) #name,
    MORVA_SYSTEM_ENTRY_POINTS(MORVA_ENTRY_NAME)
#undef MORVA_ENTRY_NAME
};
static_assert(std::size(entryNames) == std::size_t(SystemEntry::Count));

}  // namespace

extern "C" void bindSystemDirectDraw()
{
    static constexpr char fileName[] = "\\ddraw.dll";
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    // A path that does not fit is not cut short: a shortened name could load something else.
    if (length == 0 || length + sizeof fileName > sizeof path)
        return;
    std::memcpy(path + length, fileName, sizeof fileName);

    HMODULE system = LoadLibraryA(path);
    if (!system)
        return;
    for (int i = 0; i < int(SystemEntry::Count); ++i)
        systemEntryPoints[i] = reinterpret_cast<void*>(GetProcAddress(system, entryNames[i]));
}

// The six forwarded entry points. The game may call them with any argument list
// and convention, so each is a stub that binds when its pointer is still null and
// then jumps to the system function: arguments on the stack and in ECX/EDX reach
// it untouched, and the system function returns straight to the caller. When the
// system has no such function the stub returns DDERR_GENERIC and removes the
// arguments that the system function's own signature takes.
#define MORVA_FORWARDER(name, index, argBytes)                             \
    asm(".text\n"                                                          \
        ".globl _" #name "\n"                                              \
        ".def _" #name "; .scl 2; .type 32; .endef\n"                      \
        "_" #name ":\n"                                                    \
        "    movl _systemEntryPoints + 4 * " #index ", %eax\n"             \
        "    testl %eax, %eax\n"                                           \
        "    jz 1f\n"                                                      \
        "    jmp *%eax\n"                                                  \
        "1:  pushl %ecx\n"                                                 \
        "    pushl %edx\n"                                                 \
        "    call _bindSystemDirectDraw\n"                                 \
        "    popl %edx\n"                                                  \
        "    popl %ecx\n"                                                  \
        "    movl _systemEntryPoints + 4 * " #index ", %eax\n"             \
        "    testl %eax, %eax\n"                                           \
        "    jz 2f\n"                                                      \
        "    jmp *%eax\n"                                                  \
        "2:  movl $0x80004005, %eax\n"                                     \
        "    ret $" #argBytes "\n");

MORVA_FORWARDED_ENTRY_POINTS(MORVA_FORWARDER)
