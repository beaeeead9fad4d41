/*
 * Works out which video frame is due from clock counts, and copies a decoded bitmap into a locked
 * 32-bit surface. The two functions share no state: the index is plain arithmetic, and the copy
 * writes only through the pointer it is given, cropping rather than scaling.
 */
#include "video_frame.h"

#include <algorithm>
#include <cstring>

std::uint32_t videoFrameIndex(std::uint32_t dwRate, std::uint32_t dwScale, std::uint32_t length,
                              std::int64_t elapsed, std::int64_t frequency)
{
    if (dwScale == 0 || length == 0 || frequency <= 0)
        return 0;
    std::uint32_t rate = dwRate / dwScale;
    // Multiplying before dividing keeps part seconds: at 30 frames a second, 50,000,000 counts of
    // a 10,000,000 clock give 150, which a length of 100 wraps to frame 50.
    std::int64_t due = std::int64_t(std::uint64_t(rate) * std::uint64_t(elapsed)) / frequency;
    return std::uint32_t(due) % length;
}

bool copyVideoFrame(const VideoFrame& frame, std::uint32_t width, std::uint32_t height, std::uint8_t* surface,
                    std::ptrdiff_t pitch, std::uint32_t surfaceWidth, std::uint32_t surfaceHeight)
{
    if (!frame.bits || !surface || frame.width <= 0 || frame.height == 0)
        return false;
    if (frame.bitCount != 32 && frame.bitCount != 24 && frame.bitCount != 16)
        return false;
    const std::uint32_t frameWidth = std::uint32_t(frame.width);
    // Negating as unsigned gives the magnitude even for the lowest 32-bit value, which has no
    // positive signed counterpart.
    const std::uint32_t frameHeight = frame.height < 0 ? 0u - std::uint32_t(frame.height) : std::uint32_t(frame.height);
    const bool topDown = frame.height < 0;
    // Bitmap rows are padded to four bytes.
    const std::size_t stride = (std::size_t(frameWidth) * frame.bitCount + 31) / 32 * 4;
    const std::uint32_t columns = std::min({width, frameWidth, surfaceWidth});
    const std::uint32_t rows = std::min({height, frameHeight, surfaceHeight});

    for (std::uint32_t j = 0; j < rows; ++j) {
        // Bottom-up rows are read from the end: of 4 rows, target row 0 takes source row 3.
        const std::uint8_t* source = frame.bits + stride * (topDown ? j : frameHeight - 1 - j);
        std::uint8_t* target = surface + std::ptrdiff_t(j) * pitch;
        if (frame.bitCount == 32) {
            std::memcpy(target, source, std::size_t(columns) * 4);
            continue;
        }
        for (std::uint32_t x = 0; x < columns; ++x) {
            std::uint32_t pixel;
            if (frame.bitCount == 24) {
                pixel = 0xFF000000u | std::uint32_t(source[3 * x + 2]) << 16 | std::uint32_t(source[3 * x + 1]) << 8 |
                        source[3 * x];
            } else {
                std::uint16_t p = std::uint16_t(source[2 * x] | source[2 * x + 1] << 8);
                std::uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
                // Repeating the top bits below makes 31 become 255 rather than 248, and 16 become
                // 132.
                pixel = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
            }
            std::memcpy(target + 4 * x, &pixel, 4);
        }
    }
    return true;
}
