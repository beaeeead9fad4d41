#include "textures/host_patches.h"

#include "proxies/com.h"
#include "startup/log.h"
#include "textures/registry.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

static_assert(std::is_same_v<decltype(&createFileHook), decltype(&CreateFileA)>,
              "the hook stands in the game's import slot of CreateFileA");

// The game's addresses. First the routines that the hooks continue to (C
// linkage: the register-level stubs below load them by name), then the table of
// every place of the executable that the library reads or writes.
extern "C" {
// Reached by the call at 0x41d947 (a texture and the address of its pixel pointer).
extern const std::uint32_t textureRoutineAddress = 0x41d4f0;
// Reached by the call at 0x41d96a (the address of a texture key and one more value).
extern const std::uint32_t keyRoutineAddress = 0x41d680;
// The Direct3D layer's texture load routine that the slot at 0x62a67c names.
extern const std::uint32_t loadRoutineAddress = 0x5bd320;
// The instruction after the five-byte one at 0x5bd426.
extern const std::uint32_t releaseContinuationAddress = 0x5bd42b;
}

const HostBytes hostBytes[hostRowCount] = {
    // 75 18 39 47: "jnz 0x5baa53" and the first two bytes of the "cmp [edi+disp8], eax"
    // after it; the quick test of mode 1 that this is the executable we know.
    {0x5baa39, 4, HostWrite::Compare, 0x47391875, nullptr},
    // 75 18: "jnz 0x5baa53", the first jump that skips the game's code at 0x5baa40.
    {0x5baa39, 2, HostWrite::Compare, 0x1875, nullptr},
    // 75 13: "jnz 0x5baa53", the second jump over the same code.
    {0x5baa3e, 2, HostWrite::Compare, 0x1375, nullptr},
    // The rel32 of "call 0x41d4f0" at 0x41d947 (0x41d94c - 1116).
    {0x41d948, 4, HostWrite::Compare, 0xFFFFFBA4, nullptr},

    // 90 90 over the first jump: two NOPs.
    {0x5baa39, 2, HostWrite::Value, 0x9090, nullptr},
    // 90 90 over the second: the game now always runs its code at 0x5baa40.
    {0x5baa3e, 2, HostWrite::Value, 0x9090, nullptr},

    // The rel32 of the call at 0x41d947: it reaches the marker check instead of 0x41d4f0.
    {0x41d948, 4, HostWrite::CallOperand, 0, reinterpret_cast<const void*>(&markerCheckHook)},
    // The rel32 of the call at 0x41d96a: it reaches the key registration instead of 0x41d680.
    {0x41d96b, 4, HostWrite::CallOperand, 0, reinterpret_cast<const void*>(&keyRegisterHook)},
    // The game's function-pointer slot holding its texture load routine 0x5bd320.
    {0x62a67c, 4, HostWrite::HookAddress, 0, reinterpret_cast<const void*>(&loadRoutineHook)},
    // The rel32 of the five-byte instruction at 0x5bd426, after which the game goes
    // on at 0x5bd42b: it reaches the release hook, which continues there.
    {0x5bd427, 4, HostWrite::CallOperand, 0, reinterpret_cast<const void*>(&releaseHook)},
    // The executable's import slot of kernel32's CreateFileA.
    {0x60015c, 4, HostWrite::HookAddress, 0, reinterpret_cast<const void*>(&createFileHook)},
    // A 32-bit constant inside the game's code, which the texture replacement needs at 2242.
    {0x591440, 4, HostWrite::Value, 2242, nullptr},
};

namespace {

// How the game's bytes are stored: little-endian, at any alignment.
struct [[gnu::packed]] GameWord16 {
    std::uint16_t value;
};
struct [[gnu::packed]] GameWord32 {
    std::uint32_t value;
};

constexpr DWORD readableProtection =
    PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

bool readableByte(std::uint32_t address)
{
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(std::uintptr_t(address)), &region, sizeof region) != sizeof region)
        return false;
    return region.State == MEM_COMMIT && (region.Protect & readableProtection) &&
           !(region.Protect & (PAGE_GUARD | PAGE_NOACCESS));
}

std::uint32_t readGameWord(std::uint32_t address)
{
    return reinterpret_cast<const GameWord32*>(std::uintptr_t(address))->value;
}

using GameRoutine = std::uint32_t(__cdecl*)(std::uint32_t, std::uint32_t);

GameRoutine gameRoutine(std::uint32_t address) { return reinterpret_cast<GameRoutine>(std::uintptr_t(address)); }

// Image names whose ".override" twin, when present, is opened instead.
bool hasEnding(const char* name, std::size_t length, const char (&ending)[5])
{
    if (length < 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i) {
        char c = name[length - 4 + i];
        // ASCII folding: a locale-aware comparison could fold "I" otherwise.
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != ending[i])
            return false;
    }
    return true;
}

constexpr char overrideSuffix[] = ".override";
constexpr std::size_t overrideNameCapacity = 1024;

}  // namespace

bool hostBytesMatch(const HostBytes& row)
{
    // Both ends: the bytes may straddle a page boundary.
    if (!readableByte(row.address) || !readableByte(row.address + row.width - 1))
        return false;
    auto* at = reinterpret_cast<const void*>(std::uintptr_t(row.address));
    if (row.width == 2)
        return static_cast<const GameWord16*>(at)->value == row.value;
    return static_cast<const GameWord32*>(at)->value == row.value;
}

void writeHostMemory(std::uint32_t address, std::uint32_t value, unsigned width)
{
    if (width != 2 && width != 4)
        return;
    void* at = reinterpret_cast<void*>(std::uintptr_t(address));
    DWORD previous = 0;
    bool opened = VirtualProtect(at, width, PAGE_EXECUTE_READWRITE, &previous);
    if (width == 2)
        static_cast<GameWord16*>(at)->value = std::uint16_t(value);
    else
        static_cast<GameWord32*>(at)->value = value;
    // Only a protection that was changed has anything to put back.
    if (opened) {
        DWORD scratch;
        VirtualProtect(at, width, previous, &scratch);
    }
    FlushInstructionCache(GetCurrentProcess(), at, width);
}

void writeHostRow(const HostBytes& row)
{
    auto hook = std::uint32_t(reinterpret_cast<std::uintptr_t>(row.hook));
    switch (row.write) {
    case HostWrite::Compare:
        return;
    case HostWrite::Value:
        writeHostMemory(row.address, row.value, row.width);
        return;
    case HostWrite::CallOperand:
        // Relative to the end of the operand, where the call instruction ends.
        writeHostMemory(row.address, hook - (row.address + 4), row.width);
        return;
    case HostWrite::HookAddress:
        writeHostMemory(row.address, hook, row.width);
        return;
    }
}

void installHostPatches()
{
    for (unsigned row = markerCallPatch; row < hostRowCount; ++row)
        writeHostRow(hostBytes[row]);
}

std::uint32_t __cdecl markerCheckHook(std::uint32_t key, std::uint32_t pixelsRef)
{
    lastCheckLoaded = false;
    std::uint32_t pixels = readGameWord(pixelsRef);
    ReplacementTexture* record =
        pixels ? checkMarker(reinterpret_cast<const void*>(std::uintptr_t(pixels)), key) : nullptr;
    if (record)
        lastCheckLoaded = true;
    registerKey(key, record);
    return gameRoutine(textureRoutineAddress)(key, pixelsRef);
}

std::uint32_t __cdecl keyRegisterHook(std::uint32_t keyRef, std::uint32_t extra)
{
    registerKey(readGameWord(keyRef), lastCheckLoaded ? lastLoaded : nullptr);
    return gameRoutine(keyRoutineAddress)(keyRef, extra);
}

// The work of the two register-level stubs, as ordinary cdecl functions.
extern "C" {

// The load routine's first argument points at the texture's key field.
void lookupLoadedTexture(std::uint32_t argument)
{
    lookupReplacement(reinterpret_cast<const void*>(std::uintptr_t(readGameWord(argument))));
}

// The game lets go of two interfaces here: one in EAX, one in its frame at EBP+4.
void releaseGameInterfaces(IUnknown* first, std::uint32_t frame)
{
    if (first)
        IUnknown_Release(first);
    if (auto* second = reinterpret_cast<IUnknown*>(std::uintptr_t(readGameWord(frame + 4))))
        IUnknown_Release(second);
}

}  // extern "C"

// Entered instead of the game routine at 0x5bd320, through the slot at 0x62a67c:
// the return address at (%esp), the routine's first argument at 4(%esp).
// Leaves by a jump to 0x5bd320 with ESP, the flags and every register as found,
// except EAX, which holds 0x5bd320; the routine then returns straight to its caller.
// The C++ part runs on a 16-byte aligned stack; EBX keeps the stack pointer
// across it (callee-saved there, and restored by popal anyway).
asm(".text\n"
    ".globl _loadRoutineHook\n"
    ".def _loadRoutineHook; .scl 2; .type 32; .endef\n"
    "_loadRoutineHook:\n"
    "    pushfl\n"
    "    pushal\n"
    "    cld\n"
    "    movl 40(%esp), %eax\n"  // the argument, above the 36 bytes saved and the return address
    "    movl %esp, %ebx\n"
    "    andl $-16, %esp\n"
    "    subl $12, %esp\n"
    "    pushl %eax\n"
    "    call _lookupLoadedTexture\n"
    "    movl %ebx, %esp\n"
    "    popal\n"
    "    popfl\n"
    "    movl _loadRoutineAddress, %eax\n"
    "    jmp *%eax\n");

// Entered at an instruction boundary of the game, by the jump at 0x5bd426: no
// return address, one interface pointer in EAX and one at 4(%ebp).
// Leaves by a jump to 0x5bd42b with ESP, the flags and every register as found,
// except EAX, which holds 0x5bd42b.
asm(".text\n"
    ".globl _releaseHook\n"
    ".def _releaseHook; .scl 2; .type 32; .endef\n"
    "_releaseHook:\n"
    "    pushfl\n"
    "    pushal\n"
    "    cld\n"
    "    movl %esp, %ebx\n"
    "    andl $-16, %esp\n"
    "    subl $8, %esp\n"
    "    pushl %ebp\n"
    "    pushl %eax\n"
    "    call _releaseGameInterfaces\n"
    "    movl %ebx, %esp\n"
    "    popal\n"
    "    popfl\n"
    "    movl _releaseContinuationAddress, %eax\n"
    "    jmp *%eax\n");

// CreateFileA here is the system's, through this library's own import: the
// game's import slot now leads back into this hook.
HANDLE WINAPI createFileHook(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE templateFile)
{
    // The caller sees the system's result and last error, as if there were no
    // hook: what the hook's own work leaves in the last error is put back.
    if (name) {
        std::size_t length = std::strlen(name);
        if (hasEnding(name, length, ".mis")) {
            DWORD error = GetLastError();
            logLine("mission %s opened: every replacement dropped", name);
            missionReset(name);
            SetLastError(error);
        } else if ((hasEnding(name, length, ".pcx") || hasEnding(name, length, ".gif") ||
                    hasEnding(name, length, ".bmp")) &&
                   length + sizeof overrideSuffix <= overrideNameCapacity) {
            char overrideName[overrideNameCapacity];
            std::memcpy(overrideName, name, length);
            std::memcpy(overrideName + length, overrideSuffix, sizeof overrideSuffix);
            DWORD error = GetLastError();
            HANDLE file = CreateFileA(overrideName, access, share, security, OPEN_EXISTING, flags, templateFile);
            if (file != INVALID_HANDLE_VALUE)
                return file;
            SetLastError(error);
        }
    }
    return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}
