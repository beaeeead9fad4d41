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

// How a Flip waits for its deadline. A timer or Sleep does the bulk of the
// wait and the counter is spun for the rest, as no sleep ends exactly when
// asked. How late one may end decides how much can be left to it: a
// high-resolution waitable timer (Windows 10 1803 on) wakes within a few
// hundred microseconds, so it is asked for all but the last millisecond. An
// ordinary timer, and Sleep, end only on the system's timer tick (15.6 ms
// unless some program asked for a finer one), up to a whole tick after the
// time asked for: at 60 frames a second such a wait, asked for the same,
// would overrun the deadline as often as not, and the frames would alternate
// long and short. So a sleep is asked for only while more than a tick and the
// last millisecond remain, and only for what exceeds them; the rest is spun.
struct WaitTiming {
    std::int64_t lateness = 0;  // counter ticks a sleep may end after the time it was asked for
    std::int64_t spin = 0;      // counter ticks before the deadline that are always spun
};

// The timing for a counter of `frequency` ticks a second and a sleep that may
// end up to `lateness100ns` (in 100 ns units, as the system gives its timer
// tick) late: 0 for a high-resolution timer. The spin is a millisecond.
WaitTiming waitTiming(std::int64_t frequency, std::int64_t lateness100ns);

// The counter, the sleep (the timer, or Sleep) and the yield a wait uses.
struct WaitPlatform {
    std::int64_t (*now)();
    void (*sleep)(std::int64_t ticks);  // at least about this many counter ticks, perhaps up to `lateness` more
    void (*yield)();                    // lets the processor's other threads run, and returns
};

// Returns once the counter has reached `deadline`: sleeps while more than
// the lateness and the spin remain, yields and reads the counter after that.
void waitForDeadline(const WaitTiming& timing, const WaitPlatform& platform, std::int64_t deadline);
