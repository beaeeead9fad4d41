#pragma once
// Block-compressed DDS files (FourCC DXT1, DXT3, DXT5) as bytes: which
// descriptions are read, how large each level is, and how a level's 4x4
// blocks become 32-bit texels (A8R8G8B8, blue in the lowest byte) when the
// device cannot take the compressed format itself. No Windows headers, so it
// builds natively for tests and fuzzing.
//
// A replacement file is whatever a texture pack put in the folder: every size
// here is checked before it is used, and a level's bytes are never read past
// what the file delivered.

#include "textures/formats/image_rules.h"

#include <cstddef>
#include <cstdint>
#include <optional>

enum class DxtFormat : std::uint8_t { dxt1, dxt3, dxt5 };

constexpr std::uint32_t makeFourCC(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}

inline constexpr std::uint32_t fourCCDxt1 = makeFourCC('D', 'X', 'T', '1');
inline constexpr std::uint32_t fourCCDxt3 = makeFourCC('D', 'X', 'T', '3');
inline constexpr std::uint32_t fourCCDxt5 = makeFourCC('D', 'X', 'T', '5');

constexpr std::optional<DxtFormat> dxtFormatOf(std::uint32_t fourCC)
{
    if (fourCC == fourCCDxt1)
        return DxtFormat::dxt1;
    if (fourCC == fourCCDxt3)
        return DxtFormat::dxt3;
    if (fourCC == fourCCDxt5)
        return DxtFormat::dxt5;
    return std::nullopt;
}

constexpr std::uint32_t dxtFourCC(DxtFormat format)
{
    return format == DxtFormat::dxt1 ? fourCCDxt1 : format == DxtFormat::dxt3 ? fourCCDxt3 : fourCCDxt5;
}

constexpr const char* dxtName(DxtFormat format)
{
    return format == DxtFormat::dxt1 ? "DXT1" : format == DxtFormat::dxt3 ? "DXT3" : "DXT5";
}

// Bytes of one 4x4 block: colour only (DXT1), or alpha then colour.
constexpr std::uint32_t dxtBlockBytes(DxtFormat format) { return format == DxtFormat::dxt1 ? 8 : 16; }

// Blocks across or down a side: a partial block at the edge is a whole block.
constexpr std::uint32_t dxtBlocks(std::uint32_t side) { return side < 4 ? 1 : (side + 3) / 4; }

// A level's bytes in the file: its blocks row by row, no gaps.
constexpr std::uint64_t dxtLevelBytes(DxtFormat format, std::uint32_t width, std::uint32_t height)
{
    return std::uint64_t(dxtBlocks(width)) * dxtBlocks(height) * dxtBlockBytes(format);
}

namespace dds {
inline constexpr std::size_t fourCCAt = 80;
inline constexpr std::uint32_t formatFourCC = 0x4;
}  // namespace dds

struct DxtImage {
    std::uint32_t width, height;  // of the top level
    DxtFormat format;
    std::uint32_t levels;         // in the file and in the texture: 1 without a chain
};

// Whether the description after "DDS " names one of the three
// block-compressed formats; the uncompressed rules read every other one.
constexpr bool namesDxtFormat(const std::uint8_t (&description)[ddsDescriptionSize])
{
    using image_detail::le32;
    return (le32(description + dds::formatFlagsAt) & dds::formatFourCC) &&
           dxtFormatOf(le32(description + dds::fourCCAt));
}

// A block-compressed description: the size rules of every still image, and
// a level count of at least 1 and at most the chain down to 1 x 1 (a count
// of 0, or none, reads the top level alone).
constexpr std::optional<DxtImage> parseDxtDescription(const std::uint8_t (&description)[ddsDescriptionSize],
                                                      ImageRefusal& why)
{
    using image_detail::le32;
    const std::uint32_t size = le32(description + dds::sizeAt), flags = le32(description + dds::flagsAt);
    const std::uint32_t width = le32(description + dds::widthAt), height = le32(description + dds::heightAt);
    const auto format = dxtFormatOf(le32(description + dds::fourCCAt));
    why = {};
    if (size != ddsDescriptionSize) {
        why = image_detail::refusal(ImageProblem::ddsDescriptionSize, 0, 0, size);
        return std::nullopt;
    }
    if (!format || !(le32(description + dds::formatFlagsAt) & dds::formatFourCC)) {
        why = image_detail::refusal(ImageProblem::ddsPixelFormat, 0, 0, le32(description + dds::fourCCAt));
        return std::nullopt;
    }
    if (why = image_detail::sideRefusal(width, height); why.problem != ImageProblem::none)
        return std::nullopt;
    std::uint32_t levels = 1;
    if (flags & dds::flagMipMapCount) {
        const std::uint32_t counted = le32(description + dds::mipMapCountAt);
        const std::uint32_t mostLevels = stillImageLevels(width, height) + 1;
        levels = counted == 0 ? 1 : counted > mostLevels ? mostLevels : counted;
    }
    return DxtImage{width, height, *format, levels};
}

// The 16 texels of one block, row by row, as the device would sample them.
void decodeDxtBlock(DxtFormat format, const std::uint8_t* block, std::uint32_t (&texels)[16]);

// Decodes a width x height level from source, of which only the first
// `delivered` bytes came from the file, into rows at destination (the top
// row; each `pitch` bytes from the one above, negative for rows bottom-up in
// memory; width x 4 bytes each, known to fit). The texels of a block the
// file did not wholly deliver are 0.
void decodeDxtLevel(DxtFormat format, const std::uint8_t* source, std::size_t delivered, std::uint32_t width,
                    std::uint32_t height, std::uint8_t* destination, std::ptrdiff_t pitch);
