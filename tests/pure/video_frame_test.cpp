#include "textures/video_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr std::int64_t frequency = 10'000'000;  // counts per second, as the performance counter gives

std::int64_t seconds(double s) { return std::llround(s * frequency); }

TEST(VideoFrameIndex, FollowsTheSharedClockAndLoops)
{
    struct { std::uint32_t rate, scale, length; double at; std::uint32_t frame; } cases[] = {
        {25, 1, 100, 0.0, 0},        {25, 1, 100, 0.039, 0},      {25, 1, 100, 0.04, 1},
        {25, 1, 100, 3.959, 98},     {25, 1, 100, 3.96, 99},      {25, 1, 100, 3.999, 99},
        {25, 1, 100, 4.0, 0},        {25, 1, 100, 4.04, 1},       {2500, 100, 100, 3.96, 99},
        {30000, 1001, 1000, 1.0, 29}, {30000, 1001, 1000, 0.999, 28}, {30000, 1001, 1000, 2.0, 58},
        {1, 2, 10, 100.0, 0},         // a rate below one frame per second stays at frame 0
        {25, 0, 100, 5.0, 0},         // broken files: no division by zero
        {25, 1, 0, 5.0, 0},
    };
    for (auto c : cases)
        EXPECT_EQ(videoFrameIndex(c.rate, c.scale, c.length, seconds(c.at), frequency), c.frame)
            << c.rate << "/" << c.scale << " at " << c.at << " s";
}

std::uint32_t at(const std::vector<std::uint32_t>& surface, std::uint32_t pitchPixels, std::uint32_t x, std::uint32_t y)
{
    return surface[y * pitchPixels + x];
}

TEST(CopyVideoFrame, BottomUpFramesBecomeTopDownAndStayInBounds)
{
    // A 3x2 32-bit frame stored bottom-up: the last row of bits is the top row of the picture.
    std::uint32_t bits[] = {0x10, 0x11, 0x12, 0x20, 0x21, 0x22};
    VideoFrame frame{reinterpret_cast<const std::uint8_t*>(bits), 3, 2, 32};
    std::vector<std::uint32_t> surface(5 * 3, 0xDEAD);
    ASSERT_TRUE(copyVideoFrame(frame, 3, 2, reinterpret_cast<std::uint8_t*>(surface.data()), 5 * 4, 4, 3));
    EXPECT_EQ(at(surface, 5, 0, 0), 0x20u);
    EXPECT_EQ(at(surface, 5, 2, 0), 0x22u);
    EXPECT_EQ(at(surface, 5, 0, 1), 0x10u);
    EXPECT_EQ(at(surface, 5, 3, 0), 0xDEADu) << "nothing past the frame's width";
    EXPECT_EQ(at(surface, 5, 0, 2), 0xDEADu) << "nothing past its height";

    // Top-down frames (negative height) keep their order; a smaller surface bounds the copy.
    VideoFrame topDown{reinterpret_cast<const std::uint8_t*>(bits), 3, -2, 32};
    std::vector<std::uint32_t> small(2 * 1, 0xDEAD);
    ASSERT_TRUE(copyVideoFrame(topDown, 3, 2, reinterpret_cast<std::uint8_t*>(small.data()), 2 * 4, 2, 1));
    EXPECT_EQ(small[0], 0x10u);
    EXPECT_EQ(small[1], 0x11u);
}

TEST(CopyVideoFrame, NarrowFormatsAreWidened)
{
    // 24 bits: rows padded to 4 bytes. One row, 1 pixel: bytes 10 20 30 then padding.
    std::uint8_t rgb[4] = {0x10, 0x20, 0x30, 0x99};
    std::uint32_t out = 0;
    ASSERT_TRUE(copyVideoFrame({rgb, 1, 1, 24}, 1, 1, reinterpret_cast<std::uint8_t*>(&out), 4, 1, 1));
    EXPECT_EQ(out, 0xFF302010u);

    // 16 bits, 5-5-5: white and pure red.
    std::uint16_t pixels[2] = {0x7FFF, 0x7C00};
    std::uint32_t two[2] = {};
    ASSERT_TRUE(copyVideoFrame({reinterpret_cast<std::uint8_t*>(pixels), 2, 1, 16}, 2, 1,
                               reinterpret_cast<std::uint8_t*>(two), 8, 2, 1));
    EXPECT_EQ(two[0], 0xFFFFFFFFu);
    EXPECT_EQ(two[1], 0xFFFF0000u);

    EXPECT_FALSE(copyVideoFrame({rgb, 1, 1, 8}, 1, 1, reinterpret_cast<std::uint8_t*>(&out), 4, 1, 1));
    EXPECT_FALSE(copyVideoFrame({nullptr, 1, 1, 32}, 1, 1, reinterpret_cast<std::uint8_t*>(&out), 4, 1, 1));
}

}  // namespace
