#pragma once
// The times of each game-mode Flip, for ShowFrameRate's figures and FrameLog's
// lines. With both settings off nothing here reads the counter: the Flip is as
// it always was.

#include "present/frame_figures.h"

#include <cstdint>

// Whether this Flip is to be timed.
bool framesTimed();
// The high-resolution counter.
std::int64_t frameTicks();

struct FlipTimes {
    std::int64_t start = 0;      // the Flip's first instruction
    std::int64_t composite = 0;  // ticks in the composite
    std::int64_t limiter = 0;    // ticks in FrameRateLimit's wait
    bool screenshot = false;
};

// At the end of a timed game-mode Flip: the figures' window and the log's line.
void gameFrameEnded(const FlipTimes& times);
// The figures to draw this frame: null with ShowFrameRate off, or before the
// first half second has been measured.
const char* frameRateText();
// The game goes into play from its menus: the first frame of play, for the
// figures and the log alike, starts now, not at the last frame before the
// menus, and the figures are measured afresh (none shown for half a second).
void restartFrameRate();
