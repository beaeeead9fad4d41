#pragma once
// The processor composite of the 16-bit 2D layer over the 32-bit 3D view, and the
// 4:3 placement of the menu screens; no Windows headers.

#include <cstddef>
#include <cstdint>

#include "startup/processor.h"

struct MenuRect {
    std::uint32_t left, top, right, bottom;
    bool operator==(const MenuRect&) const = default;
};

// The largest 4:3 rectangle centred on a width x height screen (bars left and
// right, or above and below), in the integer steps the game's menus expect.
MenuRect menuRect(std::uint32_t width, std::uint32_t height);

// Whether a width x height composite stays inside both locks: a 16-bit overlay
// and a 32-bit back buffer, each with rows at least one row of pixels apart.
// Anything else (a back buffer left at 16 bits when the 32-bit mode could not
// be set, a pitch the platform reports short or negative) is not composited.
constexpr bool compositeFits(std::uint32_t width, std::uint32_t height, std::int64_t overlayPitch,
                             std::uint32_t overlayBits, std::int64_t backPitch, std::uint32_t backBits)
{
    if (width == 0 || height == 0)
        return true;
    return overlayBits == 16 && backBits == 32 && overlayPitch >= std::int64_t(width) * 2 &&
           backPitch >= std::int64_t(width) * 4;
}

// Writes each overlay pixel that is not the key over the back buffer as X8R8G8B8
// (5-6-5 shifted into the high bits, low bits zero). Key pixels leave the 3D
// view as it is, unwritten. Pitches are in bytes; nothing past a row's width
// is read or written. A key above 0xFFFF matches no pixel. Runs in the form
// this processor has (compositeFormsFor(processorHasSse2())).
void compositeOverlay565(const std::uint8_t* overlay, std::ptrdiff_t overlayPitch, std::uint8_t* back,
                         std::ptrdiff_t backPitch, std::uint32_t width, std::uint32_t height, std::uint32_t key);

// The same composite, and each overlay pixel it wrote becomes the key: the
// overlay is left all key colour, as the colour fill after the composite
// would leave it, without a second pass over it. Only for keys that are a
// 16-bit colour (overlayClearFuses); for others the fill stays separate.
void compositeAndClearOverlay565(std::uint8_t* overlay, std::ptrdiff_t overlayPitch, std::uint8_t* back,
                                 std::ptrdiff_t backPitch, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t key);

// Whether the overlay's clear can be made by the composite itself: the fill
// writes a 16-bit colour, and only a key that is one is written back as it.
constexpr bool overlayClearFuses(std::uint32_t key) { return key <= 0xFFFF; }

// The two forms of each: plain loops (every processor, and the reference the
// fast form is held to) and SSE2 (eight pixels at a time; a block of eight key
// pixels costs one load and one compare). Same arguments and results as above.
using CompositeForm = void (*)(const std::uint8_t* overlay, std::ptrdiff_t overlayPitch, std::uint8_t* back,
                               std::ptrdiff_t backPitch, std::uint32_t width, std::uint32_t height,
                               std::uint32_t key);
using CompositeClearForm = void (*)(std::uint8_t* overlay, std::ptrdiff_t overlayPitch, std::uint8_t* back,
                                    std::ptrdiff_t backPitch, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t key);
struct CompositeForms {
    CompositeForm composite;
    CompositeClearForm compositeAndClear;
    bool operator==(const CompositeForms&) const = default;
};
CompositeForms plainCompositeForms();
CompositeForms sse2CompositeForms();  // call only where processorHasSse2()

// The forms for a processor with or without SSE2 (processorHasSse2()).
CompositeForms compositeFormsFor(bool sse2);
