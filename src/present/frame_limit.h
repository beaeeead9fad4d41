#pragma once
// FrameRateLimit on Windows: the game-mode Flip waits until its frame's slot
// (present/frame_pacing.h) on the high-resolution counter, with a
// high-resolution waitable timer for the bulk of the wait and a spin of at
// most a millisecond for the rest. Where the system has no such timer (before
// Windows 10 1803), an ordinary one sleeps only while more than a timer tick
// remains, and the rest is spun, yielding (waitForDeadline). With the setting
// 0 it does nothing at all.

#include "present/frame_pacing.h"

#include <cstdint>

// Called as the game's Flip in game mode ends, after the frame has gone to the
// screen, so that the game starts its next frame no sooner than the limit allows.
void paceGameFrame();

// The counter and the wait the pacing uses: the system's, unless a test puts
// its own in (on the recording fakes, so that no test depends on real time).
struct FrameClock {
    std::int64_t (*frequency)();
    std::int64_t (*now)();
    void (*waitUntil)(std::int64_t deadline);
};
extern FrameClock frameClock;
extern const FrameClock systemFrameClock;

// The schedule itself, started at the first paced frame (and again whenever
// the setting's rate is not the schedule's); a test empties it between cases.
extern FramePacing gamePacing;
