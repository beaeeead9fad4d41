/*
 * Works out which frame of a video is due, checks the bitmap header that describes a frame, and
 * copies the frame's pixels into a 32-bit surface. parseVideoFrame turns a header and a byte count
 * into a VideoFrame, and copyVideoFrame reads the pixels through it; both ask pixelsOf which
 * layouts are accepted. Header fields are read byte by byte at their offsets, so a block needs no
 * alignment. Nothing here keeps state between calls.
 */
#include "textures/formats/avi.h"

#include <algorithm>
#include <cstring>

std::uint32_t videoFrameIndex(std::uint32_t dwRate, std::uint32_t dwScale, std::uint32_t length,
                              std::int64_t elapsed, std::int64_t frequency)
{
    // All three are divisors below.
    if (dwScale == 0 || length == 0 || frequency <= 0)
        return 0;
    std::uint32_t rate = dwRate / dwScale;
    // Multiplying before dividing keeps the part of a second: 30000 / 1001 gives 29 frames a
    // second, and 2500 counts at 1000 a second make 72500 / 1000 = 72, which a 50-frame video
    // shows as frame 22.
    std::int64_t due = std::int64_t(std::uint64_t(rate) * std::uint64_t(elapsed)) / frequency;
    return std::uint32_t(due) % length;
}

namespace {

// The fields of a bitmap header this code reads, by their offsets.
constexpr std::size_t headerSize = 40, masksOffset = 40, maskBytes = 12;

// The top byte becomes unsigned before its shift, because 0x80 or more shifted by 24 does not fit
// a signed int.
std::uint32_t read32(const std::uint8_t* p) { return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t(p[3]) << 24; }
std::uint16_t read16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// How a frame's pixels are laid out, from its depth and masks.
enum class Pixels { none, x8r8g8b8, r8g8b8, x1r5g5b5, r5g6b5 };

Pixels pixelsOf(std::uint16_t bitCount, std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    const bool noMasks = red == 0 && green == 0 && blue == 0;
    switch (bitCount) {
    case 32:
        // Only the surface's own channel order passes, which lets copyVideoFrame copy 32-bit rows
        // unchanged.
        return noMasks || (red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) ? Pixels::x8r8g8b8 : Pixels::none;
    case 24:
        return noMasks ? Pixels::r8g8b8 : Pixels::none;
    case 16:
        if (noMasks || (red == 0x7C00 && green == 0x03E0 && blue == 0x001F))
            return Pixels::x1r5g5b5;
        return red == 0xF800 && green == 0x07E0 && blue == 0x001F ? Pixels::r5g6b5 : Pixels::none;
    default:
        return Pixels::none;
    }
}

// The top bits are repeated at the bottom so the full range is reached: 31 becomes 248 | 7 = 255,
// and 0 stays 0.
std::uint32_t widen5(std::uint32_t v) { return v << 3 | v >> 2; }
std::uint32_t widen6(std::uint32_t v) { return v << 2 | v >> 4; }

}  // namespace

bool uncompressedVideoFormat(const std::uint8_t* format, std::size_t formatBytes)
{
    if (!format || formatBytes < headerSize)
        return false;
    const std::uint32_t compression = read32(format + 16);
    return compression == videoBiRgb || compression == videoBiBitfields;
}

std::uint64_t packedBitmapPixelOffset(const std::uint8_t* header)
{
    const std::uint32_t size = read32(header);
    const bool masks = read32(header + 16) == videoBiBitfields && size < masksOffset + maskBytes;
    // A 40-byte BI_BITFIELDS header without colours gives 40 + 12 = 52; a 40-byte BI_RGB header
    // with 256 colours gives 40 + 1024 = 1064.
    return std::uint64_t(size) + (masks ? maskBytes : 0) + std::uint64_t(read32(header + 32)) * 4;
}

std::uint64_t packedBitmapImageBytes(const std::uint8_t* header)
{
    const std::uint32_t sizeImage = read32(header + 20);
    // A compressed format that states no size returns 0, since its rows do not tell how many bytes
    // it takes.
    if (sizeImage != 0 || !uncompressedVideoFormat(header, headerSize))
        return sizeImage;
    const std::uint32_t width = read32(header + 4), height = read32(header + 8);
    // The sign is removed in unsigned arithmetic, so even the lowest 32-bit height has a defined
    // result.
    const std::uint64_t rows = std::int32_t(height) < 0 ? 0u - height : height;
    // Rows round up to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes.
    return (std::uint64_t(width) * read16(header + 14) + 31) / 32 * 4 * rows;
}

std::optional<VideoFrame> parseVideoFrame(const std::uint8_t* block, std::size_t headerBytes,
                                          std::size_t deliveredBytes)
{
    // No pixels: the picture shown before stays.
    if (!block || headerBytes < headerSize || deliveredBytes == 0)
        return std::nullopt;
    const std::uint32_t size = read32(block);
    if (size < headerSize || size > headerBytes)
        return std::nullopt;
    // The pixels start after all `headerBytes`, not after the header's own size, because masks may
    // lie between the two.
    VideoFrame frame{block + headerBytes, std::int32_t(read32(block + 4)), std::int32_t(read32(block + 8)),
                     read16(block + 14), deliveredBytes, 0, 0, 0};
    const std::uint32_t compression = read32(block + 16);
    if (compression == videoBiBitfields) {
        // The masks follow a 40-byte header, or are the next fields of a larger one.
        if (headerBytes < masksOffset + maskBytes)
            return std::nullopt;
        frame.redMask = read32(block + masksOffset);
        frame.greenMask = read32(block + masksOffset + 4);
        frame.blueMask = read32(block + masksOffset + 8);
        // pixelsOf reads three zero masks as BI_RGB, so a BI_BITFIELDS frame without masks has to
        // be refused here.
        if (frame.redMask == 0 && frame.greenMask == 0 && frame.blueMask == 0)
            return std::nullopt;
    } else if (compression != videoBiRgb) {
        return std::nullopt;
    }
    if (frame.width <= 0 || frame.height == 0 ||
        pixelsOf(frame.bitCount, frame.redMask, frame.greenMask, frame.blueMask) == Pixels::none)
        return std::nullopt;
    return frame;
}

bool copyVideoFrame(const VideoFrame& frame, std::uint32_t width, std::uint32_t height, std::uint8_t* surface,
                    std::ptrdiff_t pitch, std::uint32_t surfaceWidth, std::uint32_t surfaceHeight)
{
    if (!frame.bits || !surface || frame.width <= 0 || frame.height == 0)
        return false;
    const Pixels pixels = pixelsOf(frame.bitCount, frame.redMask, frame.greenMask, frame.blueMask);
    if (pixels == Pixels::none)
        return false;
    const std::uint32_t frameWidth = std::uint32_t(frame.width);
    const std::uint32_t frameHeight = frame.height < 0 ? 0u - std::uint32_t(frame.height) : std::uint32_t(frame.height);
    const bool topDown = frame.height < 0;
    // pixelsOf let through only 16, 24 and 32 bits and the width is above 0, so this and `stride`
    // are never 0 as divisors below.
    const std::uint32_t bytesPerPixel = frame.bitCount / 8u;
    // Bitmap rows are padded to four bytes.
    const std::uint64_t stride = (std::uint64_t(frameWidth) * frame.bitCount + 31) / 32 * 4;
    const std::uint32_t columns = std::min({width, frameWidth, surfaceWidth});
    const std::uint32_t rows = std::min({height, frameHeight, surfaceHeight});

    for (std::uint32_t j = 0; j < rows; ++j) {
        // In a bottom-up frame of 4 rows, surface row 0 comes from stored row 3.
        const std::uint64_t sourceRow = topDown ? j : frameHeight - 1 - j;
        // The row's pixels that lie within the delivered bytes (no product that can overflow).
        std::uint32_t delivered = 0;
        const std::uint8_t* source = frame.bits;
        if (sourceRow <= frame.size / stride) {
            const std::uint64_t start = stride * sourceRow;
            source += start;
            // With 100 bytes and a stride of 16, row 6 starts at 96 and its last 4 bytes hold one
            // 24-bit pixel; row 7 fails the test above and delivers none.
            delivered = std::uint32_t(std::min<std::uint64_t>(columns, (frame.size - start) / bytesPerPixel));
        }
        std::uint8_t* target = surface + std::ptrdiff_t(j) * pitch;
        // A row with nothing delivered is cleared across all its columns, so old surface contents
        // do not show through.
        std::memset(target + std::size_t(delivered) * 4, 0, std::size_t(columns - delivered) * 4);
        if (pixels == Pixels::x8r8g8b8) {
            // The fourth byte is copied as stored; only the widened formats get alpha 0xFF.
            std::memcpy(target, source, std::size_t(delivered) * 4);
            continue;
        }
        for (std::uint32_t x = 0; x < delivered; ++x) {
            std::uint32_t pixel;
            if (pixels == Pixels::r8g8b8) {
                pixel = 0xFF000000u | std::uint32_t(source[3 * x + 2]) << 16 | std::uint32_t(source[3 * x + 1]) << 8 |
                        source[3 * x];
            } else if (pixels == Pixels::x1r5g5b5) {
                std::uint32_t p = read16(source + 2 * x);
                // Bit 15 carries no colour and is masked off: 0xFC00 and 0x7C00 both become
                // 0xFFFF0000.
                pixel = 0xFF000000u | widen5((p >> 10) & 31) << 16 | widen5((p >> 5) & 31) << 8 | widen5(p & 31);
            } else {
                std::uint32_t p = read16(source + 2 * x);
                pixel = 0xFF000000u | widen5(p >> 11) << 16 | widen6((p >> 5) & 63) << 8 | widen5(p & 31);
            }
            // Copying bytes avoids requiring that `surface` and `pitch` be aligned to four.
            std::memcpy(target + 4 * x, &pixel, 4);
        }
    }
    return true;
}
