#pragma once
// Everything that touches the game's executable in memory: the compatibility
// test, the patch table and the hooks the patched places reach.
//
// The game's executable is always mapped at 0x400000, so its code and data lie
// at the same addresses in every run; they are constants here, not settings.

#include <windows.h>

#include <cstdint>

// What a row of the table does with its game bytes.
enum class HostWrite : std::uint8_t {
    Compare,      // read by the compatibility test, never written
    Value,        // `value` is stored as it is
    CallOperand,  // the rel32 operand of a call or jump: the hook minus the end of the operand
    HookAddress,  // a function pointer of the game: the hook's address
};

struct HostBytes {
    std::uint32_t address;
    std::uint8_t width;  // 2 or 4 bytes, little-endian
    HostWrite write;
    std::uint32_t value;  // compared or stored; unused for the hook rows
    const void* hook;     // the hook a CallOperand or HookAddress row routes to
};

// The rows of hostBytes, in table order: the compared bytes, then the patches,
// which are written in this order.
enum HostRow : unsigned {
    quickVersionTest,
    firstJumpTest,
    secondJumpTest,
    markerCallTest,
    firstJumpRemoved,   // written by the compatibility test itself
    secondJumpRemoved,  // written by the compatibility test itself
    markerCallPatch,    // from here on written by installHostPatches
    keyRegisterCallPatch,
    loadRoutineSlotPatch,
    releaseCallPatch,
    createFileImportPatch,
    engineValuePatch,
    hostRowCount
};

extern const HostBytes hostBytes[hostRowCount];

// Whether the game bytes of a row hold the row's value. A place that is not
// readable memory (a process that is not the game) counts as a different value.
bool hostBytesMatch(const HostBytes& row);

// The one way anything is written into the game: makes the bytes writable,
// stores the value (width 2 or 4), puts the previous protection back and
// flushes the instruction cache, since most of these bytes are code.
void writeHostMemory(std::uint32_t address, std::uint32_t value, unsigned width);

// Writes one row of the table, computing a hook row's value from the hook's
// run-time address.
void writeHostRow(const HostBytes& row);

// Routes the game's five places into this library (the rows after the two
// removed jumps, in table order).
void installHostPatches();

// The hooks, entered straight from the game's instructions.
//
// Plain calls from the game with two 32-bit stack arguments that the caller
// removes; each continues to the game routine the call used to reach and
// returns its result.
std::uint32_t __cdecl markerCheckHook(std::uint32_t key, std::uint32_t pixelsRef);
std::uint32_t __cdecl keyRegisterHook(std::uint32_t keyRef, std::uint32_t extra);
// Stands in for the game's CreateFileA import, with CreateFileA's own signature.
HANDLE WINAPI createFileHook(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE templateFile);
// Register-level stubs (see host_patches.cpp for their contracts): not callable from C++.
extern "C" void loadRoutineHook();
extern "C" void releaseHook();
