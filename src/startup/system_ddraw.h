#pragma once
// The system's own DirectDraw library, bound by its full path on first need.

// Entry points in binding order: name, index into systemEntryPoints, and the
// bytes of arguments the system function removes from the stack (what a
// forwarder removes itself when the system lacks the function).
#define MORVA_SYSTEM_ENTRY_POINTS(X) \
    X(DirectDrawCreate, 0, 12)       \
    MORVA_FORWARDED_ENTRY_POINTS(X)

// The six that the library passes straight through.
#define MORVA_FORWARDED_ENTRY_POINTS(X) \
    X(DirectDrawEnumerateA, 1, 8)      \
    X(AcquireDDThreadLock, 2, 0)       \
    X(D3DParseUnknownCommand, 3, 8)    \
    X(DDInternalLock, 4, 8)            \
    X(DDInternalUnlock, 5, 4)          \
    X(ReleaseDDThreadLock, 6, 0)

enum class SystemEntry {
#define MORVA_ENTRY_ENUM(name, index, argBytes) name = index,
    MORVA_SYSTEM_ENTRY_POINTS(MORVA_ENTRY_ENUM)
#undef MORVA_ENTRY_ENUM
    Count
};

// Null until bound; a name the system library lacks stays null. The forwarder
// stubs read this array directly, so it keeps C linkage.
extern "C" void* systemEntryPoints[int(SystemEntry::Count)];

// Loads <system directory>\ddraw.dll (never by bare name, which would find this
// library again) and fills systemEntryPoints. The library is never freed.
extern "C" void bindSystemDirectDraw();

// The bound function, binding first when it is still null.
template <typename Function>
Function systemFunction(SystemEntry entry)
{
    if (!systemEntryPoints[int(entry)])
        bindSystemDirectDraw();
    return reinterpret_cast<Function>(systemEntryPoints[int(entry)]);
}
