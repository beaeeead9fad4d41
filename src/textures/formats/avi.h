#pragma once
// AVI replacement files: the frame sizes taken, the video clock's arithmetic
// and frame copies (avi_load.cpp opens the file, video_textures.cpp plays it).
// No Windows headers, so it builds natively for tests and fuzzing.

#include "textures/formats/image_rules.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// A video's sides must be powers of two up to this.
inline constexpr std::uint32_t maxVideoSide = 4096;

constexpr std::uint32_t videoLevels(std::uint32_t width, std::uint32_t height)
{
    return mipLevelCount(width < height ? width : height);
}

// The frame size a video file reports: each side a power of two (1 counts) up to 4096.
constexpr bool videoSizeAccepted(std::uint32_t width, std::uint32_t height)
{
    return isPowerOfTwo(width) && isPowerOfTwo(height) && width <= maxVideoSide && height <= maxVideoSide;
}

// Why videoSizeAccepted says no (problem none when it says yes).
constexpr ImageRefusal videoSizeRefusal(std::uint32_t width, std::uint32_t height)
{
    using image_detail::refusal;
    if (width == 0 || height == 0)
        return refusal(ImageProblem::sideZero, width, height);
    if (!isPowerOfTwo(width) || !isPowerOfTwo(height))
        return refusal(ImageProblem::sideNotPowerOfTwo, width, height, isPowerOfTwo(width) ? height : width);
    if (width > maxVideoSide || height > maxVideoSide)
        return refusal(ImageProblem::sideOverCap, width, height, maxVideoSide);
    return {};
}

// The frame due `elapsed` counts after the clock started: rate = dwRate / dwScale
// whole frames per second, looping after `length` frames. A scale or a length
// of 0 (a broken file) shows frame 0.
std::uint32_t videoFrameIndex(std::uint32_t dwRate, std::uint32_t dwScale, std::uint32_t length,
                              std::int64_t elapsed, std::int64_t frequency);

// A decompressed frame: where its pixel rows are, what its bitmap header says
// of them, and how many bytes from `bits` on really hold the frame.
struct VideoFrame {
    const std::uint8_t* bits;  // the first byte of the pixel rows
    std::int32_t width;
    std::int32_t height;       // negative: rows stored top-down
    std::uint16_t bitCount;    // 32, 24 or 16
    std::size_t size;          // bytes delivered from `bits` on; nothing past them is read
    // The colour masks of a BI_BITFIELDS frame; all 0 for BI_RGB (16 bits are then 5-5-5).
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

// The bitmap header's compression values that are pixels as they are.
constexpr std::uint32_t videoBiRgb = 0, videoBiBitfields = 3;

// True for a format whose frames are stored as plain pixel rows (BI_RGB or
// BI_BITFIELDS), which the file's own bytes give without a decompressor.
// `format` holds `formatBytes` bytes, starting with a bitmap header.
bool uncompressedVideoFormat(const std::uint8_t* format, std::size_t formatBytes);

// Where a decompressor's packed bitmap puts its pixels: after the header, the
// three masks a BI_BITFIELDS bitmap with a 40-byte header carries, and the
// colour table. `header` is a whole 40-byte header the platform wrote.
std::uint64_t packedBitmapPixelOffset(const std::uint8_t* header);

// How many pixel bytes a decompressor's packed bitmap holds: its size of
// image, or for an uncompressed one that leaves it 0, its rows' size.
std::uint64_t packedBitmapImageBytes(const std::uint8_t* header);

// The frame in a block of bytes as a decompressor returns it: `headerBytes`
// bytes of format (a bitmap header, then, for BI_BITFIELDS with a 40-byte
// header, its masks) known to precede the pixels, then `deliveredBytes` bytes
// of pixels known to be there. The header's own sizes are not trusted: a
// header larger than the format, shorter than 40 bytes, a depth other than 16,
// 24 or 32, masks it cannot decode, or no pixels at all give none.
std::optional<VideoFrame> parseVideoFrame(const std::uint8_t* block, std::size_t headerBytes,
                                          std::size_t deliveredBytes);

// Copies the frame top-down into a locked 32-bit surface, at most width x
// height pixels and never past the frame's delivered bytes or the surface;
// pixels of that area that were not delivered become 0. 24- and 16-bit frames
// are widened to X8R8G8B8 with alpha 0xFF. False for a format it cannot read.
bool copyVideoFrame(const VideoFrame& frame, std::uint32_t width, std::uint32_t height, std::uint8_t* surface,
                    std::ptrdiff_t pitch, std::uint32_t surfaceWidth, std::uint32_t surfaceHeight);
