#pragma once
// A stand-in for the game's executable in memory, for programs linked with
//   -Wl,--section-start=.game=0x401000 -Wl,-Ttext=0x640000
// so that 0x401000-0x631000 is this program's own ".game" array. Laid out
// before ddraw.dll is loaded (the library patches the game while it attaches),
// it holds the bytes the library compares and patches, and small routines of
// "game code" around the patched places, so that real x86 code runs through
// whatever the library wrote there. The game routines that the patched places
// used to reach record what they were given and return known values.

#include <cstdint>

inline constexpr std::uint32_t gameImageStart = 0x401000;
inline constexpr std::uint32_t gameImageEnd = 0x631000;

// The general registers in the order pushal stores them, lowest address first.
struct GameRegisters {
    std::uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
};

// Entry points of the game code laid out around the patched places.
// cdecl (key, pixelsRef): passes both on through the call at 0x41d947 (to 0x41d4f0).
inline constexpr std::uint32_t gameCheckTexture = 0x41d93f;
// cdecl (keyRef, extra): passes both on through the call at 0x41d96a (to 0x41d680).
inline constexpr std::uint32_t gameRegisterKey = 0x41d962;
// cdecl (argument): calls the routine in the function-pointer slot at 0x62a67c with it.
inline constexpr std::uint32_t gameLoadTexture = 0x5bd300;
// Register interface: the five-byte jump at 0x5bd426 to 0x5bd42b, where the
// game code records the registers and returns to whoever called 0x5bd426.
inline constexpr std::uint32_t gameReleasePair = 0x5bd426;
// stdcall with CreateFileA's seven arguments: calls through the import slot at 0x60015c.
inline constexpr std::uint32_t gameOpenFile = 0x402000;

// The game routines the patched places used to reach, and what they return.
inline constexpr std::uint32_t gameTextureRoutine = 0x41d4f0;
inline constexpr std::uint32_t gameKeyRoutine = 0x41d680;
inline constexpr std::uint32_t gameLoadRoutine = 0x5bd320;
inline constexpr std::uint32_t gameReleaseContinuation = 0x5bd42b;
inline constexpr std::uint32_t textureRoutineResult = 0x7E470001;
inline constexpr std::uint32_t keyRoutineResult = 0x7E470002;
inline constexpr std::uint32_t loadRoutineResult = 0x7E470003;

// What the game routines were given since the last layout.
struct GameRecord {
    int textureRoutineCalls;
    std::uint32_t textureRoutineArguments[2];
    int keyRoutineCalls;
    std::uint32_t keyRoutineArguments[2];
    int loadRoutineCalls;
    std::uint32_t loadRoutineArgument;
    GameRegisters atLoadRoutine;  // on entry to 0x5bd320
    int releaseContinuations;
    GameRegisters atReleaseContinuation;  // on arrival at 0x5bd42b
};
extern "C" GameRecord gameRecord;

// False when the program was not linked to put the image at 0x401000.
bool gameImageInPlace();

// Writes the game's bytes and routines, clears gameRecord and makes the whole
// image readable, writable and executable. Call before loading the library.
void layOutGameImage();

// The image's bytes, for tests that change compared bytes before the library
// loads or look at what it wrote. The address must lie inside the image.
std::uint8_t* gameBytes(std::uint32_t address);
std::uint32_t gameWord(std::uint32_t address);

// Calls game code at `address` the way a routine of the game would: every
// register but ESP loaded from `registers`, two 32-bit stack arguments pushed
// (the first on top) and removed again after the return. Gives the registers
// found after the return; stackAtCall receives ESP just before the call.
GameRegisters runGameCode(std::uint32_t address, const GameRegisters& registers, std::uint32_t first,
                          std::uint32_t second, std::uint32_t* stackAtCall = nullptr);
