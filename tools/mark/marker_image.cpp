#include "marker_image.h"

#include "textures/marker.h"

#include <algorithm>

namespace {

// 01 02 03 04 01 02 03 04 01 01 02 03 04 "morva" 01: what comes before the name.
constexpr std::uint8_t markerHead[markerNameOffset] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 1, 2, 3, 4,
                                                        'm', 'o', 'r', 'v', 'a', 1};
constexpr std::uint8_t nameEnd = 1;

void put16(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// One PCX scan line: runs of up to 63 equal bytes as a count byte (0xC0 | n)
// and the value; a single byte below 0xC0 as itself. A single byte of 0xC0
// or above would read as a count, so it is written as a run of one.
void encodePcxLine(std::vector<std::uint8_t>& out, const std::uint8_t* line, std::size_t length)
{
    constexpr std::size_t longestRun = 63;
    for (std::size_t at = 0; at < length;) {
        std::size_t run = 1;
        while (at + run < length && run < longestRun && line[at + run] == line[at])
            ++run;
        if (run > 1 || line[at] >= 0xC0)
            out.push_back(std::uint8_t(0xC0 | run));
        out.push_back(line[at]);
        at += run;
    }
}

}  // namespace

std::optional<std::string> markNameProblem(const std::string& name)
{
    if (name.empty())
        return "the name is empty: the marker would name no file";
    if (name.size() > markerNameLimit)
        return "the name is " + std::to_string(name.size()) + " bytes long; a marker holds at most " +
               std::to_string(markerNameLimit);
    if (name.find('\1') != std::string::npos)
        return "the name holds a byte 01, which ends the name in a marker";
    if (name.find('\0') != std::string::npos)
        return "the name holds a byte 00, which ends the file name the library opens";
    for (char separator : {'\\', '/', ':'})
        if (name.find(separator) != std::string::npos)
            return std::string("the name holds '") + separator +
                   "': it is a file name in the texture folder, not a path";
    // The library's own reader has the last word.
    const std::vector<std::uint8_t> bytes = markerBytes(name);
    if (parseMarker(bytes.data(), bytes.size()) != name)
        return "the library's marker reader does not read this name back";
    return std::nullopt;
}

std::vector<std::uint8_t> markerBytes(const std::string& name)
{
    std::vector<std::uint8_t> bytes(markerNameOffset + name.size() + 1);
    std::copy(std::begin(markerHead), std::end(markerHead), bytes.begin());
    std::copy(name.begin(), name.end(), bytes.begin() + markerNameOffset);
    bytes.back() = nameEnd;
    return bytes;
}

Palette markPalette()
{
    Palette palette{};
    for (unsigned i = 0; i < 256; ++i) {
        palette[i * 3] = std::uint8_t(i);
        palette[i * 3 + 1] = 0;
        palette[i * 3 + 2] = std::uint8_t(i);
    }
    return palette;
}

std::vector<std::uint8_t> markedPixels(const std::string& name, unsigned width, unsigned height)
{
    // Eight squares across the shorter side, at least a pixel each.
    const unsigned square = std::max(1u, std::min(width, height) / 8);
    std::vector<std::uint8_t> pixels(std::size_t(width) * height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + x] = ((x / square + y / square) & 1) ? checkerBright : checkerDark;
    const std::vector<std::uint8_t> marker = markerBytes(name);
    std::copy_n(marker.begin(), std::min(marker.size(), pixels.size()), pixels.begin());
    return pixels;
}

std::vector<std::uint8_t> encodePcx(const std::vector<std::uint8_t>& pixels, unsigned width, unsigned height,
                                    const Palette& palette)
{
    const unsigned bytesPerLine = (width + 1) & ~1u;
    std::vector<std::uint8_t> out;
    out.reserve(128 + std::size_t(bytesPerLine) * height + 1 + palette.size());
    out.push_back(0x0A);  // ZSoft
    out.push_back(5);     // version 5: with the 256-colour palette at the end
    out.push_back(1);     // run-length encoded
    out.push_back(8);     // bits per pixel in a plane
    put16(out, 0);        // x and y of the top left corner
    put16(out, 0);
    put16(out, width - 1);  // x and y of the bottom right corner, inclusive
    put16(out, height - 1);
    put16(out, 72);  // dots per inch
    put16(out, 72);
    out.insert(out.end(), 48, 0);  // the 16-colour palette, unused at 8 bits
    out.push_back(0);              // reserved
    out.push_back(1);              // planes
    put16(out, bytesPerLine);
    put16(out, 1);  // the palette holds colours
    out.resize(128, 0);

    std::vector<std::uint8_t> line(bytesPerLine, 0);
    for (unsigned y = 0; y < height; ++y) {
        std::copy_n(pixels.begin() + std::ptrdiff_t(std::size_t(y) * width), width, line.begin());
        encodePcxLine(out, line.data(), line.size());
    }
    out.push_back(0x0C);
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

std::vector<std::uint8_t> encodeBmp(const std::vector<std::uint8_t>& pixels, unsigned width, unsigned height,
                                    const Palette& palette)
{
    constexpr std::uint32_t headers = 14 + 40, paletteBytes = 256 * 4;
    const std::uint32_t stride = (width + 3) & ~3u;
    const std::uint32_t imageBytes = stride * height;
    std::vector<std::uint8_t> out;
    out.reserve(headers + paletteBytes + imageBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, headers + paletteBytes + imageBytes);
    put32(out, 0);
    put32(out, headers + paletteBytes);
    put32(out, 40);  // BITMAPINFOHEADER
    put32(out, width);
    put32(out, height);  // positive: bottom-up
    put16(out, 1);       // planes
    put16(out, 8);       // bits per pixel
    put32(out, 0);       // BI_RGB
    put32(out, imageBytes);
    put32(out, 2835);  // 72 dots per inch, in pixels per metre
    put32(out, 2835);
    put32(out, 256);  // colours used
    put32(out, 0);    // all of them important
    for (unsigned i = 0; i < 256; ++i) {
        out.push_back(palette[i * 3 + 2]);
        out.push_back(palette[i * 3 + 1]);
        out.push_back(palette[i * 3]);
        out.push_back(0);
    }
    for (unsigned row = height; row-- > 0;) {
        const auto start = pixels.begin() + std::ptrdiff_t(std::size_t(row) * width);
        out.insert(out.end(), start, start + width);
        out.insert(out.end(), stride - width, 0);
    }
    return out;
}

std::vector<std::uint8_t> encodeGif(const std::vector<std::uint8_t>& pixels, unsigned width, unsigned height,
                                    const Palette& palette)
{
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    put16(out, width);
    put16(out, height);
    out.push_back(0xF7);  // a global table of 256 colours, 8 bits of each
    out.push_back(0);     // background colour
    out.push_back(0);     // no aspect ratio
    out.insert(out.end(), palette.begin(), palette.end());
    out.push_back(0x2C);  // the image
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out.push_back(0);  // no local table, not interlaced
    out.push_back(8);  // LZW minimum code size

    // Codes of 9 bits, packed from the lowest bit. A decoder adds a table entry
    // for every code after the first that follows a clear; a clear before the
    // 255th such code keeps the table from reaching 512 entries, so the codes
    // stay 9 bits wide. 256 clears, 257 ends.
    constexpr unsigned clearCode = 256, endCode = 257, codesPerClear = 250;
    std::vector<std::uint8_t> codes;
    std::uint32_t bits = 0;
    unsigned held = 0;
    auto emit = [&](unsigned code) {
        bits |= std::uint32_t(code) << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8)
            codes.push_back(std::uint8_t(bits));
    };
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % codesPerClear == 0)
            emit(clearCode);
        emit(pixels[i]);
    }
    emit(endCode);
    if (held > 0)
        codes.push_back(std::uint8_t(bits));
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t block = std::min<std::size_t>(255, codes.size() - at);
        out.push_back(std::uint8_t(block));
        out.insert(out.end(), codes.begin() + std::ptrdiff_t(at), codes.begin() + std::ptrdiff_t(at + block));
    }
    out.push_back(0);     // no more data blocks
    out.push_back(0x3B);  // trailer
    return out;
}
