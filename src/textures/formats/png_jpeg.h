#pragma once
// The size of a PNG or JPEG file, read from its own header before the
// system's decoder sees it, so that an image beyond the size rules is refused
// without the decoder allocating for it. No Windows headers: it builds
// natively for tests and fuzzing. Every byte is treated as hostile.

#include "textures/formats/image_rules.h"

#include <cstddef>
#include <cstdint>

// The longest PNG or JPEG file read: far above any image a texture pack
// holds, and it is held in memory while the system decodes it.
inline constexpr std::uint32_t maxEncodedImageBytes = 64u << 20;

struct StillImageHeader {
    enum Status : std::uint8_t {
        accepted,
        notThisFormat,  // no signature of the format at the start
        noSize,         // the signature, but no complete size header after it
        sizeRefused,    // a size outside the rules of every still image
    } status;
    std::uint32_t width, height;
};

namespace image_detail {

constexpr std::uint32_t be16(const std::uint8_t* at) { return std::uint32_t(at[0]) << 8 | at[1]; }
constexpr std::uint32_t be32(const std::uint8_t* at) { return be16(at) << 16 | be16(at + 2); }

constexpr StillImageHeader sized(std::uint32_t width, std::uint32_t height)
{
    const bool fits = textureSideAccepted(width) && textureSideAccepted(height);
    return {fits ? StillImageHeader::accepted : StillImageHeader::sizeRefused, width, height};
}

}  // namespace image_detail

// PNG: the 8-byte signature, then the IHDR chunk first of all (length 13,
// width and height big-endian).
constexpr StillImageHeader readPngHeader(const std::uint8_t* bytes, std::size_t size)
{
    using image_detail::be32;
    constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8)
        return {StillImageHeader::notThisFormat, 0, 0};
    for (std::size_t i = 0; i < 8; ++i)
        if (bytes[i] != signature[i])
            return {StillImageHeader::notThisFormat, 0, 0};
    if (size < 8 + 8 + 13 || be32(bytes + 8) != 13 || bytes[12] != 'I' || bytes[13] != 'H' || bytes[14] != 'D' ||
        bytes[15] != 'R')
        return {StillImageHeader::noSize, 0, 0};
    return image_detail::sized(be32(bytes + 16), be32(bytes + 20));
}

// JPEG: the start-of-image marker, then segments up to the first start of
// frame (any SOFn: baseline, progressive, lossless, arithmetic), whose
// height and width follow its length and precision. A height of 0 (given
// later in the scan) is not taken: its size cannot be checked beforehand.
constexpr StillImageHeader readJpegHeader(const std::uint8_t* bytes, std::size_t size)
{
    using image_detail::be16;
    if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return {StillImageHeader::notThisFormat, 0, 0};
    std::size_t at = 2;
    while (at < size) {
        if (bytes[at] != 0xFF)
            return {StillImageHeader::noSize, 0, 0};
        // Any number of 0xFF fill bytes may come before a marker.
        while (at < size && bytes[at] == 0xFF)
            ++at;
        if (at >= size)
            break;
        const std::uint32_t marker = bytes[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // markers without a segment
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return {StillImageHeader::noSize, 0, 0};  // another image, its end, or the scan: no frame before it
        if (size - at < 2)
            break;
        const std::uint32_t length = be16(bytes + at);
        if (length < 2)
            return {StillImageHeader::noSize, 0, 0};
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8 || size - at < 7)
                break;
            const std::uint32_t height = be16(bytes + at + 3), width = be16(bytes + at + 5);
            return image_detail::sized(width, height);
        }
        if (size - at < length)
            break;
        at += length;
    }
    return {StillImageHeader::noSize, 0, 0};
}
