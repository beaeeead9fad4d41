#pragma once
// How MultiCoreFix keeps the game on one processor. No Windows headers: the
// choice is pure, so it can be pinned for Windows while the tests run on Wine.

#include <cstdint>

enum class Confinement : std::uint8_t {
    none,         // 0: every thread runs where the system puts it
    mainThread,   // 2: only the game's main thread, freed around the platform's calls
    process,      // 1 on Windows: the process mask, which every thread takes
    gameThreads,  // 1 under Wine: each of the game's threads, the process mask left wide
};

// Under Wine the process mask also holds the platform's renderer thread (a new
// Win32 thread takes the process's mask there, not its creator's), and every
// frame waits for it. So there each of the game's threads gets the mask
// itself instead: those running when the library loads, and each one started
// afterwards as it starts, but not those the platform starts inside its own
// calls. Windows keeps the process mask.
constexpr Confinement confinementFor(std::int32_t multiCoreFix, bool underWine)
{
    if (multiCoreFix == 0)
        return Confinement::none;
    if (multiCoreFix == 2)
        return Confinement::mainThread;
    return underWine ? Confinement::gameThreads : Confinement::process;
}
