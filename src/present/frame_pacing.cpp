#include "present/frame_pacing.h"

std::int32_t frameRateLimit(std::int32_t setting)
{
    if (setting <= 0)
        return 0;
    return setting > maxFrameRateLimit ? maxFrameRateLimit : setting;
}

// Above this a slot's product (frame number times frequency) could overflow;
// real counters run at up to a few GHz.
constexpr std::int64_t maxFrequency = INT64_MAX / (maxFrameRateLimit + 1);

FramePacing startFramePacing(std::int64_t frequency, std::int32_t limitSetting)
{
    FramePacing pacing;
    pacing.frequency = frequency > 0 && frequency <= maxFrequency ? frequency : 0;
    pacing.rate = pacing.frequency ? frameRateLimit(limitSetting) : 0;
    return pacing;
}

namespace {

// Frame `number` of the grid: exact, as the steps of a second add up to the
// second whatever the remainder of frequency / rate.
std::int64_t slot(const FramePacing& pacing, std::int64_t number)
{
    return pacing.anchor + number * pacing.frequency / pacing.rate;
}

PacedFrame startGrid(FramePacing& pacing, std::int64_t now)
{
    pacing.anchor = now;
    pacing.frame = 0;
    return {now, 0};
}

}  // namespace

PacedFrame nextPacedFrame(FramePacing& pacing, std::int64_t now)
{
    if (pacing.rate <= 0 || pacing.frequency <= 0)
        return {now, 0};
    if (pacing.frame < 0)
        return startGrid(pacing, now);
    // Each whole second moves the anchor on by exactly the frequency, so the
    // products stay small however long the game runs.
    if (pacing.frame >= pacing.rate) {
        pacing.anchor += pacing.frequency;
        pacing.frame -= pacing.rate;
    }
    const std::int64_t previous = slot(pacing, pacing.frame);
    const std::int64_t deadline = slot(pacing, pacing.frame + 1);
    const std::int64_t step = deadline - previous;
    // Before the previous slot: the counter went back, and the wait would be
    // longer than a step.
    if (now < previous)
        return startGrid(pacing, now);
    if (now - deadline > step)
        return startGrid(pacing, now);
    ++pacing.frame;
    return {deadline, now < deadline ? deadline - now : 0};
}

WaitTiming waitTiming(std::int64_t frequency, std::int64_t lateness100ns)
{
    if (frequency <= 0)
        return {};
    // A tick longer than a second is no system's; a second keeps the product small.
    constexpr std::int64_t second100ns = 10000000;
    const std::int64_t late = lateness100ns < 0 ? 0 : lateness100ns > second100ns ? second100ns : lateness100ns;
    WaitTiming timing;
    timing.lateness = frequency / second100ns * late + frequency % second100ns * late / second100ns;
    timing.spin = frequency / 1000;
    return timing;
}

void waitForDeadline(const WaitTiming& timing, const WaitPlatform& platform, std::int64_t deadline)
{
    for (;;) {
        const std::int64_t now = platform.now();
        if (now >= deadline)
            return;
        const std::int64_t bulk = deadline - now - timing.spin - timing.lateness;
        if (bulk > 0)
            platform.sleep(bulk);
        else
            platform.yield();
    }
}
