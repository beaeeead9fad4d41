// Any bytes as a block-compressed replacement .dds (DXT1, DXT3, DXT5),
// through loadDds end to end (loader_fuzz.h); bit 7 of the control byte makes
// the device take the compressed formats. After "DDS " and the description
// the file holds each level's blocks in turn, largest first, as many levels
// as the description counts (one without a count or with 0), never more than
// the chain down to 1 x 1. A level kept compressed must hold exactly the
// file's blocks, a decoded one exactly their decoding (textures/formats/dxt.h); a
// block the file did not wholly deliver is zero, or decodes to zero texels.
// The level count, the format and each level's blocks are read here from the
// DDS documentation (dwMipMapCount counts with DDSD_MIPMAPCOUNT, 0 or no flag
// meaning one level; four-character code "DXT1", "DXT3" or "DXT5" at byte
// 84; level k of max(1, W >> k) x max(1, H >> k) pixels in 4 x 4 blocks of
// 8 or 16 bytes) and each block is decoded by a reference decoder kept here,
// written from the block layout: two 5:6:5 end points (bits widened by
// repeating their top bits), a 2-bit index a texel, low bits first; a DXT1
// block whose first end point is not the larger has the midpoint and
// transparent black instead of the thirds; DXT3 4-bit alphas before the
// colours; DXT5 two alpha end points and 3-bit indices, with six alphas and
// 0 and 255 when the first is not the larger. A colour or alpha between the
// end points may be off by one (decoders round the thirds differently).
#include "loader_fuzz.h"

#include "textures/formats/dxt.h"

#include <algorithm>
#include <vector>

namespace {

using namespace loader_fuzz;

struct Expected {
    std::uint32_t texel;
    std::uint32_t slack;  // per channel byte: how far off an interpolated value may be
};

std::uint32_t widen(std::uint32_t v, int bits) { return bits == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4); }

// One texel (0..15, row by row) of a block by the reference reading.
Expected referenceTexel(DxtFormat format, const std::uint8_t* block, int i)
{
    const std::uint8_t* colours = format == DxtFormat::dxt1 ? block : block + 8;
    const std::uint32_t c0 = le16(colours), c1 = le16(colours + 2);
    const std::uint32_t index = le32(colours + 4) >> (2 * i) & 3;
    const std::uint32_t e[2][3] = {{widen(c0 >> 11, 5), widen(c0 >> 5 & 63, 6), widen(c0 & 31, 5)},
                                   {widen(c1 >> 11, 5), widen(c1 >> 5 & 63, 6), widen(c1 & 31, 5)}};
    const bool four = format != DxtFormat::dxt1 || c0 > c1;
    std::uint32_t rgb[3] = {}, alpha = 255, slack = 0;
    for (int c = 0; c < 3; ++c) {
        switch (index) {
        case 0: rgb[c] = e[0][c]; break;
        case 1: rgb[c] = e[1][c]; break;
        case 2: rgb[c] = four ? (2 * e[0][c] + e[1][c] + 1) / 3 : (e[0][c] + e[1][c]) / 2; break;
        default: rgb[c] = four ? (e[0][c] + 2 * e[1][c] + 1) / 3 : 0; break;
        }
    }
    if (index >= 2 && (four || index == 2))
        slack = 0x00010101;
    if (!four && index == 3)
        alpha = 0;
    if (format == DxtFormat::dxt3) {
        const std::uint32_t nibble = block[i / 2] >> (4 * (i % 2)) & 15;
        alpha = nibble * 17;
    } else if (format == DxtFormat::dxt5) {
        const std::uint32_t a0 = block[0], a1 = block[1];
        std::uint64_t bits = 0;
        for (int k = 0; k < 6; ++k)
            bits |= std::uint64_t(block[2 + k]) << (8 * k);
        const std::uint32_t k = std::uint32_t(bits >> (3 * i) & 7);
        if (k == 0)
            alpha = a0;
        else if (k == 1)
            alpha = a1;
        else if (a0 > a1)
            alpha = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7, slack |= 0x01000000;
        else if (k < 6)
            alpha = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5, slack |= 0x01000000;
        else
            alpha = k == 6 ? 0 : 255;
    }
    return {alpha << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2], slack};
}

bool near(std::uint32_t got, const Expected& expected)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int(got >> shift & 0xFF), b = int(expected.texel >> shift & 0xFF);
        const int slack = int(expected.slack >> shift & 0xFF);
        if (a - b > slack || b - a > slack)
            return false;
    }
    return true;
}

void check(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    if (!input.load(loadDds, ".dds"))
        return;
    std::uint8_t description[ddsDescriptionSize];
    std::memcpy(description, input.file + 4, sizeof description);
    if (!namesDxtFormat(description))
        return;  // dds_fuzz's
    const std::uint8_t* file = input.file;
    const std::uint32_t fourCC = le32(file + 84);
    if (fourCC != 0x31545844 && fourCC != 0x33545844 && fourCC != 0x35545844)
        finding("a file loaded as block-compressed that names no DXT format");
    const DxtFormat format =
        fourCC == 0x31545844 ? DxtFormat::dxt1 : fourCC == 0x33545844 ? DxtFormat::dxt3 : DxtFormat::dxt5;
    const std::uint32_t flags = le32(file + 8), height = le32(file + 12), width = le32(file + 16);
    std::uint32_t longest = 1;
    for (std::uint32_t side = width > height ? width : height; side > 1; side >>= 1)
        ++longest;
    std::uint64_t fileLevels = flags & 0x20000 && le32(file + 28) > 1 ? le32(file + 28) : 1;
    if (fileLevels > longest)
        fileLevels = longest;

    const bool kept = input.record.desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC;
    if (kept && !(input.control & 0x80))
        finding("kept compressed although the device does not take the format");
    if (kept && input.record.desc.ddpfPixelFormat.dwFourCC != fourCC)
        finding("kept in another compressed format than the file's");
    if (!input.allAsAsked())
        return;  // another size than asked: only memory faults and references count
    const std::uint32_t blockBytes = format == DxtFormat::dxt1 ? 8 : 16;
    if (input.levels() < fileLevels)
        finding("the texture has fewer levels than the file");

    std::uint64_t start = 4 + 124;
    for (std::size_t index = 0; index < fileLevels; ++index) {
        const standin::Level level = input.level(index);
        const std::uint32_t w = std::max<std::uint32_t>(1, width >> index), h = std::max<std::uint32_t>(1, height >> index);
        if (level.width != w || level.height != h)
            finding("a level is not of the file's level size");
        const std::uint32_t across = (w + 3) / 4, down = (h + 3) / 4;
        const std::uint64_t levelBytes = std::uint64_t(across) * down * blockBytes;
        // The file's blocks of this level; those not wholly delivered zero.
        std::vector<std::uint8_t> blocks(std::size_t(levelBytes), 0);
        const std::uint64_t available = input.fileSize > start ? input.fileSize - start : 0;
        const std::uint64_t whole = (available < levelBytes ? available : levelBytes) / blockBytes * blockBytes;
        if (whole)
            std::memcpy(blocks.data(), file + start, std::size_t(whole));
        if (kept) {
            if (level.fourCC != fourCC || level.bytes != levelBytes)
                finding("a compressed level is not of the file's format and size");
            if (std::memcmp(level.pixels, blocks.data(), blocks.size()) != 0)
                oracle::fault("loader-texel", "a compressed level differs from the file's blocks");
        } else if (!Input::holdsImage(level)) {
            input.expectLevel(index, [](std::uint32_t, std::uint32_t) { return 0u; });  // zero, or a finding
        } else {
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x) {
                    const std::uint64_t at = (std::uint64_t(y / 4) * across + x / 4) * blockBytes;
                    const Expected expected =
                        at < whole ? referenceTexel(format, blocks.data() + at, int(y % 4 * 4 + x % 4)) : Expected{0, 0};
                    std::uint32_t texel;
                    std::memcpy(&texel, level.row(y) + std::size_t(x) * 4, 4);
                    if (near(texel, expected))
                        continue;
                    if (level.lockPitch < 0 && Input::isZero(level))
                        break;  // refused, and zeroed
                    std::fprintf(stderr, "level %zu pixel (%u, %u) is %08x, the blocks give %08x\n", index, x, y,
                                 texel, expected.texel);
                    oracle::fault(level.lockPitch < 0 ? "negative-pitch-unwritten" : "dxt-texel",
                                  "a decoded texel differs from the reference decoding");
                }
        }
        start += levelBytes;
    }
}

}  // namespace

MORVA_FUZZ_TARGET(check)
