#include "present/frame_log_format.h"

#include <cstdint>
#include <cstdio>

std::size_t formatMilliseconds(char* out, std::size_t capacity, std::int64_t ticks, std::int64_t frequency)
{
    if (ticks < 0 || frequency <= 0)
        ticks = 0;
    if (frequency <= 0)
        frequency = 1;
    // Whole seconds and the rest apart, so a counter of days does not overflow;
    // beyond what microseconds in 64 bits hold (290,000 years) the figure stays there.
    constexpr std::int64_t perSecond = 1000000, mostSeconds = INT64_MAX / perSecond - 1;
    std::int64_t seconds = ticks / frequency, rest = ticks % frequency;
    if (seconds > mostSeconds)
        seconds = mostSeconds, rest = 0;
    // A frequency no counter has (above 9 THz) would overflow the product: its
    // rest is divided down instead, as precise as the figure shows anyway.
    const std::int64_t fraction = frequency <= INT64_MAX / perSecond
                                      ? (rest * perSecond + frequency / 2) / frequency
                                      : rest / (frequency / perSecond);
    const std::int64_t micro = seconds * perSecond + fraction;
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
