#pragma once
// Video texture arithmetic and frame copies, free of Windows headers.

#include <cstddef>
#include <cstdint>

// The frame due `elapsed` counts after the clock started: rate = dwRate / dwScale
// whole frames per second, looping after `length` frames. A scale or a length
// of 0 (a broken file) shows frame 0.
std::uint32_t videoFrameIndex(std::uint32_t dwRate, std::uint32_t dwScale, std::uint32_t length,
                              std::int64_t elapsed, std::int64_t frequency);

// A decompressed frame as the decompressor describes it (its bitmap header).
struct VideoFrame {
    const std::uint8_t* bits;  // the first byte of the pixel rows
    std::int32_t width;
    std::int32_t height;       // negative: rows stored top-down
    std::uint16_t bitCount;    // 32, 24 or 16 (5-5-5)
};

// Copies the frame top-down into a locked 32-bit surface, at most width x
// height pixels and never past the frame or the surface; 24- and 16-bit frames
// are widened to X8R8G8B8 with alpha 0xFF. False for a format it cannot read.
bool copyVideoFrame(const VideoFrame& frame, std::uint32_t width, std::uint32_t height, std::uint8_t* surface,
                    std::ptrdiff_t pitch, std::uint32_t surfaceWidth, std::uint32_t surfaceHeight);
