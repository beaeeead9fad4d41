/*
 * Turns the end of each timed Flip into the figures drawn on screen and a record for the log. Both
 * measure a frame from one Flip's end to the next, so gameFrameEnded leaves its own end in lastEnd
 * for the following call. restartFrameRate moves that mark when play begins.
 */
#include "present/frame_rate.h"

#include "present/frame_log.h"
#include "startup/settings.h"

#include <windows.h>

namespace {

FrameRateMeter meter;
bool meterStarted;
char text[figureTextCapacity];
std::int64_t lastEnd;  // the previous game-mode Flip's end; 0: none yet

std::int64_t counterFrequency()
{
    static const std::int64_t frequency = [] {
        LARGE_INTEGER value;
        return QueryPerformanceFrequency(&value) ? value.QuadPart : 0;
    }();
    return frequency;
}

}  // namespace

bool framesTimed() { return settings.ShowFrameRate || frameLogging(); }

std::int64_t frameTicks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void gameFrameEnded(const FlipTimes& times)
{
    const std::int64_t end = frameTicks();
    if (settings.ShowFrameRate) {
        if (!meterStarted) {
            // Without an earlier end the meter starts at this Flip's own start.
            meter = startFrameRateMeter(counterFrequency(), lastEnd ? lastEnd : times.start);
            meterStarted = true;
        }
        if (frameEnded(meter, end))
            formatFigures(text, meter.figures);
    }
    if (frameLogging()) {
        const std::int64_t origin = frameLogOrigin();
        FrameRecord record;
        record.end = end - origin;
        // A frame begun before the log's origin counts from the origin: with origin 1000, lastEnd
        // 900 and end 1300 it is 300 ticks, not 400.
        record.frame = end - (lastEnd && lastEnd >= origin ? lastEnd : origin);
        record.flip = end - times.start;
        record.composite = times.composite;
        record.limiter = times.limiter;
        record.screenshot = times.screenshot;
        logFrame(record);
    }
    lastEnd = end;
}

const char* frameRateText() { return settings.ShowFrameRate && meter.shown ? text : nullptr; }

void restartFrameRate()
{
    // Figures of play only: measured afresh, none shown until then.
    meter = {};
    // With ShowFrameRate on, the next gameFrameEnded starts the meter from the lastEnd set below.
    meterStarted = false;
    // The first frame of play runs from here: the menus before it are no frame.
    if (framesTimed())
        lastEnd = frameTicks();
}
