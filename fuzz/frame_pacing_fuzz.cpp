// The frame schedule of FrameRateLimit on any counter frequency, limit
// setting and sequence of Flip end times (steady, late, stalled, a counter
// going back). Oracle: the schedule's rules, in a plain form kept here: the
// rate is the setting held to 1..1000 (off for 0 or less, or for a frequency
// that is not positive or beyond INT64_MAX / 1001); off, every frame is due at
// once; the first frame, a frame ending before the previous slot, or one more
// than a whole step after its own slot, starts a grid at that moment (due
// at once); otherwise the frame is due at the next slot, slot n of a grid
// started at A being A + floor(n * frequency / rate) exactly (computed here
// from n's whole seconds and its remainder, so it never drifts), and the
// wait is the time until then, 0 when it has passed.
#include "present/frame_pacing.h"

#include "oracle.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>

namespace {

using oracle::expect;

struct Reference {
    std::int64_t frequency = 0;
    std::int64_t rate = 0;
    std::int64_t anchor = 0;
    std::int64_t frames = -1;  // the previous frame's number since the anchor, never reduced

    std::int64_t slot(std::int64_t n) const
    {
        return anchor + n / rate * frequency + (n % rate) * frequency / rate;
    }
    PacedFrame next(std::int64_t now)
    {
        if (!rate)
            return {now, 0};
        if (frames >= 0) {
            const std::int64_t previous = slot(frames), due = slot(frames + 1);
            if (now >= previous && now - due <= due - previous) {
                ++frames;
                return {due, now < due ? due - now : 0};
            }
        }
        anchor = now;
        frames = 0;
        return {now, 0};
    }
};

void check(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    std::int64_t frequency;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: frequency = 10000000; break;
    case 1: frequency = in.ConsumeIntegralInRange<std::int64_t>(1, 4000000000); break;
    case 2: frequency = in.ConsumeIntegralInRange<std::int64_t>(1, 2000); break;
    default: frequency = in.ConsumeIntegral<std::int64_t>(); break;
    }
    const std::int32_t setting = in.ConsumeBool() ? in.ConsumeIntegralInRange(-5, 1100) : in.ConsumeIntegral<std::int32_t>();
    FramePacing pacing = startFramePacing(frequency, setting);
    Reference reference;
    const std::int32_t rate = setting <= 0 ? 0 : setting > 1000 ? 1000 : setting;
    expect(frameRateLimit(setting) == rate, "frame-pacing", "the limit setting gives another rate");
    if (frequency > 0 && frequency <= INT64_MAX / 1001 && rate) {
        reference.frequency = frequency;
        reference.rate = rate;
    }
    // Counter values a real counter can have: from any start below 2^62,
    // running for less than a century of a 4 GHz counter.
    std::int64_t now = in.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t(1) << 62);
    const std::int64_t step = reference.rate ? reference.frequency / reference.rate : 1;
    while (in.remaining_bytes()) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: now += in.ConsumeIntegralInRange<std::int64_t>(0, step + 2); break;
        case 1: now += step + in.ConsumeIntegralInRange<std::int64_t>(-2, 2); break;
        case 2: now += in.ConsumeIntegralInRange<std::int64_t>(0, 4 * step + 8); break;
        case 3: now -= in.ConsumeIntegralInRange<std::int64_t>(0, step + 2); break;
        case 4: now += in.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t(1) << 40); break;
        default: break;  // the same moment again
        }
        if (now < 0)
            now = 0;
        const PacedFrame got = nextPacedFrame(pacing, now), expected = reference.next(now);
        if (got.deadline != expected.deadline || got.wait != expected.wait) {
            std::fprintf(stderr, "frequency %lld, rate %lld, now %lld: deadline %lld wait %lld, expected %lld %lld\n",
                         (long long)frequency, (long long)reference.rate, (long long)now, (long long)got.deadline,
                         (long long)got.wait, (long long)expected.deadline, (long long)expected.wait);
            oracle::fault("frame-pacing", "a frame is due otherwise than the schedule's rules say");
        }
        expect(got.wait >= 0 && got.deadline - now == (got.wait ? got.wait : got.deadline - now) &&
                   (got.wait == 0 || got.deadline > now),
               "frame-pacing", "the wait is not the time until the deadline");
    }
}

}  // namespace

MORVA_FUZZ_TARGET(check)
