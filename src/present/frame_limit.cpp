#include "present/frame_limit.h"

#include "startup/settings.h"

#include <windows.h>

namespace {

// Not in the MinGW headers: a timer whose due time is kept to well under a
// millisecond (Windows 10 1803 on). Older systems refuse the flag; Wine 8
// accepts and ignores it; its timers mostly wake within half a millisecond
// anyway.
constexpr DWORD highResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

std::int64_t counterFrequency()
{
    LARGE_INTEGER frequency;
    return QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0;
}

std::int64_t counterNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// One timer for the process, made at the first wait: the high-resolution kind
// where the system has it, else an ordinary one (as precise as the system's
// timer tick), else none, and Sleep does the bulk. No timeBeginPeriod: that
// would change the timer tick of the whole system under the game.
class WaitTimer {
public:
    ~WaitTimer()
    {
        if (handle)
            CloseHandle(handle);
    }
    HANDLE get()
    {
        if (tried)
            return handle;
        tried = true;
        handle = CreateWaitableTimerExW(nullptr, nullptr, highResolutionTimer, TIMER_MODIFY_STATE | SYNCHRONIZE);
        if (!handle)
            handle = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_MODIFY_STATE | SYNCHRONIZE);
        return handle;
    }

private:
    HANDLE handle = nullptr;
    bool tried = false;
};
WaitTimer waitTimer;

// Sleeps until a millisecond before the deadline, then spins the rest on the
// counter: a timer's wake-up is late by up to a few hundred microseconds even
// at its best, which would make the frames uneven.
void counterWaitUntil(std::int64_t deadline)
{
    const std::int64_t frequency = counterFrequency();
    if (frequency <= 0)
        return;
    const std::int64_t spin = frequency / 1000;
    const std::int64_t bulk = deadline - spin - counterNow();
    if (bulk > 0) {
        // Relative due times are negative, in 100 ns units; a wait is at most
        // one step of the grid (a second), so the product stays small.
        const std::int64_t hundredNs = bulk * 10000000 / frequency;
        HANDLE timer = waitTimer.get();
        LARGE_INTEGER due;
        due.QuadPart = -hundredNs;
        if (timer && hundredNs > 0 && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
            WaitForSingleObject(timer, INFINITE);
        else if (hundredNs >= 10000)
            Sleep(DWORD(hundredNs / 10000));
    }
    // Yielding, not pausing: with MultiCoreFix=1 the game's other threads and
    // the system's share this one processor, and may use the millisecond.
    while (counterNow() < deadline)
        SwitchToThread();
}

}  // namespace

const FrameClock systemFrameClock{counterFrequency, counterNow, counterWaitUntil};
FrameClock frameClock = systemFrameClock;
FramePacing gamePacing;

void paceGameFrame()
{
    // Off: no counter read, no timer, nothing; the Flip is as it always was.
    const std::int32_t rate = frameRateLimit(settings.FrameRateLimit);
    if (rate == 0)
        return;
    if (gamePacing.rate != rate)
        gamePacing = startFramePacing(frameClock.frequency(), rate);
    const PacedFrame frame = nextPacedFrame(gamePacing, frameClock.now());
    if (frame.wait > 0)
        frameClock.waitUntil(frame.deadline);
}
