#pragma once
// The schedule of FrameRateLimit: when the game's next Flip may return, on
// the high-resolution counter. The engine's physics and timing misbehave far
// above 60 frames a second, and on a fast screen the flip no longer holds it
// there, so the Flip is held to a grid of 1/N s steps: each frame is due one
// step after the previous one's slot, not after the moment it actually ended,
// so that the pace is even and the rate does not drift. A frame that ran late
// keeps the grid (the next one is due sooner and catches up); a frame more
// than one whole step late (a load, a stall, the time spent in the menus)
// starts a new grid at that moment, so that no burst of fast frames follows.
//
// Pure code: the caller reads the counter and does the waiting.

#include <cstdint>

// The frame rate that a FrameRateLimit value asks for: 0 (off) for 0 and for
// any negative value, which names no rate; at most maxFrameRateLimit, as no
// screen shows more and the grid's steps stay well above the counter's
// resolution.
inline constexpr std::int32_t maxFrameRateLimit = 1000;
std::int32_t frameRateLimit(std::int32_t setting);

struct FramePacing {
    std::int64_t frequency = 0;  // counter ticks per second
    std::int32_t rate = 0;       // frames per second; 0 = off
    std::int64_t anchor = 0;     // counter value of frame 0 of the current grid
    std::int64_t frame = -1;     // the previous frame's number on the grid; -1: no frame yet
};

struct PacedFrame {
    std::int64_t deadline;  // counter value before which this frame's Flip must not return
    std::int64_t wait;      // ticks from now until then; 0 when it is already due
};

// A new schedule for `rate` frames a second (through frameRateLimit) on a
// counter of `frequency` ticks a second; off when either is not positive
// (or the frequency is beyond any counter's).
FramePacing startFramePacing(std::int64_t frequency, std::int32_t limitSetting);

// The frame whose Flip is ending at counter value `now`: its deadline and how
// long to wait for it. Moves the schedule on to this frame. When off, or for
// the first frame, or after a stall, the deadline is `now` and nothing is
// waited; a counter that went back (it should not) also starts a new grid.
PacedFrame nextPacedFrame(FramePacing& pacing, std::int64_t now);
