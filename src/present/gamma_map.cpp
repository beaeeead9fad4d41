/*
 * Reduces a 16-bit ramp to one byte for each channel value, then runs 32-bit pixels through those
 * tables while copying them.
 */
#include "present/gamma_map.h"

#include <cstring>

ChannelMap channelMapOf(const std::uint16_t* red, const std::uint16_t* green, const std::uint16_t* blue)
{
    ChannelMap map;
    for (int i = 0; i < 256; ++i) {
        map.red[i] = std::uint8_t(red[i] >> 8);
        map.green[i] = std::uint8_t(green[i] >> 8);
        map.blue[i] = std::uint8_t(blue[i] >> 8);
    }
    return map;
}

bool leavesPictureAsItIs(const ChannelMap& map)
{
    // Only the high bytes count: step 18 may hold 0x1200 or 0x12FF and still maps to 18.
    for (int i = 0; i < 256; ++i)
        if (map.red[i] != i || map.green[i] != i || map.blue[i] != i)
            return false;
    return true;
}

void mapPicture32(const std::uint8_t* from, std::ptrdiff_t fromPitch, std::uint8_t* to, std::ptrdiff_t toPitch,
                  std::uint32_t width, std::uint32_t height, const ChannelMap& map)
{
    for (std::uint32_t y = 0; y < height; ++y) {
        // y turns signed before the multiplication, so a negative pitch steps backwards through
        // memory.
        const std::uint8_t* source = from + std::ptrdiff_t(y) * fromPitch;
        std::uint8_t* target = to + std::ptrdiff_t(y) * toPitch;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, source + x * 4, 4);
            // 0xFF102030 becomes red[0x10], green[0x20] and blue[0x30], with the top byte dropped.
            const std::uint32_t mapped = std::uint32_t(map.red[pixel >> 16 & 0xFF]) << 16 |
                                         std::uint32_t(map.green[pixel >> 8 & 0xFF]) << 8 | map.blue[pixel & 0xFF];
            std::memcpy(target + x * 4, &mapped, 4);
        }
    }
}
