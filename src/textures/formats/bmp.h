#pragma once
// BMP replacement files as bytes (bmp_load.cpp reads them). No Windows
// headers, so it builds natively for tests and fuzzing.

#include "textures/formats/image_rules.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// ---- BMP: 14-byte file header and the first 40 bytes of the info header;
// bottom-up rows padded to four bytes from bfOffBits.

inline constexpr std::size_t bmpHeadersSize = 54;

struct BmpImage {
    std::uint32_t width, height;
    std::uint32_t bitsPerPixel;  // 24 or 32
    std::uint32_t pixelOffset;   // bfOffBits
    std::uint32_t rowBytes;      // one file row, padding included
};

// fileBytes: the file's length, which the first row must not start beyond.
// Top-down files (negative height) are not read: the rows go in bottom-up.
// `why` says which rule a refused file breaks.
constexpr std::optional<BmpImage> parseBmpHeaders(const std::uint8_t (&headers)[bmpHeadersSize],
                                                  std::uint64_t fileBytes, ImageRefusal& why)
{
    using image_detail::le16;
    using image_detail::le32;
    using image_detail::refusal;
    why = {};
    if (le16(headers) != 0x4D42) {  // "BM"
        why = refusal(ImageProblem::notBmp);
        return std::nullopt;
    }
    const std::uint32_t pixelOffset = le32(headers + 10), bits = le16(headers + 28);
    const std::int32_t width = std::int32_t(le32(headers + 18)), height = std::int32_t(le32(headers + 22));
    if (bits != 24 && bits != 32) {
        why = refusal(ImageProblem::bitDepth, 0, 0, bits);
        return std::nullopt;
    }
    if (width <= 0 || height <= 0 || !textureSideAccepted(std::uint32_t(width)) ||
        !textureSideAccepted(std::uint32_t(height))) {
        if (width < 0)
            why = refusal(ImageProblem::bmpNegativeWidth, 0, 0, std::uint32_t(width));
        else if (height < 0)
            why = refusal(ImageProblem::bmpTopDown, 0, 0, std::uint32_t(height));
        else
            why = image_detail::sideRefusal(std::uint32_t(width), std::uint32_t(height));
        return std::nullopt;
    }
    if (pixelOffset > fileBytes) {
        why = refusal(ImageProblem::bmpPixelsPastEnd, 0, 0, pixelOffset, std::uint32_t(fileBytes));
        return std::nullopt;
    }
    const std::uint32_t rowBytes = (std::uint32_t(width) * (bits / 8) + 3) & ~std::uint32_t(3);
    return BmpImage{std::uint32_t(width), std::uint32_t(height), bits, pixelOffset, rowBytes};
}

constexpr std::optional<BmpImage> parseBmpHeaders(const std::uint8_t (&headers)[bmpHeadersSize],
                                                  std::uint64_t fileBytes)
{
    ImageRefusal why;
    return parseBmpHeaders(headers, fileBytes, why);
}

// The byte after the last texel's last byte: the filler after the last row
// holds no pixels, so a file may end without it.
constexpr std::uint64_t bmpPixelsEnd(const BmpImage& image)
{
    return std::uint64_t(image.pixelOffset) + std::uint64_t(image.rowBytes) * (image.height - 1) +
           std::uint64_t(image.width) * (image.bitsPerPixel / 8);
}
