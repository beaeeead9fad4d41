#pragma once
// Where the game's picture goes in a window (the Windowed setting): the
// window's own place on the screen, and the picture scaled into the window's
// client area with its aspect ratio kept; no Windows headers. Any settings
// and any coordinates are safe here: every sum and difference is taken where
// it cannot overflow.

#include <cstdint>

// A rectangle as a RECT holds it: right and bottom exclusive.
struct Box {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    // Held to a coordinate's range: a box can be wider than INT_MAX.
    std::int32_t width() const;
    std::int32_t height() const;
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const Box&) const = default;
};

// A width x height rectangle centred on the screen; one larger than the screen
// starts at the screen's top-left corner, so a window's caption stays reachable.
// A size below 0 counts as 0.
Box centredBox(const Box& screen, std::int32_t width, std::int32_t height);

// The largest rectangle of the picture's aspect ratio centred in the area (the
// picture's sides rounded to the nearest pixel, but never below one). An
// empty area or picture gives the whole area.
Box fitPicture(const Box& area, std::int32_t pictureWidth, std::int32_t pictureHeight);

// The parts of the area that a picture fitPicture placed there leaves
// uncovered, the bars to paint black: none, or one or two (left and right, or
// above and below; either may be missing, as when the picture is one pixel
// short of the area and that pixel's strip is all on one side). Together with
// the picture they tile the area exactly. Returns how many it wrote into bars.
// (A picture that spans neither the area's whole width nor its whole height,
// which fitPicture never makes, gets the strips above and below it only.)
int barsAround(const Box& area, const Box& picture, Box bars[2]);
