#pragma once
// The game's gamma ramp applied to its picture on the way to a window, where
// the display's own ramp is the desktop's and stays so; no Windows headers.

#include <cstddef>
#include <cstdint>

// Each 8-bit channel's value on the screen.
struct ChannelMap {
    std::uint8_t red[256], green[256], blue[256];
};

// The map of a display ramp (256 16-bit steps a channel, as the gamma control
// takes them): each step's high byte, which is what an 8-bit channel shows.
ChannelMap channelMapOf(const std::uint16_t* red, const std::uint16_t* green, const std::uint16_t* blue);

// Whether the map leaves every value as it is (the ramp the desktop usually
// has), so the picture needs no pass.
bool leavesPictureAsItIs(const ChannelMap& map);

// Each X8R8G8B8 pixel of a width x height picture mapped into `to` (the
// unused byte written 0). Pitches in bytes; nothing past a row's width is read
// or written.
void mapPicture32(const std::uint8_t* from, std::ptrdiff_t fromPitch, std::uint8_t* to, std::ptrdiff_t toPitch,
                  std::uint32_t width, std::uint32_t height, const ChannelMap& map);
