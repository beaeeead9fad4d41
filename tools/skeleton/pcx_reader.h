#pragma once
// The game's own texture files, PCX, read into colours. The game keeps its
// textures as 8-bit PCX with a 256-colour palette at the end; the older kinds
// (1 to 4 bits in up to four planes with the header's 16 colours, and 24- and
// 32-bit colour as three or four planes of 8 bits) are read too, so that a
// picture of any kind can be handed to an author to edit. Free of Windows
// headers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest picture read: 4096x4096 pixels in all (64 MB of colours), each
// side at most 8192; a game texture is far smaller.
inline constexpr unsigned pcxSideLimit = 8192;
inline constexpr std::size_t pcxPixelLimit = std::size_t(4096) * 4096;

struct PcxImage {
    unsigned width = 0;
    unsigned height = 0;
    unsigned bitsPerPixel = 0;  // in each plane
    unsigned planes = 0;
    // 8 bits in one plane with the 256-colour palette: the game's own kind.
    bool indexed256() const { return bitsPerPixel == 8 && planes == 1; }
    // Blue, green, red, alpha for each pixel, top row first, no padding.
    std::vector<std::uint8_t> bgra;
};

struct PcxReading {
    bool ok = false;
    PcxImage image;       // when ok
    std::string problem;  // when not: what is wrong with the file, in words
};

PcxReading readPcx(const std::uint8_t* data, std::size_t size);
