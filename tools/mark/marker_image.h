#pragma once
// The image a texture-pack author puts into the game in place of a texture:
// 8-bit indexed pixels that begin with the marker naming a replacement file,
// the rest a magenta and black checkerboard, written as PCX (the game's own
// texture format), as an 8-bit BMP or as a GIF. Free of Windows headers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The library loads replacements with sides up to this; a marked texture
// larger than that is no texture the game would have.
inline constexpr unsigned markSideLimit = 8192;

// Why the library's marker reader would not find this name in a texture's
// pixels as the file to load, or none when it would.
std::optional<std::string> markNameProblem(const std::string& name);

// The marker's bytes for a name: the signature, the word, the name and its end.
std::vector<std::uint8_t> markerBytes(const std::string& name);

// The palette of every image written: index i is red i, green 0, blue i, a
// ramp from black (0) to magenta (255). The checkerboard uses its two ends;
// the marker's bytes show as a dark purple strip at the top. Every index has
// its own colour, so a decoder's colours give back the indices (red = index).
using Palette = std::array<std::uint8_t, 256 * 3>;
Palette markPalette();

inline constexpr std::uint8_t checkerDark = 0x00;
inline constexpr std::uint8_t checkerBright = 0xFF;

// The pixels as the game holds them in memory: top row first, `width` bytes a
// row, no padding; the marker first (across rows when they are short), then
// the checkerboard. The name must have no problem and the size must hold the
// marker.
std::vector<std::uint8_t> markedPixels(const std::string& name, unsigned width, unsigned height);

enum class MarkFormat { pcx, bmp };

// A whole file of `pixels` (width*height bytes, top row first) with the palette.
// PCX: version 5, 8 bits, one plane, run-length encoded, even bytes per line,
// the 256 colours after a byte 0x0C at the end.
std::vector<std::uint8_t> encodePcx(const std::vector<std::uint8_t>& pixels, unsigned width, unsigned height,
                                    const Palette& palette);
// BMP: 8 bits, 256 palette entries, rows bottom-up, each padded to 4 bytes.
std::vector<std::uint8_t> encodeBmp(const std::vector<std::uint8_t>& pixels, unsigned width, unsigned height,
                                    const Palette& palette);
// GIF (89a): the palette as its global colour table, one image, not
// interlaced. The pixels are coded one LZW code each (9 bits) with a clear
// code before the table would grow, which any GIF decoder reads.
std::vector<std::uint8_t> encodeGif(const std::vector<std::uint8_t>& pixels, unsigned width, unsigned height,
                                    const Palette& palette);
