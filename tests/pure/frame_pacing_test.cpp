// The schedule of FrameRateLimit: each game frame's deadline on the counter
// and its wait, frame after frame, from a table of the cases that matter.
#include "present/frame_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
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

}  // namespace
