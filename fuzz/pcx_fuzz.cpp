// Any bytes as a PCX file, read from a heap block of exactly their size (a
// read past it is caught). The answer must agree with a plain reading of the
// format written here from its documentation: for the 8-bit kinds (one plane
// with the 256 colours at the end, three planes of red, green and blue), the
// run-length stream decoded whole first, then the pixels picked out of it; for
// every kind, the picture the header's corners give, opaque unless it has four
// planes.
#include "oracle.h"
#include "pcx_reader.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

unsigned word(const std::uint8_t* at) { return at[0] | at[1] << 8; }

// The plain reading of the two 8-bit kinds; false where the file cannot be read.
bool plainReading(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& bgra, bool& known)
{
    known = size >= 128 && data[0] == 0x0A && data[2] <= 1 && data[3] == 8 && (data[65] == 1 || data[65] == 3);
    if (!known)
        return false;
    const unsigned planes = data[65], line = word(data + 66);
    const unsigned width = word(data + 8) - word(data + 4) + 1, height = word(data + 10) - word(data + 6) + 1;
    if (word(data + 8) < word(data + 4) || word(data + 10) < word(data + 6) || width > 8192 || height > 8192 ||
        std::size_t(width) * height > std::size_t(4096) * 4096 || line < width) {
        known = false;  // the reader's own limits, not the format's
        return false;
    }
    std::size_t end = size;
    if (planes == 1) {
        if (size < 128 + 769 || data[size - 769] != 0x0C)
            return false;
        end = size - 769;
    }
    const std::size_t needed = std::size_t(height) * planes * line;
    std::vector<std::uint8_t> stream;
    for (std::size_t at = 128; at < end && stream.size() < needed;) {
        if (data[2] == 1 && data[at] >= 0xC0) {
            if (at + 1 >= end)
                return false;
            stream.insert(stream.end(), data[at] & 0x3F, data[at + 1]);
            at += 2;
        } else {
            stream.push_back(data[at++]);
        }
    }
    if (stream.size() < needed)
        return false;
    bgra.resize(std::size_t(width) * height * 4);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const std::uint8_t* row = stream.data() + std::size_t(y) * planes * line;
            std::uint8_t* pixel = bgra.data() + (std::size_t(y) * width + x) * 4;
            if (planes == 1) {
                const std::uint8_t* colour = data + size - 768 + row[x] * 3;
                pixel[0] = colour[2], pixel[1] = colour[1], pixel[2] = colour[0];
            } else {
                pixel[0] = row[2 * line + x], pixel[1] = row[line + x], pixel[2] = row[x];
            }
            pixel[3] = 0xFF;
        }
    return true;
}

void check(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(block.get(), data, size);
    const PcxReading reading = readPcx(block.get(), size);

    bool known = false;
    std::vector<std::uint8_t> plain;
    const bool plainOk = plainReading(block.get(), size, plain, known);
    if (known) {
        oracle::expect(reading.ok == plainOk, "pcx-verdict", "the reader and the plain reading disagree on the file");
        if (plainOk)
            oracle::expect(reading.image.bgra == plain, "pcx-colours", "the colours differ from the plain reading");
    }
    if (!reading.ok) {
        oracle::expect(!reading.problem.empty(), "pcx-silent", "a refusal without a reason");
        return;
    }
    const PcxImage& image = reading.image;
    oracle::expect(image.width == word(block.get() + 8) - word(block.get() + 4) + 1u &&
                       image.height == word(block.get() + 10) - word(block.get() + 6) + 1u,
                   "pcx-size", "the size is not the header's corners");
    oracle::expect(image.bgra.size() == std::size_t(image.width) * image.height * 4, "pcx-pixels",
                   "the colours do not cover the picture");
    if (image.planes != 4)
        for (std::size_t i = 3; i < image.bgra.size(); i += 4)
            oracle::expect(image.bgra[i] == 0xFF, "pcx-alpha", "a pixel of a picture without alpha is not opaque");
}

}  // namespace

MORVA_FUZZ_TARGET(check)
