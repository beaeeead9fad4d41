// PNG, JPEG and block-compressed DDS replacements on Wine's real DirectDraw,
// Direct3D and imaging component, from the files in
// tests/fixtures/textures/codecs (make-fixtures.sh there says how each was
// made) and from variants that the cases cut short or patch.
#include "loader_support.h"
#include "test_folder.h"

#include "proxies/directdraw4_proxy.h"
#include "textures/device_formats.h"
#include "textures/formats/dxt.h"
#include "textures/formats/formats.h"
#include "textures/registry.h"

#include "system_directdraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace loader_support;

// Runs the PNG, JPEG and DDS loaders on fixture files and on cut or patched copies, then reads the
// textures back and compares them texel by texel or block by block. Most cases go through
// loadBytes, which writes the bytes under a name, picks the loader by that name's extension and
// fills a Record with the texture and its report. Two globals steer the outcome: realDirectDraw4,
// from which textures are made, and deviceDxtFormats, which decides whether DXT blocks stay
// compressed. The CodecLoaders fixture sets the first and restores the second around each of its
// tests, so cases may change both. Expected images come from a generated pattern, from
// ImageMagick's .rgba files or from the DDS file's own blocks.
std::string codecFixture(const std::string& name)
{
    return fixtureBytes(MORVA_TEXTURE_FIXTURE("codecs/" + name), name);
}

// Writes the highest byte first, the order of PNG header fields: 8193 is 0x2001 and becomes 00 00
// 20 01. The four bytes must already exist, and the checksum of the chunk they lie in is left as
// it was.
void setBe32(std::string& b, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(value >> (8 * (3 - i)));
}

// ImageMagick's decoding of a fixture: red, green, blue, alpha bytes.
std::vector<std::uint32_t> reference(const std::string& name)
{
    // The bytes are repacked as 0xAARRGGBB, the layout of the 32-bit textures, so texels compare
    // directly: 10 20 30 FF becomes 0xFF102030. An incomplete group of fewer than four bytes at
    // the end is dropped.
    const std::string rgba = codecFixture(stem(name) + ".rgba");
    std::vector<std::uint32_t> texels;
    for (std::size_t at = 0; at + 4 <= rgba.size(); at += 4)
        texels.push_back(std::uint32_t(std::uint8_t(rgba[at + 3])) << 24 |
                         std::uint32_t(std::uint8_t(rgba[at])) << 16 |
                         std::uint32_t(std::uint8_t(rgba[at + 1])) << 8 | std::uint8_t(rgba[at + 2]));
    return texels;
}

// The name alone decides, not the content, which is how a case can hand one format's bytes to
// another format's loader. Any extension besides .png and .jpg goes to loadDds.
ReplacementLoader loaderFor(const std::string& name)
{
    const std::string ext = extension(name);
    return ext == ".png" ? loadPng : ext == ".jpg" ? loadJpg : loadDds;
}

// Loads bytes written under name into a fresh folder.
bool loadBytes(const std::string& name, const std::string& bytes, Record& record)
{
    TestFolder folder;
    folder.write(name, bytes);
    // The loader gets the path without its extension and adds its own.
    const bool loaded = loaderFor(name)((folder.path() + "\\" + stem(name)).c_str(), *record.r, record.report);
    // Every file a loader opens is closed again: a loader opens without sharing.
    HANDLE file = CreateFileA(folder.file(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    // With a share mode of 0 this open fails while any other handle to the file exists, so it
    // catches a leak after refused loads as well as good ones. It is EXPECT because a fatal
    // assertion cannot be used in a function that returns a value.
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << name << " is still open";
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return loaded;
}

// Checks the description of a texture held as 32-bit texels. Here levels is 0 for a texture
// without a chain, not 1, so a caller with a single level must pass 0.
void expectStillDescription(const DDSURFACEDESC2& desc, std::uint32_t width, std::uint32_t height,
                            std::uint32_t levels)
{
    // A chain adds 0x20000 to the flags and 0x400008 to the caps; everything else is the same for
    // both kinds.
    const bool chain = levels > 0;
    EXPECT_EQ(desc.dwFlags, chain ? 0x21007u : 0x1007u);
    EXPECT_EQ(desc.dwWidth, width);
    EXPECT_EQ(desc.dwHeight, height);
    EXPECT_EQ(desc.dwMipMapCount, levels);
    EXPECT_EQ(desc.ddpfPixelFormat.dwFlags, DWORD(DDPF_RGB | DDPF_ALPHAPIXELS));
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, 0x00FF0000u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBAlphaBitMask, 0xFF000000u);
    EXPECT_EQ(desc.ddsCaps.dwCaps, chain ? 0x4405008u : 0x4005000u);  // video memory, allocated on load
}

// Gives each test the system's DirectDraw and puts deviceDxtFormats back afterwards. A derived
// fixture that sets the formats itself must call this SetUp first, or the value saved would
// already be its own.
class CodecLoaders : public testing::Test {
protected:
    void SetUp() override
    {
        realDirectDraw4 = systemDirectDraw4();
        // A fatal failure in SetUp keeps the test body from running, so the bodies can rely on
        // realDirectDraw4 being set.
        ASSERT_NE(realDirectDraw4, nullptr) << "no system DirectDraw";
        savedFormats_ = deviceDxtFormats;
    }
    void TearDown() override
    {
        // Tests outside this fixture must not find a DirectDraw left over from here.
        realDirectDraw4 = nullptr;
        deviceDxtFormats = savedFormats_;
    }

private:
    std::uint32_t savedFormats_ = 0;
};

// ---- PNG and JPEG through the imaging component.

struct EncodedCase {
    const char* file;
    // levels counts the top one. The chain ends at the first level with a side of 1: 64x32 goes
    // down to 2x1 in 6 levels, and 5x3 has only 2x1 below it, so 2.
    std::uint32_t width, height, levels;
    // Where the expected texels come from: patternTexel as it is, patternTexel with alpha forced
    // to 255 for a file without alpha, or the ImageMagick decoding beside the fixture.
    enum { pattern, opaquePattern, imageMagick } pixels;
    // The largest accepted difference in any one channel of the top level; 0 asks for exact
    // texels.
    std::uint32_t tolerance;  // per channel
};

class EncodedImages : public CodecLoaders, public testing::WithParamInterface<EncodedCase> {};

// The top level is compared with an outside source, and each lower level with the one above it as
// read back from the surface.
TEST_P(EncodedImages, DecodeIntoA32BitTextureWithItsChain)
{
    const EncodedCase c = GetParam();
    Record record;
    ASSERT_TRUE(loadBytes(c.file, codecFixture(c.file), record)) << record.report.text;
    EXPECT_TRUE(record.report.found);
    EXPECT_EQ(std::string(record.report.text),
              std::string(extension(c.file) == ".png" ? "PNG, " : "JPEG, ") + std::to_string(c.width) + "x" +
                  std::to_string(c.height));
    ASSERT_NE(record->surface, nullptr);
    ASSERT_NE(record->texture, nullptr);
    EXPECT_EQ(record->aviFile, nullptr);
    expectStillDescription(record->desc, c.width, c.height, c.levels);

    const std::vector<Level> levels = readChain(record->surface);
    ASSERT_EQ(levels.size(), std::max(c.levels, 1u));
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Each level halves the sides, rounding down but never below 1: level 1 of 5x3 is 2x1.
        EXPECT_EQ(levels[i].width, std::max(1u, c.width >> i)) << "level " << i;
        EXPECT_EQ(levels[i].height, std::max(1u, c.height >> i)) << "level " << i;
    }
    // Stays empty for the pattern cases, which must therefore not index it.
    const std::vector<std::uint32_t> decoded = c.pixels == EncodedCase::imageMagick ? reference(c.file)
                                                                                      : std::vector<std::uint32_t>{};
    std::uint32_t worst = 0;
    for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x) {
            const std::uint32_t want = c.pixels == EncodedCase::imageMagick ? decoded[std::size_t(y) * c.width + x]
                                       : c.pixels == EncodedCase::opaquePattern ? patternTexel(x, y) | 0xFF000000
                                                                                : patternTexel(x, y);
            const std::uint32_t got = levels[0].at(x, y);
            // Channels are compared one at a time as signed numbers, since subtracting whole
            // texels would let one channel borrow from the next. 0xFF102030 against 0xFF112030
            // gives a worst difference of 1.
            for (int shift = 0; shift < 32; shift += 8) {
                const int difference = int((got >> shift) & 255) - int((want >> shift) & 255);
                worst = std::max(worst, std::uint32_t(difference < 0 ? -difference : difference));
            }
            // Exact cases stop at the first wrong texel and name its place; the others only gather
            // the worst difference, which is checked once after the loop.
            if (c.tolerance == 0) {
                ASSERT_EQ(got, want) << std::hex << c.file << " texel " << std::dec << x << "," << y;
            }
        }
    EXPECT_LE(worst, c.tolerance) << c.file;
    // Goes into the test's result file, so a difference that grows but stays within the tolerance
    // can still be seen.
    RecordProperty("largestChannelDifference", int(worst));
    for (std::size_t i = 1; i < levels.size(); ++i) {
        expectDownscaled(levels[i - 1], levels[i], std::string(c.file) + " level " + std::to_string(i));
        expectMadeFromAbove(levels[i - 1], levels[i], std::string(c.file) + " level " + std::to_string(i));
    }
}

// Wine's and ImageMagick's JPEG decoders both use libjpeg, but round and
// upsample in their own ways; a few steps per channel apart is the same image.
// 16-bit grey: the imaging component keeps the high byte, ImageMagick rounds.
INSTANTIATE_TEST_SUITE_P(Codecs, EncodedImages,
                         testing::Values(EncodedCase{"png32-alpha.png", 64, 32, 6, EncodedCase::pattern, 0},
                                         EncodedCase{"png24.png", 64, 32, 6, EncodedCase::opaquePattern, 0},
                                         EncodedCase{"png32-5x3.png", 5, 3, 2, EncodedCase::pattern, 0},
                                         EncodedCase{"png8-palette.png", 64, 32, 6, EncodedCase::imageMagick, 0},
                                         EncodedCase{"png16-grey.png", 64, 32, 6, EncodedCase::imageMagick, 1},
                                         EncodedCase{"jpeg-64x32.jpg", 64, 32, 6, EncodedCase::imageMagick, 4},
                                         EncodedCase{"jpeg-progressive.jpg", 64, 32, 6, EncodedCase::imageMagick, 4}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names: png32-alpha.png becomes png32_alpha.
                             std::string name = stem(info.param.file);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

struct RefusedCase {
    const char* what;
    const char* name;  // as written into the folder
    std::string bytes;
    const char* says;  // the start of the report
};

// Each case must fail with a report that starts as given. The start matters: a size in the text
// shows that the file was refused by its header's numbers and not by a failing decoder.
TEST_F(CodecLoaders, FilesBeyondTheRulesOrDamagedAreRefusedWithoutATexture)
{
    std::string wide = codecFixture("png32-alpha.png");
    // A PNG has its width at byte 16 and its height at byte 20, after the 8-byte signature and the
    // first chunk's length and type. 8193 is one more than the largest side accepted.
    setBe32(wide, 16, 8193);
    std::string tall = codecFixture("png24.png");
    setBe32(tall, 20, 60000);
    std::string zero = codecFixture("png24.png");
    setBe32(zero, 16, 0);
    std::string wideJpeg = codecFixture("jpeg-64x32.jpg");
    // FF C0 marks the frame header of a baseline JPEG. Two bytes of length, one of precision and
    // two of height follow it, so the width is at frame + 7, high byte first: 0x2328 is 9000.
    const std::size_t frame = wideJpeg.find("\xFF\xC0");
    // Without the marker, the offsets below would be counted from npos.
    ASSERT_NE(frame, std::string::npos);
    wideJpeg[frame + 7] = char(0x23), wideJpeg[frame + 8] = char(0x28);  // 9000 wide
    const std::string png = codecFixture("png32-alpha.png"), jpeg = codecFixture("jpeg-64x32.jpg");
    std::string lyingPng = png;
    setBe32(lyingPng, 16, 32);  // 32 x 32 in the header, 64 x 32 in the pixels: the decoder fails or disagrees
    // The cuts fall inside chosen fields: 20 bytes of PNG hold the width but not the height, and
    // frame + 4 bytes of JPEG end after the frame's length, before its size.
    const std::vector<RefusedCase> cases = {
        {"8193 wide", "wide.png", wide, "8193x32: a side is over 8192"},
        {"60000 high", "tall.png", tall, "64x60000: a side is over 8192"},
        {"0 wide", "zero.png", zero, "0x32: a side is 0"},
        {"JPEG 9000 wide", "wide.jpg", wideJpeg, "9000x32: a side is over 8192"},
        {"a TGA as PNG", "other.png", codecFixture("dxt1-single.dds"), "not a PNG file"},
        {"a PNG as JPEG", "other.jpg", png, "not a JPEG file"},
        {"empty", "empty.png", "", "not a PNG file"},
        {"PNG cut in its header", "cut.png", png.substr(0, 20), "truncated or damaged"},
        {"JPEG cut before its frame", "cut.jpg", jpeg.substr(0, frame + 4), "truncated or damaged"},
        {"PNG cut in its pixels", "half.png", png.substr(0, png.size() / 2), "the system could not decode"},
        {"JPEG without its scan", "half.jpg", jpeg.substr(0, frame + 40), "the system could not decode"},
        {"header and pixels disagree", "lying.png", lyingPng, ""},
    };
    for (const RefusedCase& c : cases) {
        Record record;
        EXPECT_FALSE(loadBytes(c.name, c.bytes, record)) << c.what;
        // The file was there, so it counts as found even though it was refused; only a missing
        // file or an unusable path reports otherwise.
        EXPECT_TRUE(record.report.found) << c.what;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(std::string(record.report.text).rfind(c.says, 0), 0u) << c.what << ": " << record.report.text;
        EXPECT_FALSE(std::string(record.report.text).empty()) << c.what;
        releaseLoaded(*record.r);
        EXPECT_TRUE(isUntouched(*record.r)) << c.what;
    }
}

TEST_F(CodecLoaders, AMissingFileIsNotFoundAndAPathTooLongFails)
{
    TestFolder folder;
    // 258 characters are under MAX_PATH by themselves, but the four of the extension bring the
    // path to 262, over the limit of 260.
    const std::string tooLong(MAX_PATH - 2, 'a');
    for (ReplacementLoader loader : {loadPng, loadJpg}) {
        for (const std::string& base : {folder.path() + "\\missing", tooLong}) {
            Record record;
            EXPECT_FALSE(loader(base.c_str(), *record.r, record.report));
            EXPECT_FALSE(record.report.found);
            EXPECT_TRUE(isUntouched(*record.r));
        }
    }
}

// The fixtures are valid files, so the loaders get as far as making the texture and fail there.
// The surface and texture pointers must then both be null.
TEST_F(CodecLoaders, WithoutDirectDrawNothingIsMadeAndNothingLeft)
{
    realDirectDraw4 = nullptr;
    for (const char* name : {"png32-alpha.png", "jpeg-64x32.jpg", "dxt5-mips.dds"}) {
        Record record;
        EXPECT_FALSE(loadBytes(name, codecFixture(name), record)) << name;
        EXPECT_EQ(std::string(record.report.text).rfind("the system could not make", 0), 0u) << record.report.text;
        EXPECT_EQ(record->surface, nullptr) << name;
        EXPECT_EQ(record->texture, nullptr) << name;
    }
}

// Comparing the whole list also fixes its length, so a new format has to be added here too. The
// two lines after it check that the last two extensions are paired with their own loaders.
TEST(ReplacementOrder, PngAndJpegComeAfterEveryEarlierFormat)
{
    std::vector<std::string> order;
    for (const ReplacementFormat& format : replacementFormats)
        order.push_back(format.extension);
    EXPECT_EQ(order, (std::vector<std::string>{".tga", ".bmp", ".dds", ".avi", ".png", ".jpg"}));
    EXPECT_EQ(replacementFormats[4].load, &loadPng);
    EXPECT_EQ(replacementFormats[5].load, &loadJpg);
}

// ---- DXT1, DXT3, DXT5: kept compressed where the device takes the format,
// decoded into 32-bit texels where it does not.

enum class Path { decompressed, compressed };

// levels counts what the file holds, where 1 means no chain. Unlike the chains made for PNG and
// JPEG, these go down to 1x1: 64x32 has 7 levels.
struct DxtCase {
    const char* file;
    DxtFormat format;
    std::uint32_t width, height, levels;
};

// path is what the device is said to take; DxtImages::expectedPath tells what the loader then does
// with the image.
struct DxtParam {
    DxtCase image;
    Path path;
};

// A level's bytes in the file, and where the next one starts.
std::string fileLevel(const std::string& file, const DxtCase& c, std::uint32_t level, std::size_t& start)
{
    // A side that has shifted down to 0 counts as 1: level 6 of 64x32 is 1x1 and still takes a
    // whole block.
    const std::uint32_t w = std::max(1u, c.width >> level), h = std::max(1u, c.height >> level);
    const std::size_t bytes = std::size_t(dxtLevelBytes(c.format, w, h));
    // substr throws when it starts beyond the end, which happens for levels after the cut.
    std::string blocks = start < file.size() ? file.substr(start, bytes) : std::string();
    // The blocks the file did not wholly deliver are zero.
    blocks.resize(blocks.size() / dxtBlockBytes(c.format) * dxtBlockBytes(c.format));
    // With 20 bytes of a DXT1 level, whose blocks are 8 bytes, the step above keeps 16 and this
    // one fills the rest with zeros.
    blocks.resize(bytes, '\0');
    // Moves on by the level's full size even when the file ended earlier, so every later level
    // starts beyond the end and comes out as zeros.
    start += bytes;
    return blocks;
}

// delivered counts the file's bytes from the start of this level and may run past its end into the
// next levels.
std::vector<std::uint32_t> decoded(const std::string& blocks, const DxtCase& c, std::uint32_t level,
                                   std::size_t delivered)
{
    const std::uint32_t w = std::max(1u, c.width >> level), h = std::max(1u, c.height >> level);
    // The texels start as zeros. The decoder needs delivered to tell a missing block from a real
    // one made of zeros, because a DXT1 block of zero bytes stands for opaque black and not for
    // 0x00000000.
    std::vector<std::uint32_t> texels(std::size_t(w) * h);
    decodeDxtLevel(c.format, reinterpret_cast<const std::uint8_t*>(blocks.data()), delivered, w, h,
                   reinterpret_cast<std::uint8_t*>(texels.data()), w * 4);
    return texels;
}

// The chain holds each level of the file's first `length` bytes: the blocks
// themselves, or their decoding; what the file did not deliver is zero.
void expectFileLevels(const std::vector<Level>& chain, const std::string& whole, std::size_t length,
                      const DxtCase& c, Path path)
{
    const std::string file = whole.substr(0, length);
    // The first level follows the 4-byte magic and the 124-byte header.
    std::size_t start = 128;
    // The chain must be complete however short the file is. A fatal assertion leaves only this
    // function, so a caller that loops has to check for failure itself.
    ASSERT_EQ(chain.size(), c.levels);
    for (std::uint32_t level = 0; level < c.levels; ++level) {
        // fileLevel moves start on to the next level, and the count of delivered bytes below needs
        // the old value.
        const std::size_t levelStart = start;
        const std::string blocks = fileLevel(file, c, level, start);
        const Level& got = chain[level];
        ASSERT_EQ(got.width, std::max(1u, c.width >> level));
        ASSERT_EQ(got.height, std::max(1u, c.height >> level));
        if (path == Path::compressed) {
            ASSERT_EQ(got.blocks, blocks) << c.file << " cut at " << length << ": level " << level;
            continue;
        }
        // The test keeps the unsigned subtraction from wrapping. A 64x32 DXT1 file cut at 1000
        // delivers 872 bytes to level 0, or 109 whole blocks, and none to level 1, which starts at
        // 1152.
        const std::size_t delivered = file.size() > levelStart ? file.size() - levelStart : 0;
        ASSERT_EQ(got.texels, decoded(blocks, c, level, delivered))
            << c.file << " cut at " << length << ": level " << level;
    }
}

class DxtImages : public CodecLoaders, public testing::WithParamInterface<DxtParam> {
protected:
    void SetUp() override
    {
        CodecLoaders::SetUp();
        // Stands in for the device's answer: the three low bits, one for each format, are all set
        // or all clear.
        deviceDxtFormats = GetParam().path == Path::compressed ? 0x7 : 0;
    }
    // Only whole blocks stay compressed: other sizes are decoded even where
    // the device takes the format.
    static Path expectedPath()
    {
        const DxtCase& c = GetParam().image;
        // 64x32 follows the parameter, while 5x3 is decoded under both.
        return c.width % 4 == 0 && c.height % 4 == 0 ? GetParam().path : Path::decompressed;
    }
};

// Checks the report, the description and every level of a complete file, on whichever path the
// image really takes.
TEST_P(DxtImages, HoldTheFilesLevels)
{
    const DxtCase c = GetParam().image;
    const Path path = expectedPath();
    const std::string bytes = codecFixture(c.file);
    Record record;
    ASSERT_TRUE(loadBytes(c.file, bytes, record)) << record.report.text;
    ASSERT_NE(record->surface, nullptr);
    ASSERT_NE(record->texture, nullptr);
    const std::string format = dxtName(c.format);
    EXPECT_EQ(std::string(record.report.text),
              "DDS, " + format + (path == Path::compressed ? ", kept compressed" : ", decompressed to 32 bits"));

    const DDSURFACEDESC2& desc = record->desc;
    const bool chain = c.levels > 1;
    if (path == Path::compressed) {
        EXPECT_EQ(desc.dwFlags, chain ? 0x21007u : 0x1007u);
        EXPECT_EQ(desc.dwWidth, c.width);
        EXPECT_EQ(desc.dwHeight, c.height);
        EXPECT_EQ(desc.dwMipMapCount, chain ? c.levels : 0u);
        EXPECT_EQ(desc.ddpfPixelFormat.dwFlags, DWORD(DDPF_FOURCC));
        EXPECT_EQ(desc.ddpfPixelFormat.dwFourCC, dxtFourCC(c.format));
        EXPECT_EQ(desc.ddsCaps.dwCaps, chain ? 0x4405008u : 0x4005000u);
    } else {
        // A single level is passed as 0, which is how expectStillDescription is told that there is
        // no chain.
        expectStillDescription(desc, c.width, c.height, chain ? c.levels : 0);
    }

    const std::vector<Level> levels = readChain(record->surface);
    expectFileLevels(levels, bytes, bytes.size(), c, path);
    // The top level as ImageMagick decodes the file.
    if (path == Path::decompressed) {
        // The level check above decodes with the project's own decodeDxtLevel, so a mistake in
        // that function could go unnoticed there. This comparison does not depend on it.
        EXPECT_EQ(levels[0].texels, reference(c.file));
    }
}

TEST_P(DxtImages, AFileCutShortLoadsWhatArrivedWithZerosForTheRest)
{
    const DxtCase c = GetParam().image;
    const std::string whole = codecFixture(c.file);
    std::vector<std::size_t> cuts;
    // Tries every length below 200, which covers the end of the header at 128 and the first
    // blocks, then every 37th. As 37 is odd, the later cuts fall at changing places within the
    // 8-byte and 16-byte blocks.
    for (std::size_t length = 0; length < whole.size(); length += length < 200 ? 1 : 37)
        cuts.push_back(length);
    for (std::size_t length : cuts) {
        Record record;
        const bool loaded = loadBytes(c.file, whole.substr(0, length), record);
        // The header alone is enough to load: at exactly 128 bytes the texture is made and every
        // level is zero.
        ASSERT_EQ(loaded, length >= 128) << "cut at " << length << ": " << record.report.text;
        if (!loaded)
            continue;
        EXPECT_NE(std::string(record.report.text).find("truncated at byte " + std::to_string(length)),
                  std::string::npos)
            << record.report.text;
        expectFileLevels(readChain(record->surface), whole, length, c, expectedPath());
        // Fatal failures inside the helper do not end this test, so it stops here at the first bad
        // cut instead of repeating the failure for each later one.
        if (HasFailure())
            return;
    }
}

// Before any device has said which formats it takes (morva-check on a
// machine without a hardware device), the texture is decoded, and the
// verdict is the game's on either kind of device; a file of partial blocks
// is decoded on every device, and says so.
TEST_F(CodecLoaders, WithoutTheDevicesWordTheVerdictNamesBothOutcomes)
{
    struct { const char* file; const char* report; } cases[] = {
        {"dxt1-mips.dds", "DDS, DXT1, kept compressed where the device takes DXT1, else decompressed to 32 bits"},
        {"dxt5-mips.dds", "DDS, DXT5, kept compressed where the device takes DXT5, else decompressed to 32 bits"},
        {"dxt1-single.dds", "DDS, DXT1, decompressed to 32 bits"},
    };
    // Differs from 0, which would say that the device takes none of the formats and so settle the
    // outcome.
    deviceDxtFormats = deviceFormatsUnknown;
    for (const auto& c : cases) {
        Record record;
        ASSERT_TRUE(loadBytes(c.file, codecFixture(c.file), record)) << record.report.text;
        EXPECT_STREQ(record.report.text, c.report);
        EXPECT_FALSE(record->desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC) << c.file << ": decoded";
    }
}

// ---- On Wine's own device: the formats it takes, and the game's Load of a
// compressed replacement into its video-memory texture.

// A HAL device on an off-screen render target of the system DirectDraw.
struct WineDevice {
    IDirectDrawSurface4* target = nullptr;
    IDirect3D3* direct3D = nullptr;
    IDirect3DDevice3* device = nullptr;
    // Needs realDirectDraw4, so it may be built only inside a CodecLoaders test. A step that fails
    // leaves its pointer null and the device is then not attempted, so a caller has only device to
    // check.
    WineDevice()
    {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = 64;
        desc.dwHeight = 64;
        // A surface can be a render target only with the 3D device capability, and a hardware
        // device needs its target in video memory.
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
        if (FAILED(IDirectDraw4_CreateSurface(realDirectDraw4, &desc, &target, nullptr)))
            target = nullptr;
        if (FAILED(IDirectDraw4_QueryInterface(realDirectDraw4, IID_IDirect3D3, reinterpret_cast<void**>(&direct3D))))
            direct3D = nullptr;
        if (target && direct3D &&
            FAILED(IDirect3D3_CreateDevice(direct3D, IID_IDirect3DHALDevice, target, &device, nullptr)))
            device = nullptr;
    }
    ~WineDevice()
    {
        // Released in the reverse order of creation, each only if it was made, so a half-built
        // object is cleaned up too.
        if (device)
            IDirect3DDevice3_Release(device);
        if (direct3D)
            IDirect3D3_Release(direct3D);
        if (target)
            IDirectDrawSurface4_Release(target);
    }
    // A copy would release the same interfaces a second time.
    WineDevice(const WineDevice&) = delete;
    WineDevice& operator=(const WineDevice&) = delete;
};

TEST_F(CodecLoaders, WinesDeviceSaysWhichFormatsItTakesAndTheGamesLoadCopiesTheLevels)
{
    WineDevice wine;
    ASSERT_NE(wine.device, nullptr) << "no HAL device on Wine's Direct3D";
    deviceDxtFormats = 0x80;  // anything but an answer
    rememberDeviceTextureFormats(wine.device);
    // Only the three format bits may be set. The 0x80 put in before lies outside them, so a call
    // that stored nothing fails here.
    EXPECT_EQ(deviceDxtFormats & ~0x7u, 0u);
    // Which formats the device takes depends on the machine, so the answer is recorded and printed
    // but not asserted.
    RecordProperty("dxt1", deviceTakes(DxtFormat::dxt1));
    RecordProperty("dxt3", deviceTakes(DxtFormat::dxt3));
    RecordProperty("dxt5", deviceTakes(DxtFormat::dxt5));
    std::printf("Wine's device takes DXT1 %d, DXT3 %d, DXT5 %d\n", deviceTakes(DxtFormat::dxt1),
                deviceTakes(DxtFormat::dxt3), deviceTakes(DxtFormat::dxt5));

    for (const char* name : {"dxt1-mips.dds", "dxt3-mips.dds", "dxt5-mips.dds"}) {
        Record record;
        const std::string bytes = codecFixture(name);
        ASSERT_TRUE(loadBytes(name, bytes, record)) << record.report.text;
        // A texture kept compressed names its format itself. A decoded one no longer does, so the
        // code is read from byte 84 of the file, where a DDS header keeps it.
        const DxtFormat format = *dxtFormatOf(record->desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC
                                                  ? record->desc.ddpfPixelFormat.dwFourCC
                                                  : get32(bytes, 84));
        // These images are 64x32, whole blocks throughout, so the device's answer alone decides
        // whether they stay compressed.
        EXPECT_EQ(bool(record->desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC), deviceTakes(format)) << name;

        // The game-side texture, made from the description as CreateSurface
        // makes it, and the game's Load into it.
        DDSURFACEDESC2 gameDesc = record->desc;
        IDirectDrawSurface4* game = nullptr;
        ASSERT_EQ(IDirectDraw4_CreateSurface(realDirectDraw4, &gameDesc, &game, nullptr), DD_OK) << name;
        IDirect3DTexture2* gameTexture = nullptr;
        ASSERT_EQ(IDirectDrawSurface4_QueryInterface(game, IID_IDirect3DTexture2,
                                                     reinterpret_cast<void**>(&gameTexture)),
                  DD_OK);
        EXPECT_EQ(IDirect3DTexture2_Load(gameTexture, record->texture), DD_OK) << name;
        const std::vector<Level> loaded = readChain(game), source = readChain(record->surface);
        ASSERT_EQ(loaded.size(), source.size()) << name;
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            // Both forms are compared, so the same loop serves compressed and decoded textures.
            EXPECT_EQ(loaded[i].blocks, source[i].blocks) << name << " level " << i;
            EXPECT_EQ(loaded[i].texels, source[i].texels) << name << " level " << i;
        }
        IDirect3DTexture2_Release(gameTexture);
        IDirectDrawSurface4_Release(game);
    }
}

// Six images under both answers of the device make twelve cases. The 5x3 ones show that partial
// blocks are decoded even where the device takes the format.
std::vector<DxtParam> everyDxtCase()
{
    const DxtCase images[] = {
        {"dxt1-mips.dds", DxtFormat::dxt1, 64, 32, 7}, {"dxt1-single.dds", DxtFormat::dxt1, 5, 3, 1},
        {"dxt3-mips.dds", DxtFormat::dxt3, 64, 32, 7}, {"dxt3-single.dds", DxtFormat::dxt3, 5, 3, 1},
        {"dxt5-mips.dds", DxtFormat::dxt5, 64, 32, 7}, {"dxt5-single.dds", DxtFormat::dxt5, 5, 3, 1},
    };
    std::vector<DxtParam> cases;
    for (const DxtCase& image : images)
        for (Path path : {Path::decompressed, Path::compressed})
            cases.push_back({image, path});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Codecs, DxtImages, testing::ValuesIn(everyDxtCase()), [](const auto& info) {
    // Each image appears twice and test names must be unique, hence the suffix. It tells the
    // device's answer, not the result: dxt1_single_kept_compressed is still expected to be
    // decoded.
    std::string name = stem(info.param.image.file) +
                       (info.param.path == Path::compressed ? "_kept_compressed" : "_decompressed");
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
