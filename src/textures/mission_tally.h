#pragma once
// What one mission's replacements came to, for the summary line morva.log
// gives at each mission reset and at exit: plain counters, so the line can be
// written at the end of the process too (formatted on the stack, nothing
// allocated). Pure: no Windows header.

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t maxTallyFormats = 8;
inline constexpr std::size_t tallyPathCapacity = 260;

struct MissionTally {
    std::uint32_t markers = 0;                    // marked textures seen
    std::uint32_t loaded[maxTallyFormats] = {};   // replacements used, by the format's place in the order
    std::uint32_t refused = 0;                    // a file there, but none of it used (refused, or past the budget)
    std::uint32_t missing = 0;                    // no file of any ending
    std::uint64_t bytesHeld = 0;                  // of the budget, by the replacements used
    std::uint64_t loadMicroseconds = 0;           // all the loading, used or not
    std::uint64_t slowestMicroseconds = 0;
    char slowestFile[tallyPathCapacity] = "";     // the file of the slowest load (its path and ending)
};

// Counts one load's time, keeping the slowest with its file.
void tallyLoadTime(MissionTally& tally, std::uint64_t microseconds, const char* path, const char* extension);

// The summary line, without its line end: which mission, then markers,
// replacements per format (named by their endings: ".tga" counts as TGA),
// refused, missing, megabytes of the budget and the loading time. Cut to
// fit `capacity`; returns the length written.
std::size_t formatMissionSummary(char* out, std::size_t capacity, const char* mission, const char* when,
                                 const MissionTally& tally, const char* const* extensions, std::size_t formatCount,
                                 std::uint64_t budgetBytes);
