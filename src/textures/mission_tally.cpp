#include "textures/mission_tally.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Appends to a line that is cut, never overrun, at its capacity.
struct Line {
    char* out;
    std::size_t capacity;
    std::size_t length = 0;

    void add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (length + 1 >= capacity)
            return;
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vsnprintf(out + length, capacity - length, format, arguments);
        va_end(arguments);
        if (written > 0)
            length += std::size_t(written) < capacity - length ? std::size_t(written) : capacity - length - 1;
    }
};

// Tenths without floating point ("12.3"): the C runtime may allocate while it
// formats a floating-point value, and this line is also written at the end
// of the process, where nothing may touch the heap.
struct Tenths {
    unsigned long whole, tenth;
};
Tenths tenthsOf(std::uint64_t value, std::uint64_t unit)
{
    const std::uint64_t tenths = (value * 10 + unit / 2) / unit;
    return {static_cast<unsigned long>(tenths / 10), static_cast<unsigned long>(tenths % 10)};
}

}  // namespace

void tallyLoadTime(MissionTally& tally, std::uint64_t microseconds, const char* path, const char* extension)
{
    tally.loadMicroseconds += microseconds;
    if (microseconds < tally.slowestMicroseconds && tally.slowestFile[0])
        return;
    tally.slowestMicroseconds = microseconds;
    std::snprintf(tally.slowestFile, sizeof tally.slowestFile, "%s%s", path, extension);
}

std::size_t formatMissionSummary(char* out, std::size_t capacity, const char* mission, const char* when,
                                 const MissionTally& tally, const char* const* extensions, std::size_t formatCount,
                                 std::uint64_t budgetBytes)
{
    if (!capacity)
        return 0;
    out[0] = '\0';
    Line line{out, capacity};
    std::uint32_t used = 0;
    for (std::size_t i = 0; i < formatCount && i < maxTallyFormats; ++i)
        used += tally.loaded[i];
    line.add("summary of %s, %s: %lu markers, %lu loaded", mission, when, static_cast<unsigned long>(tally.markers),
             static_cast<unsigned long>(used));
    const char* separator = " (";
    for (std::size_t i = 0; i < formatCount && i < maxTallyFormats; ++i) {
        if (!tally.loaded[i])
            continue;
        const char* name = extensions[i][0] == '.' ? extensions[i] + 1 : extensions[i];
        char upper[8] = "";
        std::size_t n = 0;
        for (; name[n] && n + 1 < sizeof upper; ++n)
            upper[n] = name[n] >= 'a' && name[n] <= 'z' ? char(name[n] - 'a' + 'A') : name[n];
        upper[n] = '\0';
        line.add("%s%s %lu", separator, upper, static_cast<unsigned long>(tally.loaded[i]));
        separator = ", ";
    }
    if (used)
        line.add(")");
    const Tenths held = tenthsOf(tally.bytesHeld, std::uint64_t(1) << 20);
    const Tenths total = tenthsOf(tally.loadMicroseconds, 1000);
    line.add(", %lu refused, %lu missing, %lu.%lu of %lu MB, loading %lu.%lu ms",
             static_cast<unsigned long>(tally.refused), static_cast<unsigned long>(tally.missing), held.whole,
             held.tenth, static_cast<unsigned long>(budgetBytes >> 20), total.whole, total.tenth);
    if (tally.slowestFile[0]) {
        const Tenths slowest = tenthsOf(tally.slowestMicroseconds, 1000);
        // Bounded by its buffer: at the end of the process a thread the system
        // stopped may have been writing it.
        line.add(", slowest %lu.%lu ms %.*s", slowest.whole, slowest.tenth, int(sizeof tally.slowestFile - 1),
                 tally.slowestFile);
    }
    return line.length;
}
