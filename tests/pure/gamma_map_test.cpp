// The game's gamma ramp on its windowed picture: the ramp's high bytes as each
// channel's map, the identity found, and every pixel mapped within its rows.
#include "present/gamma_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Ramp {
    std::uint16_t red[256], green[256], blue[256];
};

Ramp rampOf(int redStep, int greenStep, int blueStep)
{
    Ramp ramp{};
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = std::uint16_t(i * redStep);
        ramp.green[i] = std::uint16_t(i * greenStep);
        ramp.blue[i] = std::uint16_t(i * blueStep);
    }
    return ramp;
}

TEST(GammaMap, IdentityOnlyForTheRampThatChangesNothing)
{
    struct Case {
        Ramp ramp;
        bool identity;
    } cases[] = {
        {rampOf(257, 257, 257), true},   // the usual desktop ramp: i * 257
        {rampOf(256, 256, 256), true},   // high bytes equal to i
        {rampOf(128, 257, 257), false},  // a darker red
        {rampOf(257, 257, 200), false},
    };
    for (const Case& c : cases) {
        ChannelMap map = channelMapOf(c.ramp.red, c.ramp.green, c.ramp.blue);
        EXPECT_EQ(leavesPictureAsItIs(map), c.identity);
    }
    Ramp off = rampOf(257, 257, 257);
    off.green[200] = 0;
    EXPECT_FALSE(leavesPictureAsItIs(channelMapOf(off.red, off.green, off.blue))) << "one step off";
}

TEST(GammaMap, EachChannelThroughItsOwnMapWithinTheRows)
{
    const Ramp ramp = rampOf(128, 64, 257);  // red halved, green quartered, blue kept
    const ChannelMap map = channelMapOf(ramp.red, ramp.green, ramp.blue);
    constexpr std::uint32_t width = 3, height = 2;
    constexpr std::ptrdiff_t fromPitch = 16, toPitch = 20;  // padding past each row
    std::vector<std::uint32_t> from(fromPitch / 4 * height, 0xAAAAAAAA);
    const std::uint32_t pixels[height][width] = {{0xFF804020, 0x00FFFFFF, 0x00000000}, {0x00102030, 0x00FE0101, 0x000000FF}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            from[y * fromPitch / 4 + x] = pixels[y][x];
    std::vector<std::uint32_t> to(toPitch / 4 * height, 0x55555555);
    mapPicture32(reinterpret_cast<const std::uint8_t*>(from.data()), fromPitch,
                 reinterpret_cast<std::uint8_t*>(to.data()), toPitch, width, height, map);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[y][x];
            const std::uint32_t want = ((p >> 16 & 0xFF) / 2) << 16 | ((p >> 8 & 0xFF) / 4) << 8 | (p & 0xFF);
            EXPECT_EQ(to[y * toPitch / 4 + x], want) << x << "," << y;
        }
        for (std::uint32_t x = width; x < toPitch / 4; ++x)
            EXPECT_EQ(to[y * toPitch / 4 + x], 0x55555555u) << "past the row";
    }
}

}  // namespace
