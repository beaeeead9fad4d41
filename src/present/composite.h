#pragma once
// The processor composite of the 16-bit 2D layer over the 32-bit 3D view, and the
// 4:3 placement of the menu screens; no Windows headers.

#include <cstddef>
#include <cstdint>

struct MenuRect {
    std::uint32_t left, top, right, bottom;
    bool operator==(const MenuRect&) const = default;
};

// The largest 4:3 rectangle centred on a width x height screen (bars left and
// right, or above and below), in the integer steps the game's menus expect.
MenuRect menuRect(std::uint32_t width, std::uint32_t height);

// Writes each overlay pixel that is not the key over the back buffer as X8R8G8B8
// (5-6-5 shifted into the high bits, low bits zero). Key pixels leave the 3D
// view as it is. Pitches are in bytes.
void compositeOverlay565(const std::uint8_t* overlay, std::ptrdiff_t overlayPitch, std::uint8_t* back,
                         std::ptrdiff_t backPitch, std::uint32_t width, std::uint32_t height, std::uint32_t key);
