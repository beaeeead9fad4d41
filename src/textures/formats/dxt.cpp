#include "textures/formats/dxt.h"

#include <cstring>

namespace {

struct Rgb {
    std::uint32_t r, g, b;
};

// A 5:6:5 colour widened to 8 bits a channel by repeating its top bits, so
// that full intensity stays 255.
Rgb expand565(std::uint32_t colour)
{
    const std::uint32_t r = colour >> 11 & 31, g = colour >> 5 & 63, b = colour & 31;
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

std::uint32_t texel(std::uint32_t alpha, const Rgb& c) { return alpha << 24 | c.r << 16 | c.g << 8 | c.b; }

Rgb mix(const Rgb& a, std::uint32_t wa, const Rgb& b, std::uint32_t wb)
{
    const std::uint32_t total = wa + wb;
    return {(a.r * wa + b.r * wb) / total, (a.g * wa + b.g * wb) / total, (a.b * wa + b.b * wb) / total};
}

// The colour half of a block: two 5:6:5 end points and a 2-bit index a texel.
// DXT1 blocks whose first end point is not the larger have three colours and
// transparent black; DXT3 and DXT5 colour halves always have four.
void decodeColours(const std::uint8_t* block, bool threeColourMode, std::uint32_t (&texels)[16])
{
    const std::uint32_t c0 = image_detail::le16(block), c1 = image_detail::le16(block + 2);
    const std::uint32_t indices = image_detail::le32(block + 4);
    const Rgb a = expand565(c0), b = expand565(c1);
    std::uint32_t palette[4];
    palette[0] = texel(255, a);
    palette[1] = texel(255, b);
    if (c0 > c1 || !threeColourMode) {
        palette[2] = texel(255, mix(a, 2, b, 1));
        palette[3] = texel(255, mix(a, 1, b, 2));
    } else {
        palette[2] = texel(255, mix(a, 1, b, 1));
        palette[3] = 0;
    }
    for (int i = 0; i < 16; ++i)
        texels[i] = palette[indices >> (2 * i) & 3];
}

// DXT3: 4 bits of alpha a texel, widened by repeating them.
void applyExplicitAlpha(const std::uint8_t* block, std::uint32_t (&texels)[16])
{
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t nibble = block[i / 2] >> (4 * (i % 2)) & 15;
        texels[i] = (texels[i] & 0x00FFFFFF) | (nibble << 4 | nibble) << 24;
    }
}

// DXT5: two alpha end points and a 3-bit index a texel; eight alphas between
// them, or six and the two extremes 0 and 255.
void applyInterpolatedAlpha(const std::uint8_t* block, std::uint32_t (&texels)[16])
{
    const std::uint32_t a0 = block[0], a1 = block[1];
    std::uint32_t alphas[8] = {a0, a1};
    if (a0 > a1) {
        for (std::uint32_t k = 1; k < 7; ++k)
            alphas[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
        for (std::uint32_t k = 1; k < 5; ++k)
            alphas[k + 1] = ((5 - k) * a0 + k * a1) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
    std::uint64_t indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= std::uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        texels[i] = (texels[i] & 0x00FFFFFF) | alphas[indices >> (3 * i) & 7] << 24;
}

}  // namespace

void decodeDxtBlock(DxtFormat format, const std::uint8_t* block, std::uint32_t (&texels)[16])
{
    switch (format) {
    case DxtFormat::dxt1:
        decodeColours(block, true, texels);
        return;
    case DxtFormat::dxt3:
        decodeColours(block + 8, false, texels);
        applyExplicitAlpha(block, texels);
        return;
    case DxtFormat::dxt5:
        decodeColours(block + 8, false, texels);
        applyInterpolatedAlpha(block, texels);
        return;
    }
}

void decodeDxtLevel(DxtFormat format, const std::uint8_t* source, std::size_t delivered, std::uint32_t width,
                    std::uint32_t height, std::uint8_t* destination, std::ptrdiff_t pitch)
{
    const std::uint32_t blockBytes = dxtBlockBytes(format), across = dxtBlocks(width), down = dxtBlocks(height);
    for (std::uint32_t by = 0; by < down; ++by)
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            const std::uint64_t at = (std::uint64_t(by) * across + bx) * blockBytes;
            std::uint32_t texels[16] = {};
            if (at + blockBytes <= delivered)
                decodeDxtBlock(format, source + at, texels);
            // Texels of a partial block beyond the level's edge are not stored.
            for (std::uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                for (std::uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                    std::memcpy(destination + std::ptrdiff_t(by * 4 + y) * pitch + std::ptrdiff_t(bx * 4 + x) * 4,
                                &texels[y * 4 + x], 4);
        }
}
