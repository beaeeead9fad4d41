#pragma once
// Where the game's picture goes in a window (the Windowed setting): the
// window's own place on the screen, and the picture scaled into the window's
// client area with its aspect ratio kept; no Windows headers.

#include <cstdint>

// A rectangle as a RECT holds it: right and bottom exclusive.
struct Box {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const Box&) const = default;
};

// A width x height rectangle centred on the screen; one larger than the screen
// starts at the screen's top-left corner, so a window's caption stays reachable.
Box centredBox(const Box& screen, std::int32_t width, std::int32_t height);

// The largest rectangle of the picture's aspect ratio centred in the area (the
// picture's sides rounded to the nearest pixel). An empty area or picture gives
// the whole area.
Box fitPicture(const Box& area, std::int32_t pictureWidth, std::int32_t pictureHeight);

// The parts of the area the picture leaves uncovered: none, or two bars (left
// and right, or above and below). Returns how many it wrote into bars.
int barsAround(const Box& area, const Box& picture, Box bars[2]);
