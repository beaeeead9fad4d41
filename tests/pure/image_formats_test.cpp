/*
 * Checks how TGA, BMP and DDS headers and video sizes are accepted or refused, how refusals and
 * truncation are worded, and how 24-bit rows become 32-bit texels. Small builders write a valid
 * header into memory, a test changes the fields it is about, and the parser sees only those bytes.
 * DDS descriptions are rewritten in place, so those tests look at the buffer after the call as
 * well as at the result. The pixel tests write into memory filled with a marker, which shows what
 * was left alone, and hold the fast widening to the plain one.
 */
#include "textures/formats/avi.h"
#include "textures/formats/bmp.h"
#include "textures/formats/dds.h"
#include "textures/formats/tga.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Stores the low 16 bits, least significant byte first, whatever the machine's own order. Higher
// bits are dropped, which put32 relies on when it passes its whole value for the lower half.
void put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
}
void put32(std::uint8_t* at, std::uint32_t value)
{
    put16(at, value);
    put16(at + 2, value >> 16);
}
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by 24
// would reach the sign bit.
std::uint32_t get32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

// The count is how often a side can be halved, rounding down, before it reaches 1. 255 goes 127,
// 63, 31, 15, 7, 3, 1, which is 7, while 256 takes 8. Sides 0 and 1 have nothing to halve and give
// 0.
TEST(MipLevels, CountTheHalvingsDownToTwo)
{
    struct { std::uint32_t side, levels; } cases[] = {
        {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {255, 7}, {256, 8}, {257, 8}, {511, 8}, {512, 9}, {8192, 13},
    };
    for (auto c : cases)
        EXPECT_EQ(mipLevelCount(c.side), c.levels) << c.side;
}

// For 256x64 a still image counts from 256 and gets 8 levels, a video counts from 64 and gets 6. A
// video with a side of 1 therefore gets 0, however long its other side is.
TEST(MipLevels, StillImagesCountFromTheLargerSideVideosFromTheSmaller)
{
    EXPECT_EQ(stillImageLevels(256, 64), 8u);
    EXPECT_EQ(stillImageLevels(64, 256), 8u);
    EXPECT_EQ(videoLevels(256, 64), 6u);
    EXPECT_EQ(videoLevels(64, 256), 6u);
    EXPECT_EQ(stillImageLevels(1, 1), 0u);
    EXPECT_EQ(stillImageLevels(2, 2), 1u);
    EXPECT_EQ(stillImageLevels(512, 512), 9u);
    EXPECT_EQ(videoLevels(128, 1), 0u);
}

// The limit and the power of two are separate rules: 8192 and 0x80000000 are powers of two but too
// large, 640 and 6 are small enough but not powers of two. 0 needs a rule of its own, since the
// usual bit test, side & (side - 1), lets it through.
TEST(VideoSize, PowersOfTwoUpTo4096)
{
    struct { std::uint32_t width, height; bool accepted; } cases[] = {
        {4096, 4096, true}, {1, 1, true},      {2048, 1, true},   {64, 32, true},      {8192, 64, false},
        {64, 8192, false},  {640, 480, false}, {0, 32, false},    {64, 0, false},      {3, 4, false},
        {4096, 8192, false}, {0x80000000, 1, false}, {6, 6, false},
    };
    for (auto c : cases)
        EXPECT_EQ(videoSizeAccepted(c.width, c.height), c.accepted) << c.width << "x" << c.height;
}

// ---- TGA

std::array<std::uint8_t, tgaHeaderSize> tgaHeader(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                                                  std::uint8_t descriptor = 0x08)
{
    // Bytes left at zero mean no ID field and no colour map, so a test sets just the fields it is
    // about.
    std::array<std::uint8_t, tgaHeaderSize> header{};
    // Image type 2 is uncompressed true-colour, the one type the parser takes.
    header[2] = 2;
    put16(&header[12], width);
    put16(&header[14], height);
    header[16] = depth;
    // The default 0x08 declares 8 alpha bits and leaves the two order bits, 0x10 and 0x20, clear:
    // rows from the bottom up, pixels from left to right.
    header[17] = descriptor;
    return header;
}

// Copies into a plain array because std::array does not convert to one. The BMP helper further
// down has the same name; the header's type and the extra file size tell the two apart.
std::optional<TgaImage> parse(const std::array<std::uint8_t, tgaHeaderSize>& header)
{
    std::uint8_t bytes[tgaHeaderSize];
    std::memcpy(bytes, header.data(), sizeof bytes);
    return parseTgaHeader(bytes);
}

TEST(TgaHeader, AcceptsUncompressedTrueColourAt24And32Bits)
{
    auto header = tgaHeader(5, 3, 24);
    header[0] = 13;                   // ID length
    // These describe a colour map whose length, bytes 5 and 6, is still zero. A length other than
    // zero is refused, as the rejection test below shows.
    header[3] = 7, header[7] = 16;   // first entry and entry size: ignored
    header[8] = 9, header[10] = 9;   // origin: ignored
    auto image = parse(header);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 5u);
    EXPECT_EQ(image->height, 3u);
    EXPECT_EQ(image->bitsPerPixel, 24u);
    EXPECT_EQ(image->idLength, 13u);
    // TGA rows are tight: 5 pixels of 3 bytes are 15, with no padding to 4 bytes as in a BMP.
    EXPECT_EQ(image->rowBytes, 15u);
    EXPECT_TRUE(image->bottomUp);
    EXPECT_FALSE(image->rightToLeft);
    EXPECT_EQ(parse(tgaHeader(5, 3, 32))->rowBytes, 20u);
}

// Bit 0x20 set means the top row comes first, and bit 0x10 means pixels run from right to left.
// 0xC7 sets five other bits and leaves those two clear, so it must read the same as 0x00.
TEST(TgaHeader, DescriptorBitsGiveTheRowAndPixelOrder)
{
    struct { std::uint8_t descriptor; bool bottomUp, rightToLeft; } cases[] = {
        {0x00, true, false}, {0x08, true, false}, {0x20, false, false}, {0x28, false, false},
        {0x10, true, true},  {0x38, false, true}, {0xC7, true, false},
    };
    for (auto c : cases) {
        auto image = parse(tgaHeader(4, 4, 32, c.descriptor));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bottomUp, c.bottomUp) << int(c.descriptor);
        EXPECT_EQ(image->rightToLeft, c.rightToLeft) << int(c.descriptor);
    }
}

TEST(TgaHeader, RejectsOtherFormsAndSizes)
{
    using Change = std::function<void(std::array<std::uint8_t, tgaHeaderSize>&)>;
    struct { const char* what; Change change; } cases[] = {
        {"RLE", [](auto& h) { h[2] = 10; }},
        {"colour-mapped", [](auto& h) { h[2] = 1; h[1] = 1; }},
        {"colour map type", [](auto& h) { h[1] = 1; }},
        {"colour map length", [](auto& h) { put16(&h[5], 1); }},
        {"grey", [](auto& h) { h[2] = 3; }},
        {"16 bits", [](auto& h) { h[16] = 16; }},
        {"8 bits", [](auto& h) { h[16] = 8; }},
        {"width 0", [](auto& h) { put16(&h[12], 0); }},
        {"height 0", [](auto& h) { put16(&h[14], 0); }},
        {"8193 wide", [](auto& h) { put16(&h[12], 8193); }},
        {"60000 x 60000", [](auto& h) { put16(&h[12], 60000); put16(&h[14], 60000); }},
        {"65535 high", [](auto& h) { put16(&h[14], 65535); }},
    };
    for (auto& c : cases) {
        // A new valid header for each case, so that changes do not add up and a refusal comes from
        // this case's change alone.
        auto header = tgaHeader(4, 4, 32);
        c.change(header);
        EXPECT_FALSE(parse(header)) << c.what;
    }
    // The limit itself is accepted on both sides at once; 8193 above is the first size refused.
    EXPECT_TRUE(parse(tgaHeader(8192, 8192, 32)));
}

// ---- BMP

std::array<std::uint8_t, bmpHeadersSize> bmpHeaders(std::int32_t width, std::int32_t height, std::uint32_t bits,
                                                    std::uint32_t offset = 54)
{
    std::array<std::uint8_t, bmpHeadersSize> h{};
    h[0] = 'B', h[1] = 'M';
    put32(&h[2], 1234);  // bfSize: ignored
    put32(&h[10], offset);
    put32(&h[14], 124);  // biSize: ignored
    // The cast keeps the bit pattern, so -4 is stored as 0xFFFFFFFC and the parser has to read it
    // back as signed.
    put32(&h[18], std::uint32_t(width));
    put32(&h[22], std::uint32_t(height));
    put16(&h[26], 1);
    put16(&h[28], bits);
    put32(&h[30], 3);  // compression: ignored
    return h;
}

// The file size is just a number handed to the parser; no pixel bytes exist in these tests.
std::optional<BmpImage> parse(const std::array<std::uint8_t, bmpHeadersSize>& headers, std::uint64_t fileBytes)
{
    std::uint8_t bytes[bmpHeadersSize];
    std::memcpy(bytes, headers.data(), sizeof bytes);
    return parseBmpHeaders(bytes, fileBytes);
}

// A row is rounded up to a multiple of 4 bytes: 5 pixels at 24 bits are 15, stored as 16, and 3
// pixels are 9, stored as 12. At 32 bits a row is already a multiple of 4.
TEST(BmpHeaders, RowsArePaddedToFourBytes)
{
    struct { std::int32_t width; std::uint32_t bits, rowBytes; } cases[] = {
        {1, 24, 4}, {2, 24, 8}, {3, 24, 12}, {4, 24, 12}, {5, 24, 16}, {1, 32, 4}, {5, 32, 20}, {8192, 24, 24576},
    };
    for (auto c : cases) {
        // 1000 bytes are too few for three rows of 8192 pixels, yet the header is accepted. The
        // parser checks where the pixels start, not whether they are all there; missing pixels are
        // a matter for the truncation report.
        auto image = parse(bmpHeaders(c.width, 3, c.bits), 1000);
        ASSERT_TRUE(image) << c.width;
        EXPECT_EQ(image->rowBytes, c.rowBytes) << c.width << " at " << c.bits;
        EXPECT_EQ(image->width, std::uint32_t(c.width));
        EXPECT_EQ(image->height, 3u);
        EXPECT_EQ(image->bitsPerPixel, c.bits);
    }
    // The pixels may start later than byte 54. Here 138 + 3 * 16 = 186 is exactly the file size.
    EXPECT_EQ(parse(bmpHeaders(5, 3, 24, 138), 186)->pixelOffset, 138u);
}

TEST(BmpHeaders, RejectsOtherFilesDepthsAndSizes)
{
    // Each entry breaks a rule of an otherwise valid 4x4 header. The offset near 4 GB would wrap
    // round to a small number if something were added to it in 32 bits.
    struct { const char* what; std::array<std::uint8_t, bmpHeadersSize> headers; std::uint64_t fileBytes; } cases[] = {
        {"8 bits", bmpHeaders(4, 4, 8), 1000},
        {"16 bits", bmpHeaders(4, 4, 16), 1000},
        {"1 bit", bmpHeaders(4, 4, 1), 1000},
        {"width 0", bmpHeaders(0, 4, 24), 1000},
        {"height 0", bmpHeaders(4, 0, 24), 1000},
        {"negative width", bmpHeaders(-4, 4, 24), 1000},
        {"top-down", bmpHeaders(4, -4, 24), 1000},
        {"8193 wide", bmpHeaders(8193, 4, 24), 1000},
        {"8193 high", bmpHeaders(4, 8193, 32), 1000},
        {"60000 square", bmpHeaders(60000, 60000, 24), 1000},
        {"pixels past the end", bmpHeaders(4, 4, 24, 1001), 1000},
        {"offset near 4 GB", bmpHeaders(4, 4, 24, 0xFFFFFFF0), 1000},
    };
    for (auto& c : cases)
        EXPECT_FALSE(parse(c.headers, c.fileBytes)) << c.what;
    // Both signature bytes count: a 'B' with another second letter is refused.
    auto ba = bmpHeaders(4, 4, 24);
    ba[1] = 'A';
    EXPECT_FALSE(parse(ba, 1000));
    // An offset equal to the file size passes, while 1001 of 1000 above does not.
    EXPECT_TRUE(parse(bmpHeaders(4, 4, 24, 1000), 1000)) << "no pixels at all, but a valid header";
}

// ---- DDS

struct Dds {
    // The description as a DDS file stores it after its four-byte magic, so offsets count from the
    // size field.
    std::uint8_t bytes[ddsDescriptionSize]{};
    Dds(std::uint32_t width, std::uint32_t height, std::uint32_t bits)
    {
        put32(bytes + dds::sizeAt, 124);
        put32(bytes + dds::flagsAt, 0x100F);  // caps, height, width, pitch, pixel format
        put32(bytes + dds::heightAt, height);
        put32(bytes + dds::widthAt, width);
        put32(bytes + 16, width * bits / 8);  // pitch
        put32(bytes + 72, 32);
        // 0x40 marks uncompressed RGB, and 0x41 adds the flag for alpha bits in the pixels.
        put32(bytes + dds::formatFlagsAt, bits == 32 ? 0x41 : 0x40);
        put32(bytes + dds::bitCountAt, bits);
        // The 24-bit form has red and blue the other way round from the 32-bit form. A description
        // that was merely passed on would then fail the mask checks of the 24-bit test.
        put32(bytes + dds::redMaskAt, bits == 32 ? 0x00FF0000 : 0xFF);
        put32(bytes + dds::greenMaskAt, 0xFF00);
        put32(bytes + dds::blueMaskAt, bits == 32 ? 0xFF : 0x00FF0000);
        put32(bytes + 100, bits == 32 ? 0xFF000000 : 0);
        put32(bytes + dds::capsAt, dds::capsTexture);
        put32(bytes + 64, 0x00ABCDEF);  // a colour key: passed on
    }
    std::uint32_t at(std::size_t offset) const { return get32(bytes + offset); }
    void set(std::size_t offset, std::uint32_t value) { put32(bytes + offset, value); }
};

TEST(DdsDescription, A24BitFileBecomesA32BitSurfaceInSystemMemory)
{
    Dds file(5, 3, 24);
    // The alpha caps are added so the test can see them go: the caps checked below are texture and
    // system memory, nothing else.
    file.set(dds::capsAt, dds::capsTexture | dds::capsAlpha);
    // Copied before the call, which changes the buffer in place, so that untouched fields can be
    // compared afterwards.
    Dds original = file;
    auto image = prepareDdsDescription(file.bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 5u);
    EXPECT_EQ(image->height, 3u);
    EXPECT_EQ(image->bitsPerPixel, 24u);
    EXPECT_EQ(image->levelsToRead, 1u);
    EXPECT_EQ(file.at(dds::bitCountAt), 32u);
    EXPECT_EQ(file.at(dds::redMaskAt), 0x00FF0000u);
    EXPECT_EQ(file.at(dds::greenMaskAt), 0x0000FF00u);
    EXPECT_EQ(file.at(dds::blueMaskAt), 0x000000FFu);
    EXPECT_EQ(file.at(dds::capsAt), dds::capsTexture | dds::capsSystemMemory);
    // Everything else as the file has it: flags, pitch, alpha mask and format flags, colour keys.
    for (std::size_t offset = 0; offset < ddsDescriptionSize; offset += 4) {
        // These five fields are the ones rewritten for a 24-bit file and checked above. A newly
        // rewritten field has to be added here as well, or the comparison below fails.
        if (offset == dds::bitCountAt || offset == dds::redMaskAt || offset == dds::blueMaskAt ||
            offset == dds::greenMaskAt || offset == dds::capsAt)
            continue;
        EXPECT_EQ(file.at(offset), original.at(offset)) << "offset " << offset;
    }
}

// The masks are set to red and blue exchanged, the order the 24-bit case replaces. With 32 bits
// the pixels are not converted, so the description must go on naming the order the file really
// has.
TEST(DdsDescription, A32BitFileKeepsItsMasks)
{
    Dds file(8, 4, 32);
    file.set(dds::redMaskAt, 0xFF);
    file.set(dds::blueMaskAt, 0xFF0000);
    ASSERT_TRUE(prepareDdsDescription(file.bytes));
    EXPECT_EQ(file.at(dds::redMaskAt), 0xFFu);
    EXPECT_EQ(file.at(dds::blueMaskAt), 0xFF0000u);
    EXPECT_EQ(file.at(dds::bitCountAt), 32u);
}

// An address stored in a file means nothing in the process that loads it, so the flag and the
// pointer are both cleared. The other flags, 0x100F, stay.
TEST(DdsDescription, ASurfacePointerIsDropped)
{
    Dds file(8, 4, 32);
    file.set(dds::flagsAt, 0x100F | dds::flagSurface);
    file.set(dds::surfaceAt, 0x12345678);
    ASSERT_TRUE(prepareDdsDescription(file.bytes));
    EXPECT_EQ(file.at(dds::flagsAt), 0x100Fu);
    EXPECT_EQ(file.at(dds::surfaceAt), 0u);
}

// The footprint the budget counts, from the header alone: every level at
// its own size, blocks whole at the edges.
TEST(TextureBytes, CountEachLevelAtItsTexelOrBlockSize)
{
    // `side` and `bytes` describe the storage unit: 1 and 4 for a 32-bit texel, 4 and 8 or 16 for
    // a compressed block. A 5x3 level needs 2x1 blocks, so 16 bytes at 8 a block. At 256x64 the
    // last two levels are 4x1 and 2x1, 16 and 8 bytes.
    struct { std::uint32_t width, height, levels, side, bytes; std::uint64_t total; } cases[] = {
        {1, 1, 0, 1, 4, 4},                    // no chain: the top level
        {2, 2, 1, 1, 4, 16},
        {64, 32, 6, 1, 4, 8192 + 2048 + 512 + 128 + 32 + 8},
        {256, 64, 8, 1, 4, 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 8},  // sides never under 1
        {64, 32, 7, 4, 8, 1024 + 256 + 64 + 16 + 8 + 8 + 8},                  // DXT1: 4 bits a texel
        {64, 32, 7, 4, 16, 2 * (1024 + 256 + 64 + 16 + 8 + 8 + 8)},           // DXT3, DXT5: 8 bits
        {5, 3, 1, 4, 8, 2 * 8},                                                // partial blocks are whole
        {8192, 8192, 13, 1, 4, 357913936},                                     // 341.4 MB
        {8192, 8192, 14, 4, 8, 44739256},
    };
    for (auto c : cases)
        EXPECT_EQ(textureBytes(c.width, c.height, c.levels, c.side, c.bytes), c.total)
            << c.width << "x" << c.height << " levels " << c.levels << " block " << c.side << "/" << c.bytes;
    // The still image's own level count is used, 6 for 64x32. For 1x1 that count is 0, and the top
    // level still costs its 4 bytes.
    EXPECT_EQ(stillImageBytes(64, 32), textureBytes(64, 32, 6, 1, 4));
    EXPECT_EQ(stillImageBytes(1, 1), 4u);
}

TEST(DdsDescription, LevelsReadFollowTheLevelCountFlag)
{
    // `count` is what the file says, `levels` what is to be read, and `stored` what the
    // description holds afterwards. Unlike mipLevelCount, the 1x1 level is included here, so 8192
    // gives 14 rather than 13. A flagged count is held between 1 and that number and written back.
    struct { std::uint32_t width, height; bool flag; std::uint32_t count, levels, stored; } cases[] = {
        {8, 4, false, 5, 1, 5},        // the count without its flag is not read
        {8, 4, true, 4, 4, 4},         {8, 4, true, 2, 2, 2},
        {8, 4, true, 0, 1, 1},         // a count of 0 is the top level alone
        {8, 4, true, 5, 4, 4},         // 8x4, 4x2, 2x1, 1x1 at most
        {8, 4, true, 1000, 4, 4},      {8, 4, true, 0xFFFFFFFF, 4, 4},
        {1, 1, true, 3, 1, 1},         {8192, 8192, true, 14, 14, 14}, {8192, 8192, true, 15, 14, 14},
    };
    for (auto c : cases) {
        Dds file(c.width, c.height, 32);
        if (c.flag)
            file.set(dds::flagsAt, file.at(dds::flagsAt) | dds::flagMipMapCount);
        // The count is written even when its flag is missing, to show that the flag decides: 5
        // without it stays in the description, but one level is read.
        file.set(dds::mipMapCountAt, c.count);
        auto image = prepareDdsDescription(file.bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->levelsToRead, c.levels) << c.width << "x" << c.height << " count " << c.count;
        EXPECT_EQ(file.at(dds::mipMapCountAt), c.stored) << c.width << "x" << c.height << " count " << c.count;
        EXPECT_FALSE(image->chainFromCaps);
    }
}

// The chain's caps without a level count: the platform makes the whole
// chain, and the description says so, so that every level is accounted for
// and filled.
TEST(DdsDescription, TheChainsCapsWithoutACountAskForTheWholeChain)
{
    // Both caps together are needed. The whole chain runs down to 1x1, so 256x64 has 9 levels:
    // 256, 128, 64, 32, 16, 8, 4, 2 and 1 along the longer side.
    struct { std::uint32_t width, height, caps, levels; bool whole; } cases[] = {
        {8, 4, dds::capsMipMap | dds::capsComplex, 4, true},
        {256, 64, dds::capsMipMap | dds::capsComplex, 9, true},
        {1, 1, dds::capsMipMap | dds::capsComplex, 1, true},
        {8, 4, dds::capsMipMap, 1, false},   // no chain without the complex caps
        {8, 4, dds::capsComplex, 1, false},
    };
    for (auto c : cases) {
        Dds file(c.width, c.height, 32);
        file.set(dds::capsAt, dds::capsTexture | c.caps);
        auto image = prepareDdsDescription(file.bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->levelsToRead, c.levels) << c.width << "x" << c.height << " caps " << c.caps;
        EXPECT_EQ(image->chainFromCaps, c.whole) << c.width << "x" << c.height << " caps " << c.caps;
        // The caller can tell from the result that the chain came from the caps, and the
        // description itself now carries the flag and the count.
        EXPECT_EQ((file.at(dds::flagsAt) & dds::flagMipMapCount) != 0, c.whole);
        if (c.whole) {
            EXPECT_EQ(file.at(dds::mipMapCountAt), c.levels);
        }
    }
}

TEST(DdsDescription, RejectsOtherDescriptionsAndSizes)
{
    // Each entry overwrites one field of an 8x4 description at 32 bits, a form the tests above
    // show to be accepted.
    struct { const char* what; std::size_t at; std::uint32_t value; } cases[] = {
        {"size 108", dds::sizeAt, 108},  {"size 0", dds::sizeAt, 0},           {"no RGB", dds::formatFlagsAt, 0x4},
        {"16 bits", dds::bitCountAt, 16}, {"8 bits", dds::bitCountAt, 8},       {"width 0", dds::widthAt, 0},
        {"height 0", dds::heightAt, 0},  {"8193 wide", dds::widthAt, 8193},    {"60000 high", dds::heightAt, 60000},
        {"4 G wide", dds::widthAt, 0xFFFFFFFF},
    };
    for (auto& c : cases) {
        Dds file(8, 4, 32);
        file.set(c.at, c.value);
        EXPECT_FALSE(prepareDdsDescription(file.bytes)) << c.what;
    }
}

// Bit 0x800 is removed, 0x4000 and 0x4000000 are added, and the rest stays: 0x1800 becomes
// 0x4005000. The last two cases differ only in 0x800 and must give the same result.
TEST(KeptCaps, SystemMemoryBecomesVideoMemoryAllocatedOnLoad)
{
    EXPECT_EQ(keptCaps(0x1800), 0x4005000u);
    EXPECT_EQ(keptCaps(0x401808), 0x4405008u);
    EXPECT_EQ(keptCaps(0x401008), 0x4405008u);
}

// ---- Pixel rows

TEST(PixelRows, FitOnlyInsideA32BitLock)
{
    // A row needs width * 4 bytes, 20 for 5 texels, and the pitch is judged by its size without
    // its sign: -20 fits, -16 does not. INT32_MIN has no positive counterpart in 32 bits, and
    // 0x40000000 * 4 wraps to 0 there, so both need wider arithmetic.
    struct {
        std::uint32_t width, height, lockWidth, lockHeight;
        std::int32_t pitch;
        std::uint32_t bits;
        bool fits;
    } cases[] = {
        {5, 3, 5, 3, 20, 32, true},   {5, 3, 5, 3, 32, 32, true},   {5, 3, 8, 4, 32, 32, true},
        {5, 3, 5, 3, 16, 32, false},  {5, 3, 4, 3, 20, 32, false},  {5, 3, 5, 2, 20, 32, false},
        {5, 3, 5, 3, 20, 16, false},  {5, 3, 5, 3, -20, 32, true},  {5, 3, 5, 3, -16, 32, false},
        {5, 3, 5, 3, 0, 32, false},   {5, 3, 5, 3, INT32_MIN, 32, true},
        {0, 3, 5, 3, 20, 32, false},  {5, 0, 5, 3, 20, 32, false},
        {8192, 8192, 8192, 8192, 32768, 32, true}, {0x40000000, 1, 0x40000000, 1, 0x7FFFFFFF, 32, false},
    };
    for (auto c : cases)
        EXPECT_EQ(pixelRowsFit(c.width, c.height, c.lockWidth, c.lockHeight, c.pitch, c.bits), c.fits)
            << c.width << "x" << c.height << " in " << c.lockWidth << "x" << c.lockHeight << " pitch " << c.pitch;
}

// The file stores blue, green, red. Read as a little-endian texel, red lands in bits 16 to 23, and
// the alpha byte, which the file does not have, is set to 0xFF.
TEST(PixelRows, A24BitPixelBecomesOpaque)
{
    const std::uint8_t pixel[3] = {0x10, 0x20, 0x30};
    EXPECT_EQ(texelFrom24(pixel), 0xFF302010u);
}

// Surface memory of width x height texels, rows `pitch` texels apart, filled
// with a marker that shows what was written.
struct Surface {
    // The pitch here counts texels, while the functions under test take bytes: a pitch of 5 is
    // passed as 20. These members come before `texels`, whose size is computed from the
    // constructor's own arguments.
    std::uint32_t width, height, pitch;
    std::vector<std::uint32_t> texels;
    Surface(std::uint32_t w, std::uint32_t h, std::uint32_t p)
        : width(w), height(h), pitch(p), texels(std::size_t(p) * h, 0xDEADBEEF)
    {
    }
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(texels.data()); }
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return texels[y * pitch + x]; }
};

// height rows of width 24-bit pixels, rowBytes apart with filler bytes 0xEE
// (as a BMP pads them): file pixel (k, i) is blue k, green i, red 0x80.
std::vector<std::uint8_t> rows24(std::uint32_t width, std::uint32_t height, std::uint32_t rowBytes)
{
    // The filler differs from the bytes the small tests expect, so a filler byte taken for part of
    // a pixel shows up as a wrong texel.
    std::vector<std::uint8_t> rows(std::size_t(rowBytes) * height, 0xEE);
    for (std::uint32_t i = 0; i < height; ++i)
        for (std::uint32_t k = 0; k < width; ++k) {
            rows[i * rowBytes + k * 3] = std::uint8_t(k);
            rows[i * rowBytes + k * 3 + 1] = std::uint8_t(i);
            rows[i * rowBytes + k * 3 + 2] = 0x80;
        }
    return rows;
}

TEST(PixelRows, Widened24BitRowsLandInEveryOrder)
{
    struct { bool bottomUp, rightToLeft; } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (auto c : cases) {
        const auto rows = rows24(3, 3, 12);
        Surface surface(3, 3, 5);  // a pitch wider than the rows
        widenRows24(rows.data(), rows.size(), 12, 3, 3, surface.data(), 20, c.bottomUp, c.rightToLeft);
        for (std::uint32_t i = 0; i < 3; ++i)
            for (std::uint32_t k = 0; k < 3; ++k) {
                // Each flag mirrors one axis independently. With both set, file pixel (0, 0) lands
                // at (2, 2) of the 3x3 picture, and the middle pixel stays where it is.
                const std::uint32_t x = c.rightToLeft ? 2 - k : k, y = c.bottomUp ? 2 - i : i;
                EXPECT_EQ(surface.at(x, y), 0xFF800000u | i << 8 | k)
                    << "file pixel " << k << "," << i << " bottomUp " << c.bottomUp << " rtl " << c.rightToLeft;
            }
        for (std::uint32_t y = 0; y < 3; ++y)
            EXPECT_EQ(surface.at(3, y), 0xDEADBEEFu) << "nothing past the row";
    }
}

TEST(PixelRows, PixelsAShortReadDidNotDeliverBecomeZero)
{
    const auto rows = rows24(5, 2, 16);
    // The cuts fall inside the first pixel (2), just after it (3), before and after the first
    // row's filler (15, 16), inside the second row (20), and inside the last filler (31), where no
    // pixel is lost.
    for (std::size_t delivered : {std::size_t(0), std::size_t(2), std::size_t(3), std::size_t(8), std::size_t(15),
                                  std::size_t(16), std::size_t(20), std::size_t(31), std::size_t(32)}) {
        Surface surface(5, 2, 5);
        widenRows24(rows.data(), delivered, 16, 5, 2, surface.data(), 20, false, false);
        for (std::uint32_t i = 0; i < 2; ++i)
            for (std::uint32_t k = 0; k < 5; ++k) {
                // A pixel counts as delivered only with all three of its bytes. After 8 bytes,
                // pixel 1 ends at 6 and is there; pixel 2 would end at 9, so its texel is 0, alpha
                // included, although two of its bytes arrived.
                const bool arrived = i * 16 + k * 3 + 3 <= delivered;
                EXPECT_EQ(surface.at(k, i), arrived ? 0xFF800000u | i << 8 | k : 0u)
                    << "pixel " << k << "," << i << " of " << delivered << " bytes";
            }
    }
}

// The fast widening (both forms) against the plain one on the same bytes:
// every width up to 40 and a few large ones, rows as TGA (tight) and BMP (to
// four bytes) store them and wider, every orientation, and reads cut at every
// byte (for the large ones, at a few).
TEST(PixelRows, FastWideningWritesThePlainFormsTexels)
{
    // `rowPad` is in bytes of the file's row, `pitchPad` in texels of the surface.
    struct Shape {
        std::uint32_t width, height, rowPad, pitchPad;
    };
    std::vector<Shape> shapes;
    // The padding fills a row to 4 bytes, plus 8 more for widths divisible by 5: width 5 has 15
    // bytes and gets 1 + 8. The surface gets 0 to 2 spare texels.
    for (std::uint32_t width = 1; width <= 40; ++width)
        shapes.push_back({width, 3, (4 - width * 3 % 4) % 4 + (width % 5 == 0 ? 8 : 0), width % 3});
    shapes.push_back({2048, 2, 0, 0});
    shapes.push_back({1021, 2, 1, 3});
    shapes.push_back({4097, 1, 5, 1});
    // A fixed seed, so a failing case comes back with the same bytes on the next run.
    std::mt19937 random(3);
    for (const Shape& shape : shapes) {
        const std::uint32_t rowBytes = shape.width * 3 + shape.rowPad, pitch = shape.width + shape.pitchPad;
        std::vector<std::uint8_t> rows(std::size_t(rowBytes) * shape.height);
        for (std::uint8_t& b : rows)
            b = std::uint8_t(random());
        std::vector<std::size_t> cuts;
        // The small shapes stay below this limit: the largest, width 40, has (120 + 8) * 3 = 384
        // bytes. The large shapes exceed it and are cut only at the ends and around the middle.
        if (rows.size() <= 600) {
            for (std::size_t cut = 0; cut <= rows.size(); ++cut)
                cuts.push_back(cut);
        } else {
            cuts = {0, 1, rows.size() / 2, rows.size() / 2 + 1, rows.size() - 1, rows.size()};
        }
        for (bool bottomUp : {false, true})
            for (bool rightToLeft : {false, true})
                for (std::size_t delivered : cuts) {
                    SCOPED_TRACE("width " + std::to_string(shape.width) + ", " + std::to_string(delivered) +
                                 " bytes, bottomUp " + std::to_string(bottomUp) + ", rtl " +
                                 std::to_string(rightToLeft));
                    Surface plain(shape.width, shape.height, pitch);
                    widenRows24Plain(rows.data(), delivered, rowBytes, shape.width, shape.height, plain.data(),
                                     pitch * 4, bottomUp, rightToLeft);
                    for (bool sse2 : {false, true}) {
                        // The SSE2 form cannot run on a processor without those instructions; the
                        // scalar form is compared on every processor.
                        if (sse2 && !processorHasSse2())
                            continue;
                        SCOPED_TRACE(sse2 ? "SSE2" : "scalar");
                        Surface fast(shape.width, shape.height, pitch);
                        widenRows24Using(sse2, rows.data(), delivered, rowBytes, shape.width, shape.height,
                                         fast.data(), pitch * 4, bottomUp, rightToLeft);
                        ASSERT_EQ(fast.texels, plain.texels);
                        // The comparison above would miss an overrun that both forms share, so the
                        // spare texels are also held to the marker.
                        for (std::uint32_t y = 0; y < shape.height; ++y)
                            for (std::uint32_t x = shape.width; x < pitch; ++x)
                                ASSERT_EQ(fast.at(x, y), 0xDEADBEEFu) << "past the row";
                    }
                }
    }
}

TEST(PixelRows, ZeroUndeliveredClearsFromTheFirstPartialTexel)
{
    // The start of the clearing is rounded down to a whole texel of 4 bytes: 7 bytes delivered
    // keep 4, and the partial texel is cleared with the rest. More bytes than the buffer holds, 20
    // of 12, clear nothing.
    struct { std::size_t got, firstZero; } cases[] = {{0, 0}, {1, 0}, {4, 4}, {7, 4}, {8, 8}, {12, 12}, {20, 12}};
    for (auto c : cases) {
        std::vector<std::uint8_t> texels(12, 0xAB);
        zeroUndelivered(texels.data(), 12, c.got);
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_EQ(texels[i], i < c.firstZero ? 0xAB : 0) << "byte " << i << " after " << c.got;
    }
}

TEST(PixelRows, MirroringReversesWholeTexels)
{
    for (std::uint32_t width : {1u, 2u, 3u, 4u, 5u}) {
        // One extra texel behind the row catches a reversal that reaches too far.
        std::vector<std::uint32_t> row(width + 1, 0xCAFEF00D);
        // The top and bottom bytes of a texel differ, so reversing bytes instead of whole texels
        // would be noticed. In a row of 3, texel 0 is 0x11000000 and must end up holding
        // 0x33000002.
        for (std::uint32_t k = 0; k < width; ++k)
            row[k] = 0x11000000u * (k + 1) | k;
        mirrorRow32(reinterpret_cast<std::uint8_t*>(row.data()), width);
        for (std::uint32_t k = 0; k < width; ++k)
            EXPECT_EQ(row[k], 0x11000000u * (width - k) | (width - 1 - k)) << "width " << width << " texel " << k;
        EXPECT_EQ(row[width], 0xCAFEF00Du);
    }
}

// Bottom-up, row i of the file goes to height - 1 - i: of three rows, 0 goes to 2 and 2 to 0.
TEST(PixelRows, BottomUpRowsAreNumberedFromTheEnd)
{
    EXPECT_EQ(destinationRow(0, 3, true), 2u);
    EXPECT_EQ(destinationRow(2, 3, true), 0u);
    EXPECT_EQ(destinationRow(0, 3, false), 0u);
    EXPECT_EQ(destinationRow(2, 3, false), 2u);
}

TEST(Sizes, TheLargestAcceptedImageStaysInside32Bits)
{
    // The 24-bit buffer and the surface of the largest image, padded rows included.
    auto tga = parse(tgaHeader(8192, 8192, 32, 0x28));
    ASSERT_TRUE(tga);
    // 8192 * 4 * 8192 is 0x10000000, well inside a signed 32-bit size. The product is formed in 64
    // bits, because in 32 a raised side limit could wrap and still pass.
    EXPECT_LE(std::uint64_t(tga->rowBytes) * tga->height, 0x7FFFFFFFu);
    // The file size equals the default offset of 54, the smallest that this header is accepted
    // with.
    auto bmp = parse(bmpHeaders(8192, 8192, 24), 54);
    ASSERT_TRUE(bmp);
    EXPECT_LE(std::uint64_t(bmp->rowBytes) * bmp->height, 0x7FFFFFFFu);
    EXPECT_FALSE(textureSideAccepted(0));
    EXPECT_TRUE(textureSideAccepted(1));
    EXPECT_TRUE(textureSideAccepted(8192));
    EXPECT_FALSE(textureSideAccepted(8193));
    EXPECT_FALSE(textureSideAccepted(0x100000000ull));
}


// ---- Refusals in words: which rule a refused header breaks.

std::string refusalText(const ImageRefusal& why)
{
    char text[160];
    describeRefusal(why, text, sizeof text);
    return text;
}

TEST(TgaHeader, ARefusalNamesTheRuleBroken)
{
    using Change = std::function<void(std::array<std::uint8_t, tgaHeaderSize>&)>;
    // Several entries break two rules and so fix the order of the checks: compression is named
    // before a colour map or the depth, the depth before the sides, and a side of 0 before one
    // over the limit, as in 9000x0.
    struct { Change change; const char* text; } cases[] = {
        {[](auto& h) { h[2] = 10; }, "compressed (RLE) TGA is not supported (image type 10)"},
        {[](auto& h) { h[2] = 9, h[1] = 1, put16(&h[5], 256); }, "compressed (RLE) TGA is not supported (image type 9)"},
        {[](auto& h) { h[2] = 11; h[16] = 8; }, "compressed (RLE) TGA is not supported (image type 11)"},
        {[](auto& h) { h[2] = 1, h[1] = 1; }, "colour-mapped TGA is not supported (image type 1)"},
        {[](auto& h) { put16(&h[5], 1); }, "colour-mapped TGA is not supported (image type 2)"},
        {[](auto& h) { h[1] = 1; }, "colour-mapped TGA is not supported (image type 2)"},
        {[](auto& h) { h[2] = 3, h[16] = 8; }, "greyscale TGA is not supported"},
        {[](auto& h) { h[2] = 0; }, "TGA image type 0 is not supported (2, uncompressed true-colour, is)"},
        {[](auto& h) { h[16] = 16; }, "24 or 32 bits only, not 16"},
        {[](auto& h) { h[16] = 8; put16(&h[12], 0); }, "24 or 32 bits only, not 8"},
        {[](auto& h) { put16(&h[12], 0); }, "0x4: a side is 0"},
        {[](auto& h) { put16(&h[14], 0); put16(&h[12], 9000); }, "9000x0: a side is 0"},
        {[](auto& h) { put16(&h[12], 4096), put16(&h[14], 16384); }, "4096x16384: a side is over 8192"},
        {[](auto& h) { put16(&h[12], 65535); }, "65535x4: a side is over 8192"},
    };
    for (auto& c : cases) {
        auto header = tgaHeader(4, 4, 32);
        c.change(header);
        std::uint8_t bytes[tgaHeaderSize];
        std::memcpy(bytes, header.data(), sizeof bytes);
        ImageRefusal why;
        EXPECT_FALSE(parseTgaHeader(bytes, why)) << c.text;
        EXPECT_EQ(refusalText(why), c.text);
    }
    std::uint8_t good[tgaHeaderSize];
    std::memcpy(good, tgaHeader(8192, 8192, 24).data(), sizeof good);
    // Starts with a problem set, so the check below shows that success resets it to none rather
    // than leaving an old refusal behind.
    ImageRefusal why{ImageProblem::notBmp};
    EXPECT_TRUE(parseTgaHeader(good, why));
    EXPECT_EQ(why.problem, ImageProblem::none);
}

TEST(BmpHeaders, ARefusalNamesTheRuleBroken)
{
    auto ba = bmpHeaders(4, 4, 24);
    ba[1] = 'A';
    // A negative width is reported before a negative height when both occur. The offset is printed
    // unsigned, so 0xFFFFFFF0 reads 4294967280.
    struct { std::array<std::uint8_t, bmpHeadersSize> headers; std::uint64_t fileBytes; const char* text; } cases[] = {
        {ba, 1000, "not a BMP file (no \"BM\" at its start)"},
        {bmpHeaders(4, 4, 8), 1000, "24 or 32 bits only, not 8"},
        {bmpHeaders(4, 4, 16), 1000, "24 or 32 bits only, not 16"},
        {bmpHeaders(-4, 4, 24), 1000, "negative width -4"},
        {bmpHeaders(-4, -4, 24), 1000, "negative width -4"},
        {bmpHeaders(4, -4, 24), 1000, "top-down BMP (negative height -4) is not supported"},
        {bmpHeaders(0, 4, 24), 1000, "0x4: a side is 0"},
        {bmpHeaders(4, 0, 32), 1000, "4x0: a side is 0"},
        {bmpHeaders(8193, 4, 24), 1000, "8193x4: a side is over 8192"},
        {bmpHeaders(60000, 60000, 24), 1000, "60000x60000: a side is over 8192"},
        {bmpHeaders(4, 4, 24, 1001), 1000, "the pixels start at byte 1001, past the end of the file (1000 bytes)"},
        {bmpHeaders(4, 4, 24, 0xFFFFFFF0), 60, "the pixels start at byte 4294967280, past the end of the file (60 bytes)"},
    };
    for (auto& c : cases) {
        std::uint8_t bytes[bmpHeadersSize];
        std::memcpy(bytes, c.headers.data(), sizeof bytes);
        ImageRefusal why;
        EXPECT_FALSE(parseBmpHeaders(bytes, c.fileBytes, why)) << c.text;
        EXPECT_EQ(refusalText(why), c.text);
    }
    std::uint8_t good[bmpHeadersSize];
    std::memcpy(good, bmpHeaders(4, 4, 24, 1000).data(), sizeof good);
    ImageRefusal why{ImageProblem::notBmp};
    EXPECT_TRUE(parseBmpHeaders(good, 1000, why));
    EXPECT_EQ(why.problem, ImageProblem::none);
}

TEST(DdsDescription, ARefusalNamesTheRuleBroken)
{
    // The four-character code is stored first letter lowest: 0x44434241 reads "ABCD". In
    // 0x0A000041 only the lowest byte is printable, and each of the other three is shown as '?'.
    constexpr std::size_t fourCharacterCodeAt = 80;
    // A list of fields for each case, because some need two: a code is quoted only when the format
    // flags say that there is one (0x4).
    struct { std::vector<std::pair<std::size_t, std::uint32_t>> set; const char* text; } cases[] = {
        {{{dds::sizeAt, 108}}, "DDS header size 108, not 124"},
        {{{dds::sizeAt, 0}, {dds::bitCountAt, 16}}, "DDS header size 0, not 124"},
        {{{dds::formatFlagsAt, 0x200}}, "unsupported pixel format: not uncompressed RGB"},
        {{{dds::formatFlagsAt, 0x4}, {fourCharacterCodeAt, 0x44434241}}, "unsupported pixel format \"ABCD\""},
        {{{dds::formatFlagsAt, 0x4}, {fourCharacterCodeAt, 0x0A000041}}, "unsupported pixel format \"A???\""},
        {{{dds::bitCountAt, 16}}, "24 or 32 bits only, not 16"},
        {{{dds::bitCountAt, 8}}, "24 or 32 bits only, not 8"},
        {{{dds::widthAt, 0}}, "0x4: a side is 0"},
        {{{dds::widthAt, 8193}}, "8193x4: a side is over 8192"},
        {{{dds::heightAt, 0xFFFFFFFF}}, "8x4294967295: a side is over 8192"},
    };
    for (auto& c : cases) {
        Dds file(8, 4, 32);
        for (auto [at, value] : c.set)
            file.set(at, value);
        ImageRefusal why;
        EXPECT_FALSE(prepareDdsDescription(file.bytes, why)) << c.text;
        EXPECT_EQ(refusalText(why), c.text);
    }
    Dds good(8, 4, 24);
    ImageRefusal why{ImageProblem::notBmp};
    EXPECT_TRUE(prepareDdsDescription(good.bytes, why));
    EXPECT_EQ(why.problem, ImageProblem::none);
}

TEST(VideoSize, ARefusalNamesTheSideAtFaultAndAgreesWithTheTest)
{
    // The message names the side that breaks the rule, and the width when both do, as in 640x480.
    // A side over the limit is reported as such even when it is a power of two.
    struct { std::uint32_t width, height; const char* text; } cases[] = {
        {300, 256, "300x256: side 300 is not a power of two"},
        {256, 300, "256x300: side 300 is not a power of two"},
        {640, 480, "640x480: side 640 is not a power of two"},
        {8192, 64, "8192x64: a side is over 4096"},
        {64, 0x80000000, "64x2147483648: a side is over 4096"},
        {0, 32, "0x32: a side is 0"},
        {4096, 4096, "accepted"},
        {1, 1, "accepted"},
    };
    for (auto c : cases)
        EXPECT_EQ(refusalText(videoSizeRefusal(c.width, c.height)), c.text);
    // The reason and the plain yes or no come from two functions that must not drift apart, so
    // every pair of these sides is compared, with values on and next to the limits.
    const std::uint32_t sides[] = {0, 1, 2, 3, 6, 64, 300, 4095, 4096, 4097, 8192, 0x80000000, 0xFFFFFFFF};
    for (std::uint32_t w : sides)
        for (std::uint32_t h : sides)
            EXPECT_EQ(videoSizeRefusal(w, h).problem == ImageProblem::none, videoSizeAccepted(w, h)) << w << "x" << h;
}

TEST(Truncation, AShortFileSaysWhereItEndsAndHowMuchIsMissing)
{
    // Filled beforehand to show that a complete file, or one longer than needed, leaves the
    // caller's text alone.
    char text[160] = "untouched";
    EXPECT_FALSE(describeTruncation(1536, 1536, text, sizeof text));
    EXPECT_FALSE(describeTruncation(2000, 1536, text, sizeof text));
    EXPECT_STREQ(text, "untouched");
    EXPECT_TRUE(describeTruncation(1000, 1536, text, sizeof text));
    EXPECT_STREQ(text, "truncated at byte 1000: 536 bytes of pixels missing, those texels are zero");
    // The text is cut to the buffer: 15 characters and the terminating zero. The result is still
    // true, since it tells whether the file is short, not whether the text fitted.
    char small[16];
    EXPECT_TRUE(describeTruncation(0, 1, small, sizeof small));
    EXPECT_STREQ(small, "truncated at by");
}

TEST(Truncation, PixelsEndAfterTheLastTexelsLastByte)
{
    auto header = tgaHeader(5, 3, 24);
    header[0] = 13;
    // Header, ID field, then 3 rows of 15 bytes: 18 + 13 + 45 = 76.
    EXPECT_EQ(tgaPixelsEnd(*parse(header)), 18u + 13 + 45);
    EXPECT_EQ(tgaPixelsEnd(*parse(tgaHeader(8192, 8192, 32))), 18u + 8192ull * 8192 * 4);
    // The last row's filler holds no pixels: 5 pixels of 3 bytes in 16-byte rows.
    EXPECT_EQ(bmpPixelsEnd(*parse(bmpHeaders(5, 3, 24, 54), 1000)), 54u + 16 * 2 + 15);
    // At 32 bits there is no filler, so the last row counts in full: 138 + 60 = 198.
    EXPECT_EQ(bmpPixelsEnd(*parse(bmpHeaders(5, 3, 32, 138), 1000)), 138u + 20 * 3);
}

}  // namespace
