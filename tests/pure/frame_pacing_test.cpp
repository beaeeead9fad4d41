// The schedule of FrameRateLimit: each game frame's deadline on the counter
// and its wait, frame after frame, from a table of the cases that matter.
#include "present/frame_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Step {
    std::int64_t now;       // the counter as the Flip ends
    std::int64_t deadline;  // expected: when it may return
    std::int64_t wait;      // expected: how long it waits
};

struct PacingCase {
    const char* name;
    std::int64_t frequency;
    std::int32_t limit;
    std::vector<Step> steps;
};

// A counter of 1000 ticks a second: at 100 frames a second a step is 10 ticks.
const PacingCase cases[] = {
    {"the first frame only starts the grid", 1000, 100, {{123456, 123456, 0}}},
    {"steady frames wait for the next slot", 1000, 100, {{5, 5, 0}, {8, 15, 7}, {15, 25, 10}, {25, 35, 10}, {41, 45, 4}}},
    {"a frame due exactly now waits nothing", 1000, 100, {{0, 0, 0}, {10, 10, 0}, {20, 20, 0}}},
    {"a late frame keeps the grid, the next one catches up", 1000, 100,
     {{0, 0, 0}, {3, 10, 7}, {26, 20, 0}, {27, 30, 3}, {30, 40, 10}}},
    {"late by exactly one step still keeps the grid", 1000, 100, {{0, 0, 0}, {20, 10, 0}, {21, 20, 0}, {22, 30, 8}}},
    {"a long stall starts a new grid: no burst after it", 1000, 100,
     {{0, 0, 0}, {10, 10, 0}, {500, 500, 0}, {502, 510, 8}, {510, 520, 10}}},
    {"one tick more than a step late starts a new grid", 1000, 100, {{0, 0, 0}, {21, 21, 0}, {22, 31, 9}}},
    {"a counter that went back starts a new grid", 1000, 100, {{100, 100, 0}, {50, 50, 0}, {51, 60, 9}}},
    {"a huge limit is held to 1000 frames a second", 10000000, 1000000, {{0, 0, 0}, {1, 10000, 9999}}},
    {"the largest limit too", 10000000, INT_MAX, {{0, 0, 0}, {5000, 10000, 5000}}},
    {"a limit of 1: one frame a second", 1000, 1, {{0, 0, 0}, {1, 1000, 999}, {1000, 2000, 1000}}},
    {"0 is off: every frame is due at once", 1000, 0, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}},
    {"a negative limit is off", 1000, -60, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}},
    {"the most negative limit is off", 1000, INT_MIN, {{0, 0, 0}, {1, 1, 0}}},
    {"no counter frequency: off", 0, 60, {{0, 0, 0}, {1, 1, 0}}},
    {"a frequency no counter has: off", INT64_MAX, 60, {{0, 0, 0}, {1, 1, 0}}},
};

TEST(FramePacing, DeadlinesAndWaitsFrameByFrame)
{
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacing pacing = startFramePacing(c.frequency, c.limit);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            PacedFrame frame = nextPacedFrame(pacing, step.now);
            EXPECT_EQ(frame.deadline, step.deadline) << "frame " << i << " at " << step.now;
            EXPECT_EQ(frame.wait, step.wait) << "frame " << i << " at " << step.now;
        }
    }
}

TEST(FramePacing, LimitSettingsToRates)
{
    struct { std::int32_t setting, rate; } limits[] = {
        {0, 0}, {-1, 0}, {INT_MIN, 0}, {1, 1}, {60, 60}, {144, 144}, {1000, 1000}, {1001, 1000}, {INT_MAX, 1000}};
    for (auto limit : limits)
        EXPECT_EQ(frameRateLimit(limit.setting), limit.rate) << limit.setting;
}

// Steps that do not divide the counter's frequency still add up to the exact
// second, over many seconds: a game held at the limit does not drift.
TEST(FramePacing, NoDriftOverManySeconds)
{
    struct { std::int64_t frequency; std::int32_t limit; } counters[] = {
        {10000000, 144}, {10000000, 60}, {3579545, 60}, {3579545, 7}, {2999999999, 240}};
    for (auto counter : counters) {
        SCOPED_TRACE(std::to_string(counter.frequency) + " ticks a second, limit " + std::to_string(counter.limit));
        constexpr std::int64_t start = 987654321, seconds = 50;
        FramePacing pacing = startFramePacing(counter.frequency, counter.limit);
        std::int64_t now = start;
        ASSERT_EQ(nextPacedFrame(pacing, now).deadline, start);
        std::int64_t shortest = INT64_MAX, longest = 0;
        for (std::int64_t frame = 1; frame <= seconds * counter.limit; ++frame) {
            // Each frame's own work takes a third of a step, so each one waits.
            now += counter.frequency / counter.limit / 3;
            PacedFrame paced = nextPacedFrame(pacing, now);
            ASSERT_GT(paced.wait, 0) << "frame " << frame;
            ASSERT_EQ(paced.deadline, start + frame * counter.frequency / counter.limit) << "frame " << frame;
            shortest = std::min(shortest, paced.deadline - now + counter.frequency / counter.limit / 3);
            longest = std::max(longest, paced.deadline - now + counter.frequency / counter.limit / 3);
            now = paced.deadline;
        }
        EXPECT_EQ(now, start + seconds * counter.frequency) << "the whole seconds, to the tick";
        EXPECT_LE(longest - shortest, 1) << "every step within a tick of the others";
    }
}

// The wait for a frame's deadline, on a fake system: a counter of 10 MHz that
// moves only when the fake sleeps or yields. Its sleep stands for Windows'
// timers: an ordinary waitable timer or Sleep ends on the first tick of the
// system's timer (15.625 ms apart by default) at or after the time asked for,
// so up to a whole tick late; a high-resolution timer ends when asked, plus a
// wake-up latency. A yield gives the processor away for 10 microseconds.
struct FakeSystem {
    static inline std::int64_t time = 0;
    static inline std::int64_t tickPeriod = 0;  // 0: a high-resolution timer
    static inline std::int64_t tickPhase = 0;   // where the system's ticks fall
    static inline std::int64_t wakeLatency = 0;
    static inline std::int64_t sleeps = 0, yields = 0;
    static constexpr std::int64_t yieldTicks = 100;

    static std::int64_t now() { return time; }
    static void sleep(std::int64_t ticks)
    {
        ++sleeps;
        std::int64_t wake = time + ticks;
        if (tickPeriod > 0) {
            const std::int64_t sincePhase = wake - tickPhase;  // positive: the phase is below any time here
            wake = tickPhase + (sincePhase + tickPeriod - 1) / tickPeriod * tickPeriod;
        }
        time = wake + wakeLatency;
    }
    static void yield()
    {
        ++yields;
        time += yieldTicks;
    }
};

struct WaitCase {
    const char* name;
    std::int32_t rate;
    std::int64_t lateness100ns;  // what the library plans for: 0 with a high-resolution timer
    std::int64_t tickPeriod;     // the fake timer's tick, in counter ticks; 0: high-resolution
    std::int64_t wakeLatency;
    bool sleepsEveryFrame;       // the bulk of every frame's wait is left to the timer
    std::int64_t longestSpin;    // at most this much of a frame is spun (0: not checked)
};

constexpr std::int64_t fakeFrequency = 10000000, defaultTick100ns = 156250;

const WaitCase waitCases[] = {
    // Windows before 10 1803: no high-resolution timer, an ordinary one. At 60
    // frames a second less than a tick is ever left after the frame's work,
    // so it is all spun; asking the timer for it ended the frames on the
    // ticks, alternately long and short.
    {"an ordinary timer at 60 frames a second", 60, defaultTick100ns, 156250, 0, false, 0},
    {"an ordinary timer at 144 frames a second", 144, defaultTick100ns, 156250, 0, false, 0},
    {"an ordinary timer at 50 frames a second, waking late", 50, defaultTick100ns, 156250, 5000, false, 0},
    // A step longer than a tick: the timer takes what lies beyond a tick.
    {"an ordinary timer at 30 frames a second", 30, defaultTick100ns, 156250, 0, true, 0},
    {"an ordinary timer at 20 frames a second, waking late", 20, defaultTick100ns, 156250, 5000, true, 0},
    // Another program asked for a 1 ms tick: waits end sooner, still even.
    {"a finer tick than planned for", 60, defaultTick100ns, 10000, 0, false, 0},
    // Windows 10 1803 on: the timer takes all but the last millisecond, as before.
    {"a high-resolution timer at 60 frames a second", 60, 0, 0, 3000, true, 10000},
    {"a high-resolution timer at 144 frames a second", 144, 0, 0, 3000, true, 10000},
};

TEST(FrameWait, EvenFramesWhateverTheTimer)
{
    // The game's own work before each Flip, in a fixed series of shares of
    // the step: 3 % to half of it, always done in time.
    const double work[] = {0.12, 0.3, 0.2, 0.5, 0.03, 0.41, 0.07};
    constexpr int frames = 300;
    for (const WaitCase& c : waitCases) {
        SCOPED_TRACE(c.name);
        FakeSystem::time = 1000000;
        FakeSystem::tickPeriod = c.tickPeriod;
        FakeSystem::tickPhase = 37000;
        FakeSystem::wakeLatency = c.wakeLatency;
        const WaitTiming timing = waitTiming(fakeFrequency, c.lateness100ns);
        const WaitPlatform platform{FakeSystem::now, FakeSystem::sleep, FakeSystem::yield};
        const double step = double(fakeFrequency) / c.rate;
        FramePacing pacing = startFramePacing(fakeFrequency, c.rate);
        std::int64_t previous = 0;
        for (int frame = 0; frame < frames; ++frame) {
            FakeSystem::time += std::int64_t(work[frame % std::size(work)] * step);
            const std::int64_t sleeps = FakeSystem::sleeps, yields = FakeSystem::yields;
            const PacedFrame paced = nextPacedFrame(pacing, FakeSystem::now());
            if (paced.wait > 0)
                waitForDeadline(timing, platform, paced.deadline);
            const std::int64_t returned = FakeSystem::time;
            ASSERT_GE(returned, paced.deadline) << "frame " << frame;
            if (frame > 0) {
                // Within 0.1 ms of the step: the grid's rounding and one yield.
                EXPECT_NEAR(double(returned - previous), step, 1000.0) << "frame " << frame;
                if (c.sleepsEveryFrame) {
                    EXPECT_GT(FakeSystem::sleeps, sleeps) << "frame " << frame;
                }
                if (c.longestSpin) {
                    EXPECT_LE((FakeSystem::yields - yields) * FakeSystem::yieldTicks, c.longestSpin) << "frame " << frame;
                }
            }
            previous = returned;
        }
    }
}

TEST(FrameWait, TimingFromTheTick)
{
    EXPECT_EQ(waitTiming(10000000, 156250).lateness, 156250);
    EXPECT_EQ(waitTiming(10000000, 156250).spin, 10000);
    EXPECT_EQ(waitTiming(3579545, 156250).lateness, 55930);  // 15.625 ms of the old 3.58 MHz counter
    EXPECT_EQ(waitTiming(10000000, 0).lateness, 0);
    // No tick beyond a second, none below 0, and no overflow for the fastest counter there may be.
    EXPECT_EQ(waitTiming(10000000, INT64_MAX).lateness, 10000000);
    EXPECT_EQ(waitTiming(10000000, -5).lateness, 0);
    EXPECT_EQ(waitTiming(INT64_MAX / 1001, 156250).lateness, INT64_MAX / 1001 / 10000000 * 156250 +
                                                                  INT64_MAX / 1001 % 10000000 * 156250 / 10000000);
    EXPECT_EQ(waitTiming(0, 156250).spin, 0);
}

}  // namespace
