#include "present/frame_log_format.h"

#include <cstdio>

std::size_t formatMilliseconds(char* out, std::size_t capacity, std::int64_t ticks, std::int64_t frequency)
{
    if (ticks < 0 || frequency <= 0)
        ticks = 0;
    if (frequency <= 0)
        frequency = 1;
    // Whole seconds and the rest apart, so a counter of days does not overflow.
    const std::int64_t seconds = ticks / frequency, rest = ticks % frequency;
    const std::int64_t micro = seconds * 1000000 + (rest * 1000000 + frequency / 2) / frequency;
    const int length = std::snprintf(out, capacity, "%lld.%03lld", static_cast<long long>(micro / 1000),
                                     static_cast<long long>(micro % 1000));
    return length < 0 ? 0 : std::size_t(length) < capacity ? std::size_t(length) : capacity - 1;
}

std::size_t formatFrameLine(char (&out)[frameLineCapacity], const FrameRecord& record, std::int64_t frequency)
{
    std::size_t length = 0;
    for (std::int64_t ticks : {record.end, record.frame, record.flip, record.composite, record.limiter}) {
        length += formatMilliseconds(out + length, sizeof out - length, ticks, frequency);
        out[length++] = ',';
    }
    out[length++] = record.screenshot ? '1' : '0';
    out[length++] = '\n';
    out[length] = 0;
    return length;
}

std::size_t formatDroppedLine(char (&out)[frameLineCapacity], std::uint32_t dropped)
{
    return std::size_t(std::snprintf(out, sizeof out, "# %lu frames without a line here: the disk did not keep up\n",
                                     static_cast<unsigned long>(dropped)));
}

std::size_t formatCapLine(char (&out)[frameLineCapacity], std::uint32_t lines)
{
    return std::size_t(std::snprintf(out, sizeof out, "# the frame log stops here: %lu frames, its limit\n",
                                     static_cast<unsigned long>(lines)));
}
