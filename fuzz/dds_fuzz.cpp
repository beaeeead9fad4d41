// Any bytes as a replacement .dds, through loadDds end to end (loader_fuzz.h);
// the block-compressed ones are checked by dxt_fuzz.cpp. A loaded texture is
// held to a reading of the file written here from the DDS format's own
// documentation, not from the loader's code:
// - after "DDS " comes the 124-byte DDS_HEADER; dwMipMapCount counts the
//   levels only when dwFlags holds DDSD_MIPMAPCOUNT (0x20000), and a count of
//   0 there, as without the flag, means the one top level (as readers of the
//   format take it, and as this loader's own DXT path does);
// - the file's levels follow each other, largest first, level k being
//   max(1, W >> k) x max(1, H >> k) pixels of dwRGBBitCount / 8 bytes, rows
//   top-down with no gaps; there are never more than the larger side halves
//   to 1 (its bit length); a level stays at its place in the file whether or
//   not the texture can take it;
// - each level of the texture that the file gives holds exactly its texels
//   (24-bit ones with alpha 0xFF, zero where the file ends);
// - any level of the texture past those (a chain that the platform made
//   longer than the file's, as for DDSCAPS_MIPMAP | DDSCAPS_COMPLEX without
//   a count) holds the level above as the blitter shrinks it, or zeros, or the
//   file's further levels at their offsets: never the new surface's memory.
#include "loader_fuzz.h"

#include "textures/formats/dxt.h"

#include <algorithm>

namespace {

using namespace loader_fuzz;

constexpr std::uint32_t ddsdMipMapCount = 0x20000;
// DDS_HEADER offsets, counted from the start of the file.
constexpr std::size_t flagsAt = 8, heightAt = 12, widthAt = 16, mipMapCountAt = 28, bitCountAt = 88;

void check(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    if (!input.load(loadDds, ".dds"))
        return;
    std::uint8_t description[ddsDescriptionSize];
    std::memcpy(description, input.file + 4, sizeof description);
    if (namesDxtFormat(description))
        return;  // dxt_fuzz's
    const std::uint8_t* file = input.file;
    const std::uint32_t flags = le32(file + flagsAt), height = le32(file + heightAt), width = le32(file + widthAt);
    const std::uint32_t bytesPerPixel = le32(file + bitCountAt) / 8;
    std::uint32_t longest = 1;
    for (std::uint32_t side = width > height ? width : height; side > 1; side >>= 1)
        ++longest;
    std::uint64_t fileLevels = 1;
    if (flags & ddsdMipMapCount && le32(file + mipMapCountAt) > 1)
        fileLevels = le32(file + mipMapCountAt);
    if (fileLevels > longest)
        fileLevels = longest;

    if (!input.allAsAsked())
        return;  // another size than asked: only memory faults and references count
    auto fileLevelTexels = [&](std::size_t index, std::uint64_t start) {
        return [&input, index, start, bytesPerPixel](std::uint32_t x, std::uint32_t y) {
            const std::uint64_t w = input.level(index).width;
            return fileTexel(input.file, input.fileSize, start + (std::uint64_t(y) * w + x) * bytesPerPixel,
                             bytesPerPixel);
        };
    };
    std::uint64_t start = 4 + 124;
    const std::size_t levels = input.levels();
    bool skipped = false;  // a level above was not read: the file's bytes of it must be passed over
    for (std::size_t index = 0; index < levels && index < fileLevels; ++index) {
        const standin::Level level = input.level(index);
        if (level.width != std::max<std::uint32_t>(1, width >> index) ||
            level.height != std::max<std::uint32_t>(1, height >> index))
            loader_fuzz::finding("a level is not of the file's level size");
        // A count of 0 with DDSD_MIPMAPCOUNT is the case where the top level
        // went unread; its fault has a name of its own.
        const bool countZero = flags & ddsdMipMapCount && le32(file + mipMapCountAt) == 0;
        input.expectLevel(index, fileLevelTexels(index, start),
                          countZero ? "dds-mipcount-zero" : skipped ? "dds-skipped-level-offset" : "loader-texel");
        skipped = skipped || !Input::holdsImage(level);
        start += std::uint64_t(level.width) * level.height * bytesPerPixel;
    }
    // Levels past the file's: each made from above, zero, or the file's next
    // one (a level its lock cannot hold is zero, and the one below it may
    // still be the file's).
    for (std::size_t index = fileLevels; index < levels; ++index) {
        const standin::Level level = input.level(index);
        bool fromFile = Input::holdsImage(level);
        for (std::uint32_t y = 0; fromFile && y < level.height; ++y)
            for (std::uint32_t x = 0; fromFile && x < level.width; ++x) {
                std::uint32_t texel;
                std::memcpy(&texel, level.row(y) + std::size_t(x) * 4, 4);
                fromFile = texel == fileLevelTexels(index, start)(x, y);
            }
        start += std::uint64_t(level.width) * level.height * bytesPerPixel;
        if (fromFile || !level.bytesPerPixel || input.derivedFromAbove(index) || Input::isZero(level))
            continue;
        std::fprintf(stderr, "level %zu of %zu (%ux%u) holds neither the file's level, the level above nor zeros\n",
                     index, levels, level.width, level.height);
        oracle::fault("dds-chain-unfilled", "a level of the chain is left as the new surface's memory was");
    }
}

}  // namespace

MORVA_FUZZ_TARGET(check)
