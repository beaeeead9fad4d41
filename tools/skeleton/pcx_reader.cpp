#include "pcx_reader.h"

#include <array>

namespace {

constexpr std::size_t headerBytes = 128;
constexpr std::size_t paletteBytes = 1 + 256 * 3;  // 0x0C, then red, green, blue of each index
constexpr std::uint8_t paletteMark = 0x0C;

unsigned u16(const std::uint8_t* at) { return unsigned(at[0]) | unsigned(at[1]) << 8; }

PcxReading refused(std::string problem)
{
    PcxReading reading;
    reading.problem = std::move(problem);
    return reading;
}

// The run-length coded scan lines: a byte of 0xC0 or above counts the next
// byte (1 to 63 times), any other byte is itself. Runs may cross from one
// line into the next, as some writers let them, so the bytes are read as one
// stream, a line at a time.
class Lines {
public:
    Lines(const std::uint8_t* at, const std::uint8_t* end, bool encoded) : at_(at), end_(end), encoded_(encoded) {}

    // The next `length` bytes of the stream, or false when the data end first.
    bool next(std::uint8_t* out, std::size_t length)
    {
        for (std::size_t filled = 0; filled < length;) {
            if (pending_ > 0) {
                const std::size_t take = pending_ < length - filled ? pending_ : length - filled;
                for (std::size_t i = 0; i < take; ++i)
                    out[filled + i] = value_;
                filled += take;
                pending_ -= take;
                continue;
            }
            if (at_ == end_)
                return false;
            const std::uint8_t byte = *at_++;
            if (encoded_ && byte >= 0xC0) {
                if (at_ == end_)
                    return false;
                pending_ = byte & 0x3F;
                value_ = *at_++;
            } else {
                out[filled++] = byte;
            }
        }
        return true;
    }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    bool encoded_;
    std::size_t pending_ = 0;
    std::uint8_t value_ = 0;
};

// The colour of index i in a table of red, green, blue triples.
void putColour(std::uint8_t* pixel, const std::uint8_t* table, unsigned index)
{
    pixel[0] = table[index * 3 + 2];
    pixel[1] = table[index * 3 + 1];
    pixel[2] = table[index * 3];
    pixel[3] = 0xFF;
}

// The index of pixel x in a line of `planes` planes, `bits` bits a pixel,
// the highest bits first; plane p gives bit p of the index.
unsigned packedIndex(const std::uint8_t* line, unsigned bytesPerLine, unsigned planes, unsigned bits, unsigned x)
{
    unsigned index = 0;
    for (unsigned p = 0; p < planes; ++p) {
        const std::uint8_t* plane = line + std::size_t(p) * bytesPerLine;
        const unsigned bit = x * bits;
        const unsigned value = (plane[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        index |= value << (p * bits);
    }
    return index;
}

}  // namespace

PcxReading readPcx(const std::uint8_t* data, std::size_t size)
{
    if (size < headerBytes || data[0] != 0x0A)
        return refused(size < headerBytes ? "shorter than a PCX header (128 bytes)" : "not a PCX file (no ZSoft mark)");
    if (data[2] > 1)
        return refused("unknown PCX encoding " + std::to_string(data[2]));
    const unsigned bits = data[3], planes = data[65], bytesPerLine = u16(data + 66);
    const unsigned xMin = u16(data + 4), yMin = u16(data + 6), xMax = u16(data + 8), yMax = u16(data + 10);
    if (xMax < xMin || yMax < yMin)
        return refused("the corners in the header are the wrong way round");
    PcxImage image;
    image.width = xMax - xMin + 1;
    image.height = yMax - yMin + 1;
    image.bitsPerPixel = bits;
    image.planes = planes;
    if (image.width > pcxSideLimit || image.height > pcxSideLimit ||
        std::size_t(image.width) * image.height > pcxPixelLimit)
        return refused(std::to_string(image.width) + "x" + std::to_string(image.height) +
                       " is larger than a game texture can be");
    const bool packed = (bits == 1 && planes >= 1 && planes <= 4) || ((bits == 2 || bits == 4) && planes == 1);
    const bool bytes = bits == 8 && planes >= 1 && planes <= 4 && planes != 2;
    if (!packed && !bytes)
        return refused(std::to_string(bits) + " bits in " + std::to_string(planes) +
                       " planes is no kind of PCX picture");
    if (std::size_t(bytesPerLine) * 8 < std::size_t(image.width) * bits)
        return refused("a line of " + std::to_string(bytesPerLine) + " bytes cannot hold " +
                       std::to_string(image.width) + " pixels");

    // The 256 colours sit after the pixels, at the very end of the file.
    const std::uint8_t* end = data + size;
    std::array<std::uint8_t, 256 * 3> palette{};
    if (image.indexed256()) {
        if (size < headerBytes + paletteBytes || data[size - paletteBytes] != paletteMark)
            return refused("no 256-colour palette at the end (the file may be cut short)");
        end = data + size - paletteBytes;
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = end[1 + i];
    } else if (bits == 1 && planes == 1) {
        palette = {0, 0, 0, 0xFF, 0xFF, 0xFF};  // one bit: black and white, whatever the header says
    } else {
        for (std::size_t i = 0; i < 48; ++i)
            palette[i] = data[16 + i];
    }

    image.bgra.resize(std::size_t(image.width) * image.height * 4);
    std::vector<std::uint8_t> line(std::size_t(bytesPerLine) * planes);
    Lines lines(data + headerBytes, end, data[2] == 1);
    for (unsigned y = 0; y < image.height; ++y) {
        if (!lines.next(line.data(), line.size()))
            return refused("the pixels end at line " + std::to_string(y) + " of " + std::to_string(image.height) +
                           " (the file is cut short)");
        std::uint8_t* row = image.bgra.data() + std::size_t(y) * image.width * 4;
        for (unsigned x = 0; x < image.width; ++x) {
            std::uint8_t* pixel = row + std::size_t(x) * 4;
            if (packed) {
                putColour(pixel, palette.data(), packedIndex(line.data(), bytesPerLine, planes, bits, x));
            } else if (planes == 1) {
                putColour(pixel, palette.data(), line[x]);
            } else {
                pixel[2] = line[x];
                pixel[1] = line[bytesPerLine + x];
                pixel[0] = line[std::size_t(bytesPerLine) * 2 + x];
                pixel[3] = planes == 4 ? line[std::size_t(bytesPerLine) * 3 + x] : 0xFF;
            }
        }
    }
    PcxReading reading;
    reading.ok = true;
    reading.image = std::move(image);
    return reading;
}
