// RenderScale's pure parts: the setting, the memory fit, and the down-filter
// (the plain form against hand-worked blocks, the SSE2 form against the plain one).
#include "present/box_filter.h"
#include "present/render_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(RenderScale, OnlyTwoThreeAndFourScale)
{
    struct { std::int32_t setting, scale; } cases[] = {
        {1, 1}, {2, 2}, {3, 3}, {4, 4}, {0, 1}, {5, 1}, {-2, 1}, {8, 1}, {INT32_MIN, 1}, {INT32_MAX, 1},
    };
    for (auto c : cases)
        EXPECT_EQ(renderScaleFor(c.setting), c.scale) << c.setting;
}

TEST(RenderScale, BigSurfacesCostColourAndDepth)
{
    EXPECT_EQ(renderScaleBytes(2, 960, 540), 4ull * 960 * 540 * 8);
    EXPECT_EQ(renderScaleBytes(4, 1920, 1080), 16ull * 1920 * 1080 * 8);
    EXPECT_EQ(renderScaleBytes(1, 800, 600), 800ull * 600 * 8);
    EXPECT_EQ(renderScaleBytes(2, 0, 600), 0u);
    EXPECT_EQ(renderScaleBytes(2, -800, 600), 0u);
}

TEST(RenderScale, ASmallerScaleWhereTheBigSurfacesDoNotFit)
{
    struct { std::int32_t setting, width, height, scale; } cases[] = {
        {4, 1920, 1080, 3},  // 253 MiB over the budget, 3 takes 142 MiB
        {3, 1920, 1080, 3},
        {2, 1920, 1080, 2},
        {4, 2560, 1440, 2},  // 3 would take 253 MiB
        {4, 1024, 768, 4},
        {4, 7680, 4320, 1},  // even 2 is over: no big surfaces at all
        {7, 1024, 768, 1},   // not a scale
        {1, 1024, 768, 1},
    };
    for (auto c : cases)
        EXPECT_EQ(fittingRenderScale(c.setting, c.width, c.height), c.scale) << c.setting << " " << c.width;
    EXPECT_EQ(fittingRenderScale(2, 100, 100, renderScaleBytes(2, 100, 100)), 2);
    EXPECT_EQ(fittingRenderScale(2, 100, 100, renderScaleBytes(2, 100, 100) - 1), 1);
}

struct Picture {
    std::uint32_t width, height;
    std::int32_t pitch;
    std::vector<std::uint8_t> bytes;
    Picture(std::uint32_t w, std::uint32_t h, std::uint32_t padding = 12)
        : width(w), height(h), pitch(std::int32_t(w * 4 + padding)), bytes(std::size_t(pitch) * h, 0xCD) {}
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return bytes.data() + std::size_t(y) * pitch + x * 4; }
};

TEST(BoxFilter, EachPixelIsTheRoundedMeanOfItsBlock)
{
    // One 2x2 block per channel case: 0+0+0+1 rounds down, 1+1+0+0 (0.5) rounds
    // up, 255s stay, 10+20+30+40 is exactly 25.
    Picture big(2, 2);
    const std::uint8_t block[4][4] = {{0, 1, 255, 10}, {0, 1, 255, 20}, {0, 0, 255, 30}, {1, 0, 255, 40}};
    for (int i = 0; i < 4; ++i)
        std::memcpy(big.at(i % 2, i / 2), block[i], 4);
    Picture small(1, 1);
    boxFilterReference(big.bytes.data(), big.pitch, small.bytes.data(), small.pitch, 1, 1, 2);
    const std::uint8_t want[4] = {0, 1, 255, 25};
    EXPECT_EQ(0, std::memcmp(small.at(0, 0), want, 4));

    // 3x3: 0..8 sums to 36, a mean of 4; 4 of 9 at 255 is 113.3, 113.
    Picture nine(3, 3);
    for (std::uint32_t i = 0; i < 9; ++i) {
        const std::uint8_t pixel[4] = {std::uint8_t(i), std::uint8_t(i < 4 ? 255 : 0), 9, 0};
        std::memcpy(nine.at(i % 3, i / 3), pixel, 4);
    }
    Picture one(1, 1);
    boxFilterReference(nine.bytes.data(), nine.pitch, one.bytes.data(), one.pitch, 1, 1, 3);
    const std::uint8_t wantNine[4] = {4, 113, 9, 0};
    EXPECT_EQ(0, std::memcmp(one.at(0, 0), wantNine, 4));
}

TEST(BoxFilter, WritesOnlyTheTargetsPixels)
{
    Picture big(8, 4);
    Picture small(4, 2);
    const auto padding = small.bytes;
    boxFilterReference(big.bytes.data(), big.pitch, small.bytes.data(), small.pitch, 4, 2, 2);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t at = 16; at < std::uint32_t(small.pitch); ++at)
            EXPECT_EQ(small.bytes[y * small.pitch + at], padding[y * small.pitch + at]);
}

TEST(BoxFilter, TheSse2FormGivesThePlainFormsBytes)
{
    std::mt19937 random(17);
    for (std::uint32_t k : {1u, 2u, 3u, 4u})
        for (std::uint32_t width : {1u, 2u, 7u, 64u, 131u}) {
            const std::uint32_t height = 5;
            Picture big(width * k, height * k, 20);
            for (auto& byte : big.bytes)
                byte = std::uint8_t(random());
            Picture plain(width, height), fast(width, height);
            boxFilterReference(big.bytes.data(), big.pitch, plain.bytes.data(), plain.pitch, width, height, k);
            boxFilterSse2(big.bytes.data(), big.pitch, fast.bytes.data(), fast.pitch, width, height, k);
            EXPECT_EQ(fast.bytes, plain.bytes) << "k " << k << " width " << width;
            boxFilter(big.bytes.data(), big.pitch, fast.bytes.data(), fast.pitch, width, height, k);
            EXPECT_EQ(fast.bytes, plain.bytes) << "k " << k << " width " << width;
        }
}

// The device's passes played by a model of the device: each pass samples the
// big picture bilinearly at the texture coordinate its quad gives the pixel's
// centre (weights in 1/256 steps, the result rounded to 8 bits, as the
// texture units of the time do) and blends over what is there with its
// weight (rounded again). The result is the box filter within 2 per channel
// for any picture, here random bytes at their worst.
TEST(DeviceFilter, ThePassesGiveTheBoxFilterWithinTwo)
{
    std::mt19937 random(23);
    for (std::int32_t k : {2, 3, 4}) {
        const std::uint32_t width = 23, height = 11, bigWidth = width * k, bigHeight = height * k;
        std::vector<std::uint8_t> big(std::size_t(bigWidth) * bigHeight);
        for (auto& byte : big)
            byte = std::uint8_t(random());
        const FilterPasses passes = deviceFilterPasses(k, width, height);
        ASSERT_EQ(passes.count, k == 2 ? 1 : 4);
        auto texel = [&](int x, int y) {
            x = std::clamp(x, 0, int(bigWidth) - 1);
            y = std::clamp(y, 0, int(bigHeight) - 1);
            return int(big[std::size_t(y) * bigWidth + x]);
        };
        int worst = 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                int shown = 0;
                for (std::int32_t n = 0; n < passes.count; ++n) {
                    const FilterPass& pass = passes.pass[n];
                    // The pixel centre's coordinate, interpolated between the quad's edges.
                    const double u = pass.left + (pass.right - pass.left) * (x + 0.5) / width;
                    const double v = pass.top + (pass.bottom - pass.top) * (y + 0.5) / height;
                    const double px = u * bigWidth - 0.5, py = v * bigHeight - 0.5;
                    const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
                    const int fx = int(std::lround((px - x0) * 256)), fy = int(std::lround((py - y0) * 256));
                    const int top = texel(x0, y0) * (256 - fx) + texel(x0 + 1, y0) * fx;
                    const int bottom = texel(x0, y0 + 1) * (256 - fx) + texel(x0 + 1, y0 + 1) * fx;
                    const int sample = int(std::lround((top * (256 - fy) + bottom * fy) / 65536.0));
                    shown = int(std::lround((sample * pass.weight + shown * (255 - pass.weight)) / 255.0));
                }
                int sum = 0;
                for (std::int32_t dy = 0; dy < k; ++dy)
                    for (std::int32_t dx = 0; dx < k; ++dx)
                        sum += texel(int(x) * k + dx, int(y) * k + dy);
                const int area = k * k, want = (sum + area / 2) / area;
                worst = std::max(worst, std::abs(shown - want));
            }
        EXPECT_LE(worst, 2) << "k " << k;
    }
    EXPECT_EQ(deviceFilterPasses(1, 10, 10).count, 0);
    EXPECT_EQ(deviceFilterPasses(5, 10, 10).count, 0);
    EXPECT_EQ(deviceFilterPasses(2, 0, 10).count, 0);
}

TEST(DeviceFilter, WhatTheDeviceMustOffer)
{
    const FilterCaps able{true, true, false, false, 8192, 8192};
    struct {
        FilterCaps caps;
        std::int32_t scale;
        std::uint32_t width, height;
        bool refused;
    } cases[] = {
        {able, 2, 3840, 2160, false},
        {able, 4, 7680, 4320, false},
        {{false, true, false, false, 0, 0}, 2, 1600, 1200, true},   // no bilinear filter
        {{true, false, false, false, 0, 0}, 2, 1600, 1200, false},  // one pass needs no blending
        {{true, false, false, false, 0, 0}, 3, 2400, 1800, true},
        {{true, true, true, false, 0, 0}, 2, 1600, 1200, true},     // powers of two only
        {{true, true, true, false, 0, 0}, 2, 2048, 1024, false},
        {{true, true, true, true, 0, 0}, 2, 1600, 1200, false},     // unless clamped without mip levels
        {{true, true, false, false, 2048, 2048}, 2, 3840, 2160, true},
        {{true, true, false, false, 4096, 2048}, 2, 3840, 2160, true},
        {{true, true, false, false, 4096, 4096}, 2, 3840, 2160, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceFilterRefusal(c.caps, c.scale, c.width, c.height) != nullptr, c.refused)
            << c.scale << " " << c.width << "x" << c.height;
}

}  // namespace
