// FrameRateLimit on the composite primary, against the recording fakes and a
// counter of the test's own: the game-mode Flip makes the same real calls
// whatever the limit (only when it returns differs), waits after the real
// flip for its slot on the grid, and with the limit off or in menu mode it
// reads no counter and waits for nothing.
#include "present/frame_limit.h"
#include "present/primary_surface_proxy.h"
#include "startup/settings.h"

#include "fake_com.h"
#include "primary_on_fakes.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The test's counter: 10000 ticks a second, moved on only by the test (a
// frame's own work) and by the waits, which end exactly at their deadline.
struct TestClock {
    static inline std::int64_t ticks = 0;
    static inline int reads = 0;
    struct Wait {
        std::int64_t deadline;
        std::string lastCall;  // the fakes' last call when the wait began
    };
    static inline std::vector<Wait> waits;
    static inline FakeDirectX* fakes = nullptr;

    static std::int64_t frequency() { return 10000; }
    static std::int64_t now()
    {
        ++reads;
        return ticks;
    }
    static void waitUntil(std::int64_t deadline)
    {
        waits.push_back({deadline, fakes && !fakes->calls.empty() ? fakes->calls.back() : ""});
        ticks = deadline;
    }
};

// The calls of a game-mode Flip with the video-memory overlay; PrintScreen
// held while the tests run would add a lock of the back buffer after the composite.
const Calls flipCalls = {"back.BltFast", "overlay.Blt", "primary.Flip"};

Calls withoutScreenshot(Calls calls)
{
    for (std::size_t i = 2; i < calls.size(); ++i)
        if (calls[i] == "overlay.Blt" && calls[i - 2] == "back.Lock" && calls[i - 1] == "back.Unlock") {
            calls.erase(calls.begin() + std::ptrdiff_t(i) - 2, calls.begin() + std::ptrdiff_t(i));
            i -= 2;
        }
    return calls;
}

class FrameLimitSequence : public PrimaryOnFakes {
protected:
    void SetUp() override
    {
        settings.gWidth = 1024;
        settings.gHeight = 768;
        settings.UseSysMemOverlay = 0;
        frameClock = {TestClock::frequency, TestClock::now, TestClock::waitUntil};
        fresh();
    }
    void TearDown() override
    {
        releasePrimary();
        frameClock = systemFrameClock;
        gamePacing = {};
        TestClock::fakes = nullptr;
        settings = saved;
    }

    // A primary on new fakes, a new schedule and the counter at 0.
    void fresh()
    {
        releasePrimary();
        fakes = std::make_unique<FakeDirectX>();
        makePrimary();
        fakes->clearLog();
        gamePacing = {};
        TestClock::ticks = 0;
        TestClock::reads = 0;
        TestClock::waits.clear();
        TestClock::fakes = fakes.get();
    }
};

constexpr int frames = 4;
constexpr std::int64_t workTicks = 3;  // each frame's own work, before its Flip

TEST_F(FrameLimitSequence, SameCallsWhateverTheLimitOnlyTheWaitsDiffer)
{
    struct {
        std::int32_t limit;
        std::vector<std::int64_t> deadlines;  // the waits, one per frame after the first
    } cases[] = {
        // The grid starts at the first Flip, at tick 3.
        {0, {}},                  // off: the Flip as it always was
        {-1, {}},                 // a negative value is off too
        {INT_MIN, {}},
        {60, {169, 336, 503}},    // 10000 / 60 ticks a step, rounded on the grid
        {100, {103, 203, 303}},
        {1000, {13, 23, 33}},
        {5000, {13, 23, 33}},     // held to 1000 frames a second
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("FrameRateLimit=" + std::to_string(c.limit));
        settings.FrameRateLimit = c.limit;
        fresh();
        proxy->setMenuMode(false);
        for (int frame = 0; frame < frames; ++frame) {
            TestClock::ticks += workTicks;
            ASSERT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
        }

        Calls expected;
        for (int frame = 0; frame < frames; ++frame)
            expected.insert(expected.end(), flipCalls.begin(), flipCalls.end());
        EXPECT_EQ(withoutScreenshot(fakes->calls), expected);
        std::vector<std::int64_t> deadlines;
        for (const TestClock::Wait& wait : TestClock::waits) {
            deadlines.push_back(wait.deadline);
            EXPECT_EQ(wait.lastCall, "primary.Flip") << "the wait comes after the frame has gone out";
        }
        EXPECT_EQ(deadlines, c.deadlines);
        EXPECT_EQ(TestClock::reads, c.deadlines.empty() ? 0 : frames) << "0 reads no counter at all";
    }
}

// The menus are never held back: their Flip refuses at once and each Unlock
// shows the menu picture, with no counter read.
TEST_F(FrameLimitSequence, MenuModeIsNotLimited)
{
    settings.FrameRateLimit = 60;
    fresh();
    for (int frame = 0; frame < frames; ++frame) {
        TestClock::ticks += workTicks;
        EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), E_FAIL);
        EXPECT_EQ(IDirectDrawSurface4_Unlock(surface(), nullptr), DD_OK);
    }
    Calls expected;
    for (int frame = 0; frame < frames; ++frame)
        expected.insert(expected.end(), {"menu.Unlock", "back.Blt", "back.Blt", "primary.BltFast"});
    EXPECT_EQ(fakes->calls, expected);
    EXPECT_EQ(TestClock::reads, 0);
    EXPECT_TRUE(TestClock::waits.empty());
}

// Back in play after the menus (or a load), the first frame is not held for
// a slot of the grid that went by long ago, and no burst of frames follows it.
TEST_F(FrameLimitSequence, PlayAfterALongPauseStartsANewGrid)
{
    settings.FrameRateLimit = 100;
    fresh();
    proxy->setMenuMode(false);
    IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT);  // at 0
    TestClock::ticks += workTicks;
    IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT);  // waits until 100
    proxy->setMenuMode(true);
    IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT);
    TestClock::ticks = 50000;  // five seconds in the menus
    proxy->setMenuMode(false);
    IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT);  // due at once: a new grid from here
    TestClock::ticks += workTicks;
    IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT);
    TestClock::ticks += workTicks;
    IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT);

    std::vector<std::int64_t> deadlines;
    for (const TestClock::Wait& wait : TestClock::waits)
        deadlines.push_back(wait.deadline);
    EXPECT_EQ(deadlines, (std::vector<std::int64_t>{100, 50100, 50200}));
}

}  // namespace
