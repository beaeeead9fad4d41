// The processor's mip levels, both forms (plain and SSE2), on exact-size heap
// blocks with either pitch sign and any padding. Oracle: the rule worked in
// doubles from the sRGB definition (decode s <= 0.04045 ? s / 12.92 :
// ((s + 0.055) / 1.055)^2.4, encode the inverse), each texel's block read from
// its definition (texel x takes columns 2x and 2x + 1, an odd side's last
// texel also 2x + 2, a side of 1 its one column; rows alike): alpha the mean
// of the block's alphas, each colour channel the alpha-weighted mean of the
// linear values (the plain mean where every alpha is 0), encoded. Every
// channel must be within 1 of that; the two forms must give the same bytes;
// no byte outside the level below changes, nor any of the level above.
#include "textures/mip_levels.h"

#include "startup/processor.h"

#include "oracle.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using oracle::expect;

struct Block {
    std::vector<std::uint8_t> bytes;  // the level's memory, exactly
    std::ptrdiff_t pitch;
    std::uint8_t* top() { return bytes.data() + (pitch < 0 && !bytes.empty() ? bytes.size() + pitch : 0); }
    const std::uint8_t* texel(std::uint32_t x, std::uint32_t y) const
    {
        const std::uint8_t* start = bytes.data() + (pitch < 0 ? bytes.size() + pitch : 0);
        return start + std::ptrdiff_t(y) * pitch + std::ptrdiff_t(x) * 4;
    }
};

Block makeBlock(FuzzedDataProvider& in, std::uint32_t width, std::uint32_t height)
{
    const std::size_t row = std::size_t(width) * 4 + in.ConsumeIntegralInRange(0, 9);
    Block block{std::vector<std::uint8_t>(row * height), in.ConsumeBool() ? -std::ptrdiff_t(row) : std::ptrdiff_t(row)};
    // Alphas as packs have them: any, opaque, cut out, or none.
    const int alphas = in.ConsumeIntegralInRange(0, 3);
    for (std::size_t i = 0; i < block.bytes.size(); ++i) {
        std::uint8_t b = in.remaining_bytes() ? in.ConsumeIntegral<std::uint8_t>() : std::uint8_t(i * 7 + 1);
        if (i % row < std::size_t(width) * 4 && i % 4 == 3 && alphas)
            b = alphas == 1 ? 255 : alphas == 2 ? (b & 1 ? 255 : 0) : 0;
        block.bytes[i] = b;
    }
    return block;
}

double decode(double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); }
double encode(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

// The columns (or rows) of texel i's block below a side.
std::vector<std::uint32_t> span(std::uint32_t i, std::uint32_t side)
{
    if (side == 1)
        return {0};
    std::vector<std::uint32_t> taken{2 * i, 2 * i + 1};
    if (side % 2 && i == side / 2 - 1)
        taken.push_back(2 * i + 2);
    return taken;
}

void check(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::uint32_t width = in.ConsumeIntegralInRange(1, 40), height = in.ConsumeIntegralInRange(1, 9);
    const bool sse2 = in.ConsumeBool() && processorHasSse2();
    const std::uint32_t w = levelBelow(width), h = levelBelow(height);
    Block above = makeBlock(in, width, height);
    Block below = makeBlock(in, w, h), other = below;
    const Block aboveBefore = above, belowBefore = below;

    (sse2 ? reduceLevelSse2 : reduceLevelPlain)(above.top(), above.pitch, width, height, below.top(), below.pitch);
    (sse2 ? reduceLevelPlain : reduceLevelSse2)(above.top(), above.pitch, width, height, other.top(), other.pitch);
    expect(above.bytes == aboveBefore.bytes, "mip-levels", "the level above was written");
    expect(below.bytes == other.bytes, "mip-levels", "the SSE2 and plain forms differ");

    Block expected = belowBefore;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            double alphas = 0, count = 0;
            for (std::uint32_t v : span(y, height))
                for (std::uint32_t u : span(x, width)) {
                    alphas += above.texel(u, v)[3];
                    count += 1;
                }
            const std::uint8_t* got = below.texel(x, y);
            for (int channel = 0; channel < 3; ++channel) {
                double sum = 0;
                for (std::uint32_t v : span(y, height))
                    for (std::uint32_t u : span(x, width)) {
                        const std::uint8_t* t = above.texel(u, v);
                        sum += decode(t[channel] / 255.0) * (alphas ? t[3] : 1);
                    }
                const double want = encode(sum / (alphas ? alphas : count)) * 255;
                if (std::fabs(got[channel] - want) > 1) {
                    std::fprintf(stderr, "%ux%u texel %u,%u channel %d: %u, the rule %.3f\n", width, height, x, y,
                                 channel, got[channel], want);
                    oracle::fault("mip-levels", "a channel is more than 1 from the linear-light weighted mean");
                }
            }
            expect(std::fabs(got[3] - alphas / count) <= 0.5 + 1e-9, "mip-levels", "alpha is not the block's mean");
            std::memcpy(expected.top() + std::ptrdiff_t(y) * expected.pitch + std::ptrdiff_t(x) * 4, got, 4);
        }
    expect(below.bytes == expected.bytes, "mip-levels", "a byte outside the level below changed");
}

}  // namespace

MORVA_FUZZ_TARGET(check)
