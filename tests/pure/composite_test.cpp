#include "present/composite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(MenuRect, KeepsFourByThreeWithCentredBars)
{
    struct { std::uint32_t w, h; MenuRect expected; } cases[] = {
        {1920, 1080, {240, 0, 1680, 1080}}, {1280, 1024, {0, 32, 1280, 992}}, {1366, 768, {171, 0, 1195, 768}},
        {1280, 800, {107, 0, 1173, 800}},   {1024, 768, {0, 0, 1024, 768}},   {1600, 1200, {0, 0, 1600, 1200}},
        {800, 600, {0, 0, 800, 600}},       {640, 400, {53, 0, 587, 400}},
    };
    for (auto c : cases)
        EXPECT_EQ(menuRect(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

std::uint32_t at(const std::vector<std::uint8_t>& back, std::size_t pitch, int x, int y)
{
    std::uint32_t pixel;
    std::memcpy(&pixel, back.data() + y * pitch + 4 * x, 4);
    return pixel;
}

TEST(CompositeOverlay, ConvertsAndSkipsTheKey)
{
    const std::size_t overlayPitch = 10, backPitch = 20;  // wider than the 3 pixels used
    std::vector<std::uint8_t> overlay(overlayPitch * 2, 0xEE), back(backPitch * 2, 0);
    std::uint16_t row0[] = {0xFFFF, 0x8410, 0x1234}, row1[] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(overlay.data(), row0, sizeof row0);
    std::memcpy(overlay.data() + overlayPitch, row1, sizeof row1);
    for (std::size_t i = 0; i < back.size(); i += 4)
        std::memcpy(back.data() + i, "\x44\x33\x22\x11", 4);

    compositeOverlay565(overlay.data(), overlayPitch, back.data(), backPitch, 3, 2, 0x1234);

    EXPECT_EQ(at(back, backPitch, 0, 0), 0x00F8FCF8u);
    EXPECT_EQ(at(back, backPitch, 1, 0), 0x00808080u);
    EXPECT_EQ(at(back, backPitch, 2, 0), 0x11223344u) << "a key pixel leaves the 3D view";
    EXPECT_EQ(at(back, backPitch, 0, 1), 0x00F80000u);
    EXPECT_EQ(at(back, backPitch, 1, 1), 0x0000FC00u);
    EXPECT_EQ(at(back, backPitch, 2, 1), 0x000000F8u);
    EXPECT_EQ(at(back, backPitch, 3, 0), 0x11223344u) << "nothing past the width is written";
}

TEST(CompositeOverlay, KeyAboveSixteenBitsMatchesNothing)
{
    std::uint16_t overlay[2] = {0x0000, 0xFFFF};
    std::uint32_t back[2] = {0x11111111, 0x11111111};
    compositeOverlay565(reinterpret_cast<std::uint8_t*>(overlay), 4, reinterpret_cast<std::uint8_t*>(back), 8, 2, 1,
                        0x10000);
    EXPECT_EQ(back[0], 0u);
    EXPECT_EQ(back[1], 0x00F8FCF8u);
}

}  // namespace
