#include "proxies/vertex_depth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

TEST(VertexSize, FromTheFormatBits)
{
    struct { std::uint32_t format, bytes; } cases[] = {
        {0x1C4, 32},      // pre-transformed, diffuse, specular, one texture: the game's usual vertex
        {0x2C4, 40},      // the same with two textures
        {0x004, 16},      // position and rhw only
        {0x002, 12},      // untransformed position
        {0x112, 32},      // position, normal, one texture
        {0x1E2, 32},      // position, reserved word, colours, one texture (the lit vertex)
        {0x008, 20},      // position with two blend weights
        {0x10000 | 0x104, 28},  // one texture set of three floats
        {0x000, 0},
    };
    for (auto c : cases)
        EXPECT_EQ(vertexSize(c.format), c.bytes) << std::hex << c.format;
}

std::vector<std::uint8_t> vertices(std::uint32_t stride, std::initializer_list<float> depths)
{
    std::vector<std::uint8_t> buffer(stride * depths.size(), 0xAB);
    std::size_t i = 0;
    for (float z : depths)
        std::memcpy(buffer.data() + stride * i++ + 8, &z, 4);
    return buffer;
}

float depthAt(const std::vector<std::uint8_t>& buffer, std::size_t offset)
{
    float z;
    std::memcpy(&z, buffer.data() + offset, 4);
    return z;
}

TEST(VertexDepth, ClampsAboveOneInTheCallersBuffer)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::uint32_t format : {0x1C4u, 0x2C4u}) {
        std::uint32_t stride = vertexSize(format);
        auto buffer = vertices(stride, {1.5f, 1.0f, 0.25f, -0.5f, nan, 1e30f});
        auto before = buffer;
        clampVertexDepths(buffer.data(), format, 6);
        EXPECT_EQ(depthAt(buffer, 8), 1.0f);
        EXPECT_EQ(depthAt(buffer, 8 + stride), 1.0f);
        EXPECT_EQ(depthAt(buffer, 8 + 2 * stride), 0.25f);
        EXPECT_EQ(depthAt(buffer, 8 + 3 * stride), -0.5f);
        EXPECT_TRUE(std::isnan(depthAt(buffer, 8 + 4 * stride)));
        EXPECT_EQ(depthAt(buffer, 8 + 5 * stride), 1.0f);
        for (std::size_t at = 0; at < buffer.size(); ++at) {
            bool depth = at % stride >= 8 && at % stride < 12;
            EXPECT_TRUE(depth || buffer[at] == before[at]) << "byte " << at << " of format " << std::hex << format;
        }
    }
}

TEST(VertexDepth, WalksOnlyTheGivenVertices)
{
    // Five 32-byte vertices are examined at 8, 40, 72, 104, 136; a sixth is not.
    auto buffer = vertices(32, {2, 2, 2, 2, 2, 2});
    clampVertexDepths(buffer.data(), 0x1C4, 5);
    for (std::size_t at : {8, 40, 72, 104, 136})
        EXPECT_EQ(depthAt(buffer, at), 1.0f) << at;
    EXPECT_EQ(depthAt(buffer, 168), 2.0f);

    // A 16-byte format is walked at its own stride, so a buffer of exactly count vertices is never overrun.
    std::vector<std::uint8_t> exact = vertices(16, {3, 3});
    clampVertexDepths(exact.data(), 0x004, 2);
    EXPECT_EQ(depthAt(exact, 8), 1.0f);
    EXPECT_EQ(depthAt(exact, 24), 1.0f);

    auto none = vertices(32, {5});
    clampVertexDepths(none.data(), 0x1C4, 0);
    EXPECT_EQ(depthAt(none, 8), 5.0f);
    clampVertexDepths(nullptr, 0x1C4, 0);
}

TEST(VertexDepth, FormatsWithoutAPositionAreLeftAlone)
{
    auto buffer = vertices(16, {4});
    clampVertexDepths(buffer.data(), 0x100, 1);
    EXPECT_EQ(depthAt(buffer, 8), 4.0f);
}

// RenderScale: only x and y of each vertex, in the copy; the game's buffer and
// every other byte stay as they were.
TEST(VertexScale, ScalesScreenXAndYInTheCopyOnly)
{
    for (std::uint32_t format : {0x1C4u, 0x2C4u, 0x004u}) {
        const std::uint32_t stride = vertexSize(format);
        std::vector<std::uint8_t> game(stride * 3);
        for (std::size_t i = 0; i < game.size(); ++i)
            game[i] = std::uint8_t(i * 7 + 1);
        const float positions[3][2] = {{0.0f, 0.0f}, {12.5f, 599.75f}, {-3.0f, 800.0f}};
        for (int v = 0; v < 3; ++v)
            std::memcpy(game.data() + stride * v, positions[v], 8);
        const auto before = game;
        std::vector<std::uint8_t> copy(game.size(), 0xEE);
        copyScaledScreenPositions(copy.data(), game.data(), format, 3, 3.0f);
        EXPECT_EQ(game, before) << std::hex << format;
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(depthAt(copy, stride * v), positions[v][0] * 3.0f);
            EXPECT_EQ(depthAt(copy, stride * v + 4), positions[v][1] * 3.0f);
            for (std::uint32_t at = 8; at < stride; ++at)
                EXPECT_EQ(copy[stride * v + at], game[stride * v + at]) << at;
        }
    }
}

TEST(VertexScale, OnlyPreTransformedPositionsAreScreenPositions)
{
    EXPECT_TRUE(isPreTransformed(0x1C4));
    EXPECT_TRUE(isPreTransformed(0x004));
    EXPECT_FALSE(isPreTransformed(0x002));
    EXPECT_FALSE(isPreTransformed(0x112));
    EXPECT_FALSE(isPreTransformed(0x008));
    EXPECT_FALSE(isPreTransformed(0x100));
}

}  // namespace
