// The PNG and JPEG size readers, on the fixtures of
// tests/fixtures/textures/codecs and on headers written here.
#include "textures/formats/png_jpeg.h"

#include "codec_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Overwrites `bytes` bytes from `at` with the low bytes of value, highest first: putBe(b, 16,
// 8193, 4) writes 00 00 20 01. It never grows b, so at + bytes must not pass its end.
void putBe(Bytes& b, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = std::uint8_t(value >> (8 * (bytes - 1 - i)));
}

// Where a JPEG's first frame header (SOFn) lies: the offset of its 0xFF.
std::size_t frameAt(const Bytes& b)
{
    // Starts behind the two SOI bytes; the bound keeps the marker and both length bytes readable.
    // Every marker before the frame must carry a length here, so fill bytes or restart markers
    // would put the walk out of step.
    for (std::size_t at = 2; at + 4 <= b.size();) {
        const std::uint8_t marker = b[at + 1];
        // C4, C8 and CC lie inside the SOFn range but start no frame: Huffman tables, a reserved
        // code and arithmetic conditioning.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return at;
        // The length counts its own two bytes but not the marker's, hence the 2: a length of
        // 0x0010 moves on by 18.
        at += 2 + (std::size_t(b[at + 2]) << 8 | b[at + 3]);
    }
    // ASSERT_* cannot be used in a function that returns a value, so the caller goes on with
    // offset 0.
    ADD_FAILURE() << "no frame header";
    return 0;
}

TEST(StillImageHeaders, TheFixturesGiveTheirSizes)
{
    struct { const char* file; bool png; std::uint32_t width, height; } cases[] = {
        {"png32-alpha.png", true, 64, 32},  {"png24.png", true, 64, 32},       {"png32-5x3.png", true, 5, 3},
        {"png8-palette.png", true, 64, 32}, {"png16-grey.png", true, 64, 32}, {"jpeg-64x32.jpg", false, 64, 32},
        {"jpeg-progressive.jpg", false, 64, 32},
    };
    for (auto c : cases) {
        const Bytes b = codecFixture(c.file);
        const StillImageHeader header = c.png ? readPngHeader(b.data(), b.size()) : readJpegHeader(b.data(), b.size());
        EXPECT_EQ(header.status, StillImageHeader::accepted) << c.file;
        EXPECT_EQ(header.width, c.width) << c.file;
        EXPECT_EQ(header.height, c.height) << c.file;
        // Each reader knows only its own format.
        const StillImageHeader other = c.png ? readJpegHeader(b.data(), b.size()) : readPngHeader(b.data(), b.size());
        EXPECT_EQ(other.status, StillImageHeader::notThisFormat) << c.file;
    }
}

TEST(StillImageHeaders, SizesFollowTheStillImageRules)
{
    struct { std::uint32_t width, height; StillImageHeader::Status status; } cases[] = {
        {8192, 8192, StillImageHeader::accepted}, {1, 1, StillImageHeader::accepted},
        {8193, 32, StillImageHeader::sizeRefused}, {64, 60000, StillImageHeader::sizeRefused},
        {0, 32, StillImageHeader::sizeRefused},    {64, 0, StillImageHeader::sizeRefused},
    };
    for (auto c : cases) {
        // Width and height follow the 8-byte signature and the 8 bytes of IHDR's length and type,
        // so they lie at 16 and 20. The chunk's CRC is left stale, so the 8192 case passes only if
        // the reader does not check it.
        Bytes png = codecFixture("png32-alpha.png");
        putBe(png, 16, c.width, 4);
        putBe(png, 20, c.height, 4);
        const StillImageHeader fromPng = readPngHeader(png.data(), png.size());
        EXPECT_EQ(fromPng.status, c.status) << "PNG " << c.width << "x" << c.height;
        EXPECT_EQ(fromPng.width, c.width);

        // JPEG sides are 16 bits: 60000 fits, 8193 is refused the same.
        Bytes jpeg = codecFixture("jpeg-64x32.jpg");
        const std::size_t frame = frameAt(jpeg);
        // Height comes before width: marker (2 bytes), length (2) and precision (1) put it at +5
        // and width at +7.
        putBe(jpeg, frame + 5, c.height & 0xFFFF, 2);
        putBe(jpeg, frame + 7, c.width & 0xFFFF, 2);
        const StillImageHeader fromJpeg = readJpegHeader(jpeg.data(), jpeg.size());
        EXPECT_EQ(fromJpeg.status, c.width > 0xFFFF ? StillImageHeader::accepted : c.status)
            << "JPEG " << c.width << "x" << c.height;
        EXPECT_EQ(fromJpeg.height, c.height & 0xFFFF);
    }
}

TEST(StillImageHeaders, EveryCutBeforeTheSizeEndsGivesNoSize)
{
    for (const char* file : {"png32-alpha.png", "jpeg-64x32.jpg"}) {
        const Bytes whole = codecFixture(file);
        const bool png = file[0] == 'p';
        // PNG: the whole IHDR chunk but its CRC; JPEG: the frame header up to its width.
        const std::size_t sizeEnd = png ? 8 + 8 + 13 : frameAt(whole) + 9;
        // Cuts run to at most 63 bytes past sizeEnd. For the PNG, 28 bytes must give noSize and 29
        // accepted.
        for (std::size_t length = 0; length < whole.size() && length < sizeEnd + 64; ++length) {
            // The reader gets a vector of just the cut bytes, so it cannot find the rest of the
            // file behind them. At length 0 the pointer may be null.
            const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(length));
            const StillImageHeader header = png ? readPngHeader(cut.data(), cut.size())
                                                : readJpegHeader(cut.data(), cut.size());
            const auto want = length < (png ? 8u : 2u)  ? StillImageHeader::notThisFormat
                              : length < sizeEnd        ? StillImageHeader::noSize
                                                        : StillImageHeader::accepted;
            ASSERT_EQ(int(header.status), int(want)) << file << " cut at " << length;
        }
    }
}

TEST(StillImageHeaders, JpegMarkersBeforeTheFrame)
{
    // SOI, fill bytes, a restart marker, an APP0 segment, then the frame.
    auto jpeg = [](std::uint8_t frameMarker) {
        // Height is 0x0020 = 32 and width 0x0040 = 64. The frame claims 0x11 = 17 bytes but only 8
        // follow its marker, so an accepted case needs the reader to stop once it has the size.
        return Bytes{0xFF, 0xD8, 0xFF, 0xFF, 0xD0, 0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB,
                     0xFF, frameMarker, 0x00, 0x11, 0x08, 0x00, 0x20, 0x00, 0x40, 0x03};
    };
    struct { std::uint8_t marker; StillImageHeader::Status status; } cases[] = {
        {0xC0, StillImageHeader::accepted}, {0xC2, StillImageHeader::accepted},  // baseline, progressive
        {0xC3, StillImageHeader::accepted}, {0xCF, StillImageHeader::accepted},  // lossless, arithmetic
        {0xC4, StillImageHeader::noSize},   {0xDA, StillImageHeader::noSize},    // tables, then the scan: no frame
        {0xD9, StillImageHeader::noSize},                                        // the end of the image
    };
    for (auto c : cases) {
        const Bytes b = jpeg(c.marker);
        const StillImageHeader header = readJpegHeader(b.data(), b.size());
        EXPECT_EQ(header.status, c.status) << std::hex << int(c.marker);
        if (c.status == StillImageHeader::accepted) {
            EXPECT_EQ(header.width, 64u);
            EXPECT_EQ(header.height, 32u);
        }
    }
    // A segment whose length runs past the file, or is below 2.
    Bytes longSegment = jpeg(0xC0);
    // Byte 8 is the low byte of APP0's length, which becomes 255 in a 21-byte file.
    longSegment[8] = 0xFF;
    EXPECT_EQ(readJpegHeader(longSegment.data(), longSegment.size()).status, StillImageHeader::noSize);
    Bytes shortLength = jpeg(0xC0);
    // A length of 1 does not even cover its own two bytes, so no next marker can be found from it.
    shortLength[8] = 0x01;
    EXPECT_EQ(readJpegHeader(shortLength.data(), shortLength.size()).status, StillImageHeader::noSize);
}

TEST(StillImageHeaders, APngWhoseFirstChunkIsNotIhdrHasNoSize)
{
    Bytes png = codecFixture("png24.png");
    // Only the chunk type changes, to iHDR. The signature still matches, hence noSize and not
    // notThisFormat.
    png[12] = 'i';
    EXPECT_EQ(readPngHeader(png.data(), png.size()).status, StillImageHeader::noSize);
    png = codecFixture("png24.png");
    // The type is right again, but IHDR must be 13 bytes long, and this one claims 14.
    putBe(png, 8, 14, 4);
    EXPECT_EQ(readPngHeader(png.data(), png.size()).status, StillImageHeader::noSize);
}

}  // namespace
