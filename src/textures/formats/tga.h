#pragma once
// TGA replacement files as bytes (tga_load.cpp reads them). No Windows
// headers, so it builds natively for tests and fuzzing.

#include "textures/formats/image_rules.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// ---- TGA: 18-byte header, ID field, rows of 3- or 4-byte pixels without gaps.

inline constexpr std::size_t tgaHeaderSize = 18;

struct TgaImage {
    std::uint32_t width, height;
    std::uint32_t bitsPerPixel;  // 24 or 32
    std::uint32_t idLength;      // bytes between the header and the first row
    std::uint32_t rowBytes;      // one file row
    bool bottomUp;               // descriptor bit 5 clear
    bool rightToLeft;            // descriptor bit 4 set
};

namespace image_detail {

// Which rule of the TGA form a header breaks: the image type first, as the
// other fields mean little in another form.
constexpr ImageRefusal tgaFormRefusal(std::uint32_t imageType, std::uint32_t mapType, std::uint32_t mapLength,
                                      std::uint32_t depth)
{
    if (imageType >= 9 && imageType <= 11)
        return refusal(ImageProblem::tgaCompressed, 0, 0, imageType);
    if (imageType == 1 || mapType != 0 || mapLength != 0)
        return refusal(ImageProblem::tgaColourMapped, 0, 0, imageType);
    if (imageType == 3)
        return refusal(ImageProblem::tgaGreyscale, 0, 0, imageType);
    if (imageType != 2)
        return refusal(ImageProblem::tgaImageType, 0, 0, imageType);
    return refusal(ImageProblem::bitDepth, 0, 0, depth);
}

}  // namespace image_detail

// Only uncompressed true-colour without a colour map is read; `why` says
// which rule a refused header breaks.
constexpr std::optional<TgaImage> parseTgaHeader(const std::uint8_t (&header)[tgaHeaderSize], ImageRefusal& why)
{
    using image_detail::le16;
    const std::uint32_t idLength = header[0], mapType = header[1], imageType = header[2];
    const std::uint32_t mapLength = le16(header + 5), width = le16(header + 12), height = le16(header + 14);
    const std::uint32_t depth = header[16], descriptor = header[17];
    why = {};
    if ((depth != 24 && depth != 32) || mapLength != 0 || imageType != 2 || mapType != 0) {
        why = image_detail::tgaFormRefusal(imageType, mapType, mapLength, depth);
        return std::nullopt;
    }
    if (!textureSideAccepted(width) || !textureSideAccepted(height)) {
        why = image_detail::sideRefusal(width, height);
        return std::nullopt;
    }
    return TgaImage{width,          height, depth, idLength, width * (depth / 8), (descriptor & 0x20) == 0,
                    (descriptor & 0x10) != 0};
}

constexpr std::optional<TgaImage> parseTgaHeader(const std::uint8_t (&header)[tgaHeaderSize])
{
    ImageRefusal why;
    return parseTgaHeader(header, why);
}

// The byte after the last pixel of the file's last row.
constexpr std::uint64_t tgaPixelsEnd(const TgaImage& image)
{
    return tgaHeaderSize + std::uint64_t(image.idLength) + std::uint64_t(image.rowBytes) * image.height;
}
