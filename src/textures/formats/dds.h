#pragma once
// Uncompressed DDS replacement files as bytes (dds_load.cpp reads them; the
// compressed ones are dxt.h's). No Windows headers, so it builds natively for
// tests and fuzzing.

#include "textures/formats/image_rules.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// ---- DDS: "DDS ", a 124-byte surface description, then each level's
// top-down rows of 3- or 4-byte pixels without gaps, largest level first.

inline constexpr std::uint32_t ddsMagic = 0x20534444;  // "DDS "

struct DdsImage {
    std::uint32_t width, height;  // of the top level
    std::uint32_t bitsPerPixel;   // in the file: 24 or 32
    std::uint32_t levelsToRead;   // the levels of the texture, each read from the file in turn
    bool chainFromCaps;           // the chain's caps without a level count: the whole chain was asked for
};

// Checks the description that follows the magic and turns it, in place, into
// the one the system-memory surface is created from: no alpha caps, system
// memory, and 24-bit files widened to 32-bit texels. Everything else goes to
// the platform as the file has it, except two things a file cannot mean: a
// surface pointer, which would make the platform write wherever it points, and
// a level count beyond the longest chain the size allows. `why` says which
// rule a refused description breaks.
constexpr std::optional<DdsImage> prepareDdsDescription(std::uint8_t (&description)[ddsDescriptionSize],
                                                        ImageRefusal& why)
{
    using image_detail::le32;
    using image_detail::put32;
    using image_detail::refusal;
    const std::uint32_t size = le32(description + dds::sizeAt), flags = le32(description + dds::flagsAt);
    const std::uint32_t formatFlags = le32(description + dds::formatFlagsAt);
    const std::uint32_t bits = le32(description + dds::bitCountAt);
    const std::uint32_t width = le32(description + dds::widthAt), height = le32(description + dds::heightAt);
    why = {};
    if (size != ddsDescriptionSize || !(formatFlags & dds::formatRgb) || (bits != 24 && bits != 32)) {
        // The pixel format's four-character code, where its flag says there is one.
        constexpr std::size_t fourCharacterCodeAt = 80;
        constexpr std::uint32_t formatFourCharacterCode = 0x4;
        if (size != ddsDescriptionSize)
            why = refusal(ImageProblem::ddsDescriptionSize, 0, 0, size);
        else if (!(formatFlags & dds::formatRgb))
            why = refusal(ImageProblem::ddsPixelFormat, 0, 0,
                          formatFlags & formatFourCharacterCode ? le32(description + fourCharacterCodeAt) : 0);
        else
            why = refusal(ImageProblem::bitDepth, 0, 0, bits);
        return std::nullopt;
    }
    if (!textureSideAccepted(width) || !textureSideAccepted(height)) {
        why = image_detail::sideRefusal(width, height);
        return std::nullopt;
    }

    put32(description + dds::flagsAt, flags & ~dds::flagSurface);
    put32(description + dds::surfaceAt, 0);
    const std::uint32_t caps = le32(description + dds::capsAt);
    put32(description + dds::capsAt, (caps & ~dds::capsAlpha) | dds::capsSystemMemory);
    if (bits == 24) {
        put32(description + dds::bitCountAt, 32);
        put32(description + dds::redMaskAt, 0x00FF0000);
        put32(description + dds::greenMaskAt, 0x0000FF00);
        put32(description + dds::blueMaskAt, 0x000000FF);
    }
    // No chain has more levels than its top level's larger side can halve,
    // plus the 1-pixel level. The platform makes as many levels as it is asked
    // for, 1-pixel ones without end, so a larger count is cut to that. A count
    // of 0 is one level, as for the compressed files: the platform refuses it
    // beside the chain's caps and makes one surface without them, and that
    // level is read. The chain's caps without a count make the platform build
    // the whole chain down to 1 pixel; the description then says so itself.
    const std::uint32_t mostLevels = stillImageLevels(width, height) + 1;
    const bool chainCaps = (caps & (dds::capsMipMap | dds::capsComplex)) == (dds::capsMipMap | dds::capsComplex);
    std::uint32_t levels = 1;
    if (flags & dds::flagMipMapCount) {
        levels = le32(description + dds::mipMapCountAt);
        levels = levels == 0 ? 1 : levels > mostLevels ? mostLevels : levels;
        put32(description + dds::mipMapCountAt, levels);
    } else if (chainCaps) {
        levels = mostLevels;
        put32(description + dds::flagsAt, (flags & ~dds::flagSurface) | dds::flagMipMapCount);
        put32(description + dds::mipMapCountAt, levels);
    }
    return DdsImage{width, height, bits, levels, chainCaps && !(flags & dds::flagMipMapCount)};
}

constexpr std::optional<DdsImage> prepareDdsDescription(std::uint8_t (&description)[ddsDescriptionSize])
{
    ImageRefusal why;
    return prepareDdsDescription(description, why);
}
