// The block-compressed DDS rules and decoder, natively: the decoder against
// ImageMagick's own decoding of the fixtures (tests/fixtures/textures/codecs,
// made by make-fixtures.sh there), and single blocks of each mode.
#include "textures/formats/dxt.h"

#include "codec_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Assembles the value byte by byte, lowest first as DDS files store it, so the result does not
// depend on the host's byte order or on alignment.
std::uint32_t get32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}
void put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

// Skips the 4-byte magic and gives the description in place, as the fixed-size array the parser
// takes. It refers into the file's own bytes: edits made with put32 show through it, and it is
// valid only as long as the vector keeps its storage.
std::uint8_t (&description(Bytes& file))[ddsDescriptionSize]
{
    return *reinterpret_cast<std::uint8_t(*)[ddsDescriptionSize]>(file.data() + 4);
}

// ImageMagick's decoding: red, green, blue, alpha bytes, as A8R8G8B8 texels.
std::vector<std::uint32_t> reference(const std::string& name)
{
    // The .rgba fixture is read as bare texels without a header. Bytes FF 00 00 80 become
    // 0x80FF0000.
    const Bytes rgba = codecFixture(name);
    std::vector<std::uint32_t> texels;
    for (std::size_t at = 0; at + 4 <= rgba.size(); at += 4)
        texels.push_back(std::uint32_t(rgba[at + 3]) << 24 | std::uint32_t(rgba[at]) << 16 |
                         std::uint32_t(rgba[at + 1]) << 8 | rgba[at + 2]);
    return texels;
}

// Decodes the top level into tightly packed rows. The block data starts at 128, after the magic
// and the description, and delivered counts bytes from there, not from the start of the file. The
// 0xDEADBEEF fill makes a texel the decoder skipped stand out.
std::vector<std::uint32_t> decodeTop(const Bytes& file, const DxtImage& image, std::size_t delivered)
{
    std::vector<std::uint32_t> texels(std::size_t(image.width) * image.height, 0xDEADBEEF);
    decodeDxtLevel(image.format, file.data() + 128, delivered, image.width, image.height,
                   reinterpret_cast<std::uint8_t*>(texels.data()), image.width * 4);
    return texels;
}

struct FixtureCase {
    const char* name;
    DxtFormat format;
    // These are the values the header must yield. A 64x32 image has 7 levels, as its longer side
    // halves from 64 down to 1.
    std::uint32_t width, height, levels;
};

class DxtFixtures : public testing::TestWithParam<FixtureCase> {};

// Checks the header, then the file's length, then the texels of the top level; the smaller levels
// are covered by their sizes only.
TEST_P(DxtFixtures, DecodeAsImageMagickDoes)
{
    const FixtureCase c = GetParam();
    Bytes file = codecFixture(std::string(c.name) + ".dds");
    ASSERT_GT(file.size(), 128u);
    ASSERT_TRUE(namesDxtFormat(description(file)));
    ImageRefusal why;
    const auto image = parseDxtDescription(description(file), why);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, c.format);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->levels, c.levels);

    // The file holds exactly its levels.
    std::uint64_t bytes = 128;
    // The shorter side reaches 0 before the last level, 32 >> 6 for instance, so each side is held
    // at 1. For the 64x32 DXT1 file the levels take 1024, 256, 64, 16, 8, 8 and 8 bytes, 1384 in
    // all, and the file is 1512 bytes long.
    for (std::uint32_t level = 0; level < image->levels; ++level)
        bytes += dxtLevelBytes(c.format, std::max(1u, c.width >> level), std::max(1u, c.height >> level));
    EXPECT_EQ(bytes, file.size());

    const std::vector<std::uint32_t> want = reference(std::string(c.name) + ".rgba");
    const std::vector<std::uint32_t> got = decodeTop(file, *image, file.size() - 128);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << std::hex << c.name << " texel " << std::dec << i % c.width << ","
                                   << i / c.width;
}

INSTANTIATE_TEST_SUITE_P(Codecs, DxtFixtures,
                         testing::Values(FixtureCase{"dxt1-mips", DxtFormat::dxt1, 64, 32, 7},
                                         FixtureCase{"dxt1-single", DxtFormat::dxt1, 5, 3, 1},
                                         FixtureCase{"dxt3-mips", DxtFormat::dxt3, 64, 32, 7},
                                         FixtureCase{"dxt3-single", DxtFormat::dxt3, 5, 3, 1},
                                         FixtureCase{"dxt5-mips", DxtFormat::dxt5, 64, 32, 7},
                                         FixtureCase{"dxt5-single", DxtFormat::dxt5, 5, 3, 1}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter's name, while the fixture names contain hyphens.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// One block of each mode, with what the device's sampling rules give.
struct BlockCase {
    const char* what;
    DxtFormat format;
    std::vector<std::uint8_t> block;
    std::uint32_t first, second, third;  // texels 0, 1 and 2
    // With the 0xE4 index bytes texel 15 takes index 3, so together the four fields cover the
    // whole colour palette.
    std::uint32_t last;                  // texel 15
};

// In DXT1 the order of the end points, compared as numbers, picks the mode: 0xF800 before 0x001F
// gives four colours, the reverse gives three and a transparent index 3. Mixed channels round
// down: (2 * 255 + 0) / 3 is 0xAA, and the midpoint 255 / 2 is 0x7F. The alpha bytes 88 C6 FA,
// read as a little-endian 24-bit number, hold the 3-bit indices 0 to 7 from the lowest bits up.
TEST(DxtBlocks, EachModeGivesItsPalette)
{
    // Colours: 0xF800 is pure red (255, 0, 0), 0x001F pure blue (0, 0, 255).
    // Indices 0xE4E4E4E4: texels 0, 1, 2, 3 take indices 0, 1, 2, 3, and so on.
    const std::vector<BlockCase> cases = {
        {"four colours", DxtFormat::dxt1, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4},
         0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA},
        {"three colours and transparent black", DxtFormat::dxt1, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4},
         0xFF0000FF, 0xFFFF0000, 0xFF7F007F, 0x00000000},
        {"equal end points", DxtFormat::dxt1, {0xE0, 0x07, 0xE0, 0x07, 0xFF, 0xFF, 0xFF, 0xFF},
         0x00000000, 0x00000000, 0x00000000, 0x00000000},
        // DXT3: alpha nibbles 0, 1, 2, ... 15 (texel k has k << 4 | k); colour always four-colour.
        {"explicit alpha", DxtFormat::dxt3,
         {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4},
         0x000000FF, 0x11FF0000, 0x225500AA /* (2 blue + red) / 3 */, 0xFFAA0055},
        // DXT5, a0 = 255 > a1 = 0: eight alphas; texel k has alpha index k % 8.
        {"eight alphas", DxtFormat::dxt5,
         {0xFF, 0x00, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x00},
         0xFFFF0000, 0x00FF0000, 0xDAFF0000 /* 6 * 255 / 7 */, 0x24FF0000 /* index 7: 255 / 7 */},
        // DXT5, a0 = 0 <= a1 = 100: six alphas, then 0 and 255 at indices 6 and 7.
        {"six alphas and the extremes", DxtFormat::dxt5,
         {0x00, 0x64, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x00},
         0x00FF0000, 0x64FF0000, 0x14FF0000 /* 100 / 5 */, 0xFFFF0000},
    };
    for (const BlockCase& c : cases) {
        // A block always decodes to 4 x 4 texels, row by row, so texels 0 to 2 are the start of
        // its first row.
        std::uint32_t texels[16];
        decodeDxtBlock(c.format, c.block.data(), texels);
        EXPECT_EQ(texels[0], c.first) << c.what << std::hex << " got " << texels[0];
        EXPECT_EQ(texels[1], c.second) << c.what << std::hex << " got " << texels[1];
        EXPECT_EQ(texels[2], c.third) << c.what << std::hex << " got " << texels[2];
        EXPECT_EQ(texels[15], c.last) << c.what << std::hex << " got " << texels[15];
    }
}

TEST(DxtLevels, ABlockTheFileDidNotWhollyDeliverIsZeroAndNothingPassesTheLevel)
{
    // 5 x 3 DXT5: two blocks across, one down; 32 bytes of blocks.
    Bytes file = codecFixture("dxt5-single.dds");
    ImageRefusal why;
    const auto image = parseDxtDescription(description(file), why);
    ASSERT_TRUE(image);
    // The full decoding is the reference for texels whose block did arrive.
    const std::vector<std::uint32_t> whole = decodeTop(file, *image, 32);
    // These counts sit on the edges of the 16-byte blocks: nothing, one byte short of the first
    // block, exactly the first, and one byte short of the second.
    for (std::size_t delivered : {std::size_t(0), std::size_t(15), std::size_t(16), std::size_t(31)}) {
        // Rows of exactly 5 texels, with a guard texel after the last.
        std::vector<std::uint32_t> texels(5 * 3 + 1, 0xDEADBEEF);
        // The file's bytes are all in memory each time; only the count tells the decoder where the
        // data ends. Both blocks overhang the level: the fourth row would start at texels[15], and
        // so would column 5 of the last row, which is where the guard lies.
        decodeDxtLevel(image->format, file.data() + 128, delivered, 5, 3,
                       reinterpret_cast<std::uint8_t*>(texels.data()), 5 * 4);
        EXPECT_EQ(texels[15], 0xDEADBEEFu) << "written past the level";
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 5; ++x) {
                // Columns 0 to 3 come from the first block and need 16 bytes, column 4 comes from
                // the second and needs 32. With 31 delivered, column 4 is therefore still expected
                // to be 0.
                const bool inDelivered = (x < 4 ? 16u : 32u) <= delivered;
                EXPECT_EQ(texels[y * 5 + x], inDelivered ? whole[y * 5 + x] : 0u)
                    << "delivered " << delivered << " texel " << x << "," << y;
            }
    }
}

struct DescriptionCase {
    const char* what;
    // Offset of the changed 32-bit field within the description, so 4 less than its offset in the
    // file.
    std::size_t at;
    std::uint32_t value;
    bool accepted;
    std::uint32_t levels;  // when accepted
    ImageProblem problem;  // when refused
};

// The parser is given the description alone, so a changed size is judged without regard to how
// many blocks the file holds. An excessive level count is cut to the full chain rather than
// refused, and a count that is 0 or not announced by the flags means one level. At 8192 wide the
// stored count of 7 stands, being shorter than the chain.
TEST(DxtDescriptions, SizesAndLevelCountsFollowTheStillImageRules)
{
    const std::vector<DescriptionCase> cases = {
        {"as written", 0, 0, true, 7, ImageProblem::none},
        {"a count beyond the chain", 24, 100, true, 7, ImageProblem::none},
        {"a count of 0", 24, 0, true, 1, ImageProblem::none},
        {"no count", 4, 0x00001007, true, 1, ImageProblem::none},
        {"8192 wide", 12, 8192, true, 7, ImageProblem::none},
        {"8193 wide", 12, 8193, false, 0, ImageProblem::sideOverCap},
        {"0 high", 8, 0, false, 0, ImageProblem::sideZero},
        {"size 128", 0, 128, false, 0, ImageProblem::ddsDescriptionSize},
    };
    for (const DescriptionCase& c : cases) {
        Bytes file = codecFixture("dxt1-mips.dds");
        // Only the first case, with both fields 0, leaves the file as it is. A count of 0 is still
        // written because its offset is not 0, and the size 128 at offset 0 because its value is
        // not.
        if (c.at || c.value)
            put32(file.data() + 4 + c.at, c.value);
        ImageRefusal why;
        const auto image = parseDxtDescription(description(file), why);
        ASSERT_EQ(bool(image), c.accepted) << c.what;
        if (image) {
            EXPECT_EQ(image->levels, c.levels) << c.what;
            EXPECT_EQ(why.problem, ImageProblem::none) << c.what;
        } else {
            EXPECT_EQ(why.problem, c.problem) << c.what;
        }
    }
}

// Two things must hold: the pixel format's flags say that a FourCC is present, and the code is one
// of the three. DXT2 and DXT4 are turned down although their names differ by one digit.
TEST(DxtDescriptions, OnlyTheThreeFourCCsAreBlockCompressed)
{
    struct { std::uint32_t flags, fourCC; bool names; } cases[] = {
        {0x4, fourCCDxt1, true},
        {0x4, fourCCDxt3, true},
        {0x4, fourCCDxt5, true},
        {0x4, makeFourCC('D', 'X', 'T', '2'), false},
        {0x4, makeFourCC('D', 'X', 'T', '4'), false},
        {0x4, makeFourCC('A', 'T', 'I', '2'), false},
        {0x40, fourCCDxt1, false},  // an RGB format whatever the code says
    };
    for (auto c : cases) {
        Bytes file = codecFixture("dxt1-mips.dds");
        // Flags and code lie at 76 and 80 in the description. Both are written each time, so a
        // case does not depend on what the fixture held.
        put32(file.data() + 4 + 76, c.flags);
        put32(file.data() + 4 + 80, c.fourCC);
        EXPECT_EQ(namesDxtFormat(description(file)), c.names) << std::hex << c.fourCC;
    }
    // Reads the code from an untouched file at 84, which is 4 + 80, and so confirms the offset the
    // cases above write to.
    EXPECT_EQ(get32(codecFixture("dxt3-mips.dds").data() + 84), fourCCDxt3);
}

// Each side is rounded up to whole 4-texel blocks, of 8 bytes in DXT1 and 16 in the other two. 5x3
// in DXT1 is 2 by 1 blocks, 16 bytes; 8192x8192 in DXT5 is 2048 by 2048 blocks, 64 MiB.
TEST(DxtLevels, LevelSizesCountWholeBlocks)
{
    struct { DxtFormat format; std::uint32_t width, height; std::uint64_t bytes; } cases[] = {
        {DxtFormat::dxt1, 1, 1, 8},        {DxtFormat::dxt1, 4, 4, 8},     {DxtFormat::dxt1, 5, 3, 16},
        {DxtFormat::dxt5, 2, 1, 16},       {DxtFormat::dxt3, 64, 32, 2048}, {DxtFormat::dxt5, 8192, 8192, 64u << 20},
        {DxtFormat::dxt1, 8192, 8192, 32u << 20},
    };
    for (auto c : cases)
        EXPECT_EQ(dxtLevelBytes(c.format, c.width, c.height), c.bytes) << c.width << "x" << c.height;
}

}  // namespace
