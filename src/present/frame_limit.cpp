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

// The system's timer tick, in 100 ns units: how late an ordinary timer or
// Sleep may end. 15.625 ms by default. A program that asks for a finer tick
// (timeBeginPeriod) makes waits end sooner, but only while it runs, and the
// reported interval may follow it; so the default is the least planned for,
// and a coarser tick reported is taken as it is.
std::int64_t systemTick100ns()
{
    constexpr std::int64_t defaultTick = 156250;
    DWORD adjustment = 0, increment = 0;
    BOOL disabled = FALSE;
    if (GetSystemTimeAdjustment(&adjustment, &increment, &disabled) && increment > defaultTick)
        return increment;
    return defaultTick;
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
        make();
        return handle;
    }
    // How the waits go with the timer there is.
    const WaitTiming& timing()
    {
        make();
        return timing_;
    }

private:
    void make()
    {
        if (tried)
            return;
        tried = true;
        handle = CreateWaitableTimerExW(nullptr, nullptr, highResolutionTimer, TIMER_MODIFY_STATE | SYNCHRONIZE);
        const bool highResolution = handle != nullptr;
        if (!handle)
            handle = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_MODIFY_STATE | SYNCHRONIZE);
        timing_ = waitTiming(counterFrequency(), highResolution ? 0 : systemTick100ns());
    }

    HANDLE handle = nullptr;
    bool tried = false;
    WaitTiming timing_;
};
WaitTimer waitTimer;

// The bulk of a wait on the timer, or with Sleep where there is none.
void sleepTicks(std::int64_t ticks)
{
    const std::int64_t frequency = counterFrequency();
    if (frequency <= 0)
        return;
    // Relative due times are negative, in 100 ns units; a wait is at most
    // one step of the grid (a second), so the product stays small.
    const std::int64_t hundredNs = ticks * 10000000 / frequency;
    HANDLE timer = waitTimer.get();
    LARGE_INTEGER due;
    due.QuadPart = -hundredNs;
    if (timer && hundredNs > 0 && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(timer, INFINITE);
    else if (hundredNs >= 10000)
        Sleep(DWORD(hundredNs / 10000));
    else
        SwitchToThread();
}

// Yielding, not pausing: with MultiCoreFix=1 the game's other threads and
// the system's share this one processor, and may use the time spun.
void yieldProcessor() { SwitchToThread(); }

const WaitPlatform systemWaitPlatform{counterNow, sleepTicks, yieldProcessor};

// A timer's wake-up is late by up to a few hundred microseconds even at its
// best, and an ordinary one's by up to a whole tick: the waits of
// waitForDeadline leave the end to a spin on the counter, so that the frames
// are even.
void counterWaitUntil(std::int64_t deadline)
{
    if (counterFrequency() <= 0)
        return;
    waitForDeadline(waitTimer.timing(), systemWaitPlatform, deadline);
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
