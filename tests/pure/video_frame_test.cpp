/*
 * Checks the path of a video frame from the clock to a 32-bit surface: which frame is due, where a
 * decompressor's packed bitmap keeps its pixels, and how those are converted and copied. Most of
 * the data starts as a Header, which block() turns into raw bytes; parseVideoFrame() checks them
 * and returns a VideoFrame, and copyVideoFrame() writes that to the surface. The VideoFrame points
 * into the bytes it was parsed from, so they must outlive the copy. Many headers here lie on
 * purpose, because sizes must follow the format length and delivered byte count passed beside
 * them.
 */
#include "textures/formats/avi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::int64_t frequency = 10'000'000;  // counts per second, as the performance counter gives

// Rounds, because a product just under a whole count would otherwise be cut to the count before.
// 0.04 s must be 400000 counts, the very start of frame 1 at 25 frames per second.
std::int64_t seconds(double s) { return std::llround(s * frequency); }

TEST(VideoFrameIndex, FollowsTheSharedClockAndLoops)
{
    // The expected frames follow from a whole number of frames per second, rate / scale rounded
    // down, times the time, modulo length. 30000/1001 counts as 29, so 2.0 s gives frame 58 and
    // not 59; 1/2 counts as 0. At 25 per second, 4.0 s is frame 100, which wraps to 0 in a video
    // of 100.
    struct { std::uint32_t rate, scale, length; double at; std::uint32_t frame; } cases[] = {
        {25, 1, 100, 0.0, 0},        {25, 1, 100, 0.039, 0},      {25, 1, 100, 0.04, 1},
        {25, 1, 100, 3.959, 98},     {25, 1, 100, 3.96, 99},      {25, 1, 100, 3.999, 99},
        {25, 1, 100, 4.0, 0},        {25, 1, 100, 4.04, 1},       {2500, 100, 100, 3.96, 99},
        {30000, 1001, 1000, 1.0, 29}, {30000, 1001, 1000, 0.999, 28}, {30000, 1001, 1000, 2.0, 58},
        {1, 2, 10, 100.0, 0},         // a rate below one frame per second stays at frame 0
        {25, 0, 100, 5.0, 0},         // broken files: no division by zero
        {25, 1, 0, 5.0, 0},
    };
    for (auto c : cases)
        EXPECT_EQ(videoFrameIndex(c.rate, c.scale, c.length, seconds(c.at), frequency), c.frame)
            << c.rate << "/" << c.scale << " at " << c.at << " s";
}

// Takes the pitch in pixels, while copyVideoFrame() takes it in bytes: 5 here is 5 * 4 there.
std::uint32_t at(const std::vector<std::uint32_t>& surface, std::uint32_t pitchPixels, std::uint32_t x, std::uint32_t y)
{
    return surface[y * pitchPixels + x];
}

TEST(CopyVideoFrame, BottomUpFramesBecomeTopDownAndStayInBounds)
{
    // A 3x2 32-bit frame stored bottom-up: the last row of bits is the top row of the picture.
    std::uint32_t bits[] = {0x10, 0x11, 0x12, 0x20, 0x21, 0x22};
    // The fields are the pixel pointer, width, height, bit count and byte size. No masks are
    // given, so they keep their defaults.
    VideoFrame frame{reinterpret_cast<const std::uint8_t*>(bits), 3, 2, 32, sizeof bits};
    // Three rows of five pixels, one more each way than the picture needs at least, filled with
    // 0xDEAD so that a stray write shows.
    std::vector<std::uint32_t> surface(5 * 3, 0xDEAD);
    // After the frame come the area to fill (3x2), the destination, its pitch in bytes, and the
    // surface's own width and height (4x3). The copy is bounded by both pairs.
    ASSERT_TRUE(copyVideoFrame(frame, 3, 2, reinterpret_cast<std::uint8_t*>(surface.data()), 5 * 4, 4, 3));
    // Row 0 comes from bits[3], the second stored row. 32-bit pixels are copied whole, so unlike
    // the narrow formats they get no 0xFF alpha.
    EXPECT_EQ(at(surface, 5, 0, 0), 0x20u);
    EXPECT_EQ(at(surface, 5, 2, 0), 0x22u);
    EXPECT_EQ(at(surface, 5, 0, 1), 0x10u);
    EXPECT_EQ(at(surface, 5, 3, 0), 0xDEADu) << "nothing past the frame's width";
    EXPECT_EQ(at(surface, 5, 0, 2), 0xDEADu) << "nothing past its height";

    // Top-down frames (negative height) keep their order; a smaller surface bounds the copy.
    VideoFrame topDown{reinterpret_cast<const std::uint8_t*>(bits), 3, -2, 32, sizeof bits};
    // Holds exactly two pixels: copying the frame's third column or second row would write past
    // the vector.
    std::vector<std::uint32_t> small(2 * 1, 0xDEAD);
    ASSERT_TRUE(copyVideoFrame(topDown, 3, 2, reinterpret_cast<std::uint8_t*>(small.data()), 2 * 4, 2, 1));
    EXPECT_EQ(small[0], 0x10u);
    EXPECT_EQ(small[1], 0x11u);
}

TEST(CopyVideoFrame, NarrowFormatsAreWidened)
{
    // 24 bits: rows padded to 4 bytes. One row, 1 pixel: bytes 10 20 30 then padding.
    std::uint8_t rgb[4] = {0x10, 0x20, 0x30, 0x99};
    std::uint32_t out = 0;
    ASSERT_TRUE(copyVideoFrame({rgb, 1, 1, 24, sizeof rgb}, 1, 1, reinterpret_cast<std::uint8_t*>(&out), 4, 1, 1));
    // The bytes are stored blue, green, red, so 10 20 30 becomes 0x302010 under an alpha of 0xFF.
    // The padding byte 0x99 must not show up.
    EXPECT_EQ(out, 0xFF302010u);

    // 16 bits, 5-5-5: white and pure red.
    std::uint16_t pixels[2] = {0x7FFF, 0x7C00};
    std::uint32_t two[2] = {};
    ASSERT_TRUE(copyVideoFrame({reinterpret_cast<std::uint8_t*>(pixels), 2, 1, 16, sizeof pixels}, 2, 1,
                               reinterpret_cast<std::uint8_t*>(two), 8, 2, 1));
    // A full 5-bit channel, 0x1F, must widen to 0xFF; a plain shift by 3 would stop at 0xF8.
    EXPECT_EQ(two[0], 0xFFFFFFFFu);
    EXPECT_EQ(two[1], 0xFFFF0000u);

    // A bit count with no conversion and a null pixel pointer are both reported by returning
    // false.
    EXPECT_FALSE(copyVideoFrame({rgb, 1, 1, 8, sizeof rgb}, 1, 1, reinterpret_cast<std::uint8_t*>(&out), 4, 1, 1));
    EXPECT_FALSE(copyVideoFrame({nullptr, 1, 1, 32, 4}, 1, 1, reinterpret_cast<std::uint8_t*>(&out), 4, 1, 1));
}

// A block as a decompressor returns it: `headerBytes` bytes of format (the
// header's fields, masks at offset 40 when given, zeros up to headerBytes),
// then the pixel bytes.
struct Header {
    // The size the header claims, which may differ from the headerBytes given to block(). The
    // cases fill these fields by position, so their order must stay. The defaults describe a
    // top-down 4x4 frame of 32 bits, 64 bytes of pixels.
    std::uint32_t size = 40;
    std::int32_t width = 4, height = -4;
    std::uint16_t bitCount = 32;
    std::uint32_t compression = 0, sizeImage = 0, colours = 0;
};

// Little-endian, as bitmap headers are, and in place: out must already reach at + 4.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = std::uint8_t(v >> (8 * i));
}

std::vector<std::uint8_t> block(const Header& h, std::size_t headerBytes, const std::vector<std::uint32_t>& masks,
                                const std::vector<std::uint8_t>& pixels)
{
    // Room for at least 40 bytes of header keeps the fixed field writes below in bounds even when
    // a case asks for 39.
    std::vector<std::uint8_t> out(std::max<std::size_t>(headerBytes, 40) + pixels.size(), 0);
    put32(out, 0, h.size);
    put32(out, 4, std::uint32_t(h.width));
    put32(out, 8, std::uint32_t(h.height));
    // The plane count, which is 1 in a bitmap header.
    out[12] = 1;
    out[14] = std::uint8_t(h.bitCount);
    out[15] = std::uint8_t(h.bitCount >> 8);
    put32(out, 16, h.compression);
    put32(out, 20, h.sizeImage);
    put32(out, 32, h.colours);
    // Offset 40 is both the first byte after a 40-byte header and the place of the red mask inside
    // a V4 or V5 one, so one loop serves both. headerBytes must leave room for the masks, or the
    // pixels copied next overwrite them.
    for (std::size_t i = 0; i < masks.size(); ++i)
        put32(out, 40 + 4 * i, masks[i]);
    std::copy(pixels.begin(), pixels.end(), out.begin() + std::ptrdiff_t(std::max<std::size_t>(headerBytes, 40)));
    // Cuts the block to the length asked for. With headerBytes 39 the pixels still start at 40,
    // and the last of them is dropped.
    out.resize(headerBytes + pixels.size());
    return out;
}

// In the order red, green, blue, as they are stored.
const std::vector<std::uint32_t> masks565{0xF800, 0x07E0, 0x001F}, masks555{0x7C00, 0x03E0, 0x001F};

TEST(ParseVideoFrame, TrustsOnlyTheFormatAndTheDeliveredBytes)
{
    const std::vector<std::uint8_t> pixels(64, 0x11);
    // headerBytes is the true length of the format and delivered the count of pixel bytes, both
    // passed to parseVideoFrame(). The expected masks default to 0, which is what a frame without
    // bit fields must report.
    struct Case {
        const char* what;
        Header header;
        std::size_t headerBytes;
        std::vector<std::uint32_t> masks;
        std::size_t delivered;
        bool parsed;
        std::uint32_t red = 0, green = 0, blue = 0;
    } cases[] = {
        {"honest BI_RGB", {}, 40, {}, 64, true},
        {"a size of image that lies is not the delivered size", {40, 4, -4, 32, 0, 0xFFFFFFF0}, 40, {}, 16, true},
        {"a format with a colour table after the header", {}, 40 + 16, {}, 64, true},
        {"a header that claims more than the format holds", {65536}, 40, {}, 64, false},
        {"a header of 12 bytes", {12}, 40, {}, 64, false},
        {"a format shorter than a header", {}, 39, {}, 64, false},
        {"nothing delivered: the shown picture stays", {}, 40, {}, 0, false},
        {"no width", {40, 0}, 40, {}, 64, false},
        {"a negative width", {40, -4}, 40, {}, 64, false},
        {"no height", {40, 4, 0}, 40, {}, 64, false},
        {"8 bits", {40, 4, -4, 8}, 40, {}, 64, false},
        {"a bit count of 0", {40, 4, -4, 0}, 40, {}, 64, false},
        {"run-length 8 bits", {40, 4, -4, 8, 1}, 40, {}, 64, false},
        {"a compressed frame", {40, 4, -4, 32, 0x64697663}, 40, {}, 64, false},
        {"5-6-5 masks after a 40-byte header", {40, 4, -4, 16, 3}, 52, masks565, 64, true, 0xF800, 0x07E0, 0x001F},
        {"5-5-5 masks after a 40-byte header", {40, 4, -4, 16, 3}, 52, masks555, 64, true, 0x7C00, 0x03E0, 0x001F},
        {"5-6-5 masks inside a V4 header", {108, 4, -4, 16, 3}, 108, masks565, 64, true, 0xF800, 0x07E0, 0x001F},
        {"5-6-5 masks inside a V5 header", {124, 4, -4, 16, 3}, 124, masks565, 64, true, 0xF800, 0x07E0, 0x001F},
        {"bit fields without their masks", {40, 4, -4, 16, 3}, 40, {}, 64, false},
        {"bit fields with masks of 0", {40, 4, -4, 16, 3}, 52, {0, 0, 0}, 64, false},
        {"4-4-4 masks", {40, 4, -4, 16, 3}, 52, {0x0F00, 0x00F0, 0x000F}, 64, false},
        {"32-bit X8R8G8B8 masks", {40, 4, -4, 32, 3}, 52, {0xFF0000, 0xFF00, 0xFF}, 64, true, 0xFF0000, 0xFF00, 0xFF},
        {"32-bit masks in another order", {40, 4, -4, 32, 3}, 52, {0xFF, 0xFF00, 0xFF0000}, 64, false},
        {"24-bit bit fields", {40, 4, -4, 24, 3}, 52, {0xFF0000, 0xFF00, 0xFF}, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = block(c.header, c.headerBytes, c.masks, pixels);
        std::optional<VideoFrame> frame = parseVideoFrame(bytes.data(), c.headerBytes, c.delivered);
        // Ends the test on a mismatch, so a frame is looked into below only when one was expected
        // and returned.
        ASSERT_EQ(frame.has_value(), c.parsed);
        if (!frame)
            continue;
        // Masks and colour tables belong to the format: with masks after a 40-byte header the
        // pixels start at 52, not at 40.
        EXPECT_EQ(frame->bits, bytes.data() + c.headerBytes) << "the pixels follow the whole format";
        EXPECT_EQ(frame->size, c.delivered);
        EXPECT_EQ(frame->width, c.header.width);
        // The sign must survive parsing, since copyVideoFrame() tells the row order from it.
        EXPECT_EQ(frame->height, c.header.height);
        EXPECT_EQ(frame->bitCount, c.header.bitCount);
        EXPECT_EQ(frame->redMask, c.red);
        EXPECT_EQ(frame->greenMask, c.green);
        EXPECT_EQ(frame->blueMask, c.blue);
    }
}

// Frames whose header lies about their geometry, copied into a 4x4 surface:
// what the header places inside the delivered bytes is copied, every other
// pixel of the area becomes 0. The bytes after the delivered ones are 0xAB, so
// a copy that reads past them shows it.
TEST(CopyVideoFrame, NeverReadsPastTheDeliveredBytes)
{
    // The extreme sizes test the arithmetic: a row of 0x7FFFFFFF 32-bit pixels is more than 8
    // billion bytes, too many for 32 bits, and 0x80000000 has no positive counterpart in an int32.
    // Pixels that were delivered must still arrive, such as the first two of the widest frame.
    struct Case {
        const char* what;
        Header header;
        std::size_t delivered;
        std::vector<std::uint32_t> expected;  // 4x4, top row first; source pixel i is 0x010000 * (i + 1)
    } cases[] = {
        {"five pixels of a top-down 4x4 frame", {40, 4, -4, 32}, 20,
         {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a bottom-up frame one million rows high", {40, 4, 1000000, 32}, 64, std::vector<std::uint32_t>(16, 0)},
        {"a frame one thousand pixels wide", {40, 1000, -4, 32}, 64, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"16 bits of pixels under a 32-bit header", {40, 4, -4, 32}, 32,
         {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a size of image far past the frame", {40, 4, -4, 32, 0, 0xFFFFFFF0}, 16,
         {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the largest height a header holds", {40, 4, 0x7FFFFFFF, 32}, 64, std::vector<std::uint32_t>(16, 0)},
        {"the most negative height", {40, 4, std::int32_t(0x80000000), 32}, 24,
         {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the largest width", {40, 0x7FFFFFFF, -4, 32}, 8, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a bottom-up frame whose top row is short", {40, 4, 4, 32}, 56,
         {13, 14, 0, 0, 9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 4096 extra bytes make an overlong read land in memory the test owns, where it shows
        // up as 0xAB pixels.
        std::vector<std::uint8_t> pixels(c.delivered + 4096, 0xAB);
        for (std::size_t i = 0; i < c.delivered / 4; ++i) {
            std::uint32_t value = std::uint32_t(i + 1) << 16;
            std::memcpy(&pixels[4 * i], &value, 4);
        }
        std::vector<std::uint8_t> bytes = block(c.header, 40, {}, pixels);
        // Gets only the delivered count, not the length of the block, so the 0xAB bytes are
        // unknown to it.
        std::optional<VideoFrame> frame = parseVideoFrame(bytes.data(), 40, c.delivered);
        // Geometry that does not fit the delivered bytes is no reason to refuse a frame; the copy
        // has to cope with it.
        ASSERT_TRUE(frame.has_value());
        // Neither 0 nor a source value, so a pixel left unwritten differs from one cleared to 0.
        std::vector<std::uint32_t> surface(4 * 4, 0xDEAD);
        // The copy succeeds even when no source pixel is in reach: the top row of the million-row
        // frame starts 999999 * 16 bytes in, far past 64.
        ASSERT_TRUE(copyVideoFrame(*frame, 4, 4, reinterpret_cast<std::uint8_t*>(surface.data()), 16, 4, 4));
        // The short bottom-up case: 56 bytes hold 14 pixels, and the top picture row is the last
        // one stored, at byte 48. Only 8 bytes are left there, so it shows pixels 13 and 14, then
        // two zeros.
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_EQ(surface[i], c.expected[i] << 16) << "pixel " << i % 4 << "," << i / 4;
    }
}

TEST(CopyVideoFrame, ShortRowsOfNarrowFormatsEndInZeros)
{
    // Three 24-bit pixels a row (9 bytes, padded to 12); 16 bytes delivered:
    // the second row holds one whole pixel and one byte of the next.
    std::vector<std::uint8_t> bytes = block({40, 3, -2, 24}, 40, {},
                                            {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 0xAB, 0xAB});
    // Says 16 although 18 pixel bytes exist, so the last two, 0xAB, must not be used.
    std::optional<VideoFrame> frame = parseVideoFrame(bytes.data(), 40, 16);
    ASSERT_TRUE(frame.has_value());
    std::uint32_t surface[6];
    std::fill(std::begin(surface), std::end(surface), 0xDEADu);
    ASSERT_TRUE(copyVideoFrame(*frame, 3, 2, reinterpret_cast<std::uint8_t*>(surface), 12, 3, 2));
    // Bytes 10, 11, 12 make 0xFF0C0B0A. The pixel of which only byte 13 arrived is 0 throughout,
    // without the 0xFF alpha of a converted one.
    const std::uint32_t expected[6] = {0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(surface[i], expected[i]) << i;
}

// 16-bit frames by their masks, with the masks after a 40-byte header or
// inside a V4 or V5 one: red, green, blue, grey and white exactly.
TEST(CopyVideoFrame, SixteenBitFramesFollowTheirMasks)
{
    struct Case {
        const char* what;
        std::uint32_t size, compression;
        std::size_t headerBytes;
        std::vector<std::uint32_t> masks;
        std::uint16_t pixels[5];
        // Grey shows the widening: a 5-bit 16 becomes 16 * 8 + 4 = 0x84, and a 6-bit 32 becomes 32
        // * 4 + 2 = 0x82. So 0x8410 gives 848284 in 5-6-5, while 0x4210 gives 848484 in 5-5-5.
        std::uint32_t expected[5];
    } cases[] = {
        {"5-6-5 after the header", 40, 3, 52, masks565, {0xF800, 0x07E0, 0x001F, 0x8410, 0xFFFF},
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848284, 0xFFFFFFFF}},
        {"5-6-5 in a V4 header", 108, 3, 108, masks565, {0xF800, 0x07E0, 0x001F, 0x8410, 0xFFFF},
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848284, 0xFFFFFFFF}},
        {"5-6-5 in a V5 header", 124, 3, 124, masks565, {0xF800, 0x07E0, 0x001F, 0x8410, 0xFFFF},
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848284, 0xFFFFFFFF}},
        {"5-5-5 after the header", 40, 3, 52, masks555, {0x7C00, 0x03E0, 0x001F, 0x4210, 0x7FFF},
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848484, 0xFFFFFFFF}},
        {"5-5-5 in a V5 header", 124, 3, 124, masks555, {0x7C00, 0x03E0, 0x001F, 0x4210, 0x7FFF},
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848484, 0xFFFFFFFF}},
        {"BI_RGB is 5-5-5", 40, 0, 40, {}, {0x7C00, 0x03E0, 0x001F, 0x4210, 0x7FFF},
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848484, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> pixels(12);  // five pixels, padded to 12 bytes
        std::memcpy(pixels.data(), c.pixels, sizeof c.pixels);
        // A height of -1 is a single top-down row.
        std::vector<std::uint8_t> bytes = block({c.size, 5, -1, 16, c.compression}, c.headerBytes, c.masks, pixels);
        std::optional<VideoFrame> frame = parseVideoFrame(bytes.data(), c.headerBytes, pixels.size());
        ASSERT_TRUE(frame.has_value());
        std::uint32_t surface[5] = {};
        ASSERT_TRUE(copyVideoFrame(*frame, 5, 1, reinterpret_cast<std::uint8_t*>(surface), 20, 5, 1));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(surface[i], c.expected[i]) << std::hex << c.pixels[i];
    }
}

TEST(VideoFormat, UncompressedFormatsAndTheLayoutOfADecompressorsBitmap)
{
    // The pixel offset is the header size, plus 12 for masks after a 40-byte header, plus 4 per
    // colour: 40 + 256 * 4 = 1064. The image size is the header's own when not 0, else padded row
    // times height, or 0 for a compressed format.
    struct Case {
        Header header;
        std::size_t bytes;
        bool uncompressed;
        // 64 bits, because the largest case comes to 2^64 - 2^33 bytes and just fits.
        std::uint64_t pixelOffset, imageBytes;
    } cases[] = {
        {{40, 4, 4, 32, 0}, 40, true, 40, 64},
        {{40, 3, -2, 24, 0}, 40, true, 40, 24},           // rows padded to 12 bytes
        {{40, 3, -2, 24, 0, 100}, 40, true, 40, 100},     // its own size of image
        {{40, 4, 4, 16, 3}, 52, true, 52, 32},            // the masks after a 40-byte header
        {{124, 4, 4, 16, 3}, 124, true, 124, 32},         // the masks inside the header
        {{40, 4, 4, 8, 0, 0, 256}, 40 + 1024, true, 40 + 1024, 16},  // a colour table
        {{40, 4, 4, 8, 1}, 40, false, 40, 0},             // run-length, no size given
        {{40, 4, 4, 24, 0x64697663}, 40, false, 40, 0},   // Cinepak's "cvid"
        {{40, 4, 4, 32, 0}, 39, false, 40, 64},           // too short to be a header
        {{40, 4, 4, 32, 0, 0, 0xFFFFFFFF}, 40, true, 40 + 4 * std::uint64_t(0xFFFFFFFF), 64},  // no wrap
        {{40, 0x7FFFFFFF, std::int32_t(0x80000000), 32, 0}, 40, true, 40,
         std::uint64_t(0x7FFFFFFF) * 4 * 0x80000000u},  // no wrap either
    };
    for (const Case& c : cases) {
        // Only 40 bytes exist, even where c.bytes says 52, 124 or 1064, and no masks are written.
        // The three functions must therefore answer from the first 40 bytes alone.
        std::vector<std::uint8_t> bytes = block(c.header, 40, {}, {});
        SCOPED_TRACE(testing::Message() << c.header.size << " " << c.header.bitCount << " " << c.header.compression);
        EXPECT_EQ(uncompressedVideoFormat(bytes.data(), c.bytes), c.uncompressed);
        // Neither layout function is told the format's length, so both give their numbers even for
        // the 39-byte format refused above. A caller has to check that length first.
        EXPECT_EQ(packedBitmapPixelOffset(bytes.data()), c.pixelOffset);
        EXPECT_EQ(packedBitmapImageBytes(bytes.data()), c.imageBytes);
    }
}

}  // namespace
