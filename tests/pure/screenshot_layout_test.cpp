/*
 * Checks the sizes, headers, file names and pixel conversion behind saving a screenshot as a
 * 24-bit BMP. The size tests use numbers at the edges, where 32-bit arithmetic would wrap, and
 * take an empty optional as the refusal. A name can be chosen by asking a callback about one name
 * after another or from one folder listing, and both must agree. The plain conversion is the
 * reference with which the fast and SSE2 forms are compared byte by byte.
 */
#include "present/screenshot_layout.h"
#include "present/screenshot_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Three bytes per pixel, rounded up to a multiple of four as BMP requires: 1366 pixels take 4098
// bytes and become 4100. A zero width gives no value rather than 0 bytes.
TEST(ScreenshotLayout, RowsArePaddedToFourBytes)
{
    EXPECT_EQ(screenshotRowBytes(800), 2400u);
    EXPECT_EQ(screenshotRowBytes(1366), 4100u);
    EXPECT_EQ(screenshotRowBytes(1), 4u);
    EXPECT_EQ(screenshotRowBytes(2), 8u);
    EXPECT_EQ(screenshotRowBytes(0), std::nullopt);
}

TEST(ScreenshotLayout, BufferHoldsThePixelRowsAndFourSpareBytes)
{
    EXPECT_EQ(screenshotBufferBytes(800, 600), 1440004u);
    EXPECT_EQ(screenshotBufferBytes(1366, 768), 3148804u);
    EXPECT_EQ(screenshotBufferBytes(2560, 1440), 2560u * 3 * 1440 + 4);
    EXPECT_EQ(screenshotImageBytes(1366, 768), 3148800u);
}

TEST(ScreenshotLayout, NonsenseSizesGiveNoBuffer)
{
    EXPECT_EQ(screenshotBufferBytes(0, 600), std::nullopt);
    EXPECT_EQ(screenshotBufferBytes(800, 0), std::nullopt);
    EXPECT_EQ(screenshotBufferBytes(-800, 600), std::nullopt);
    EXPECT_EQ(screenshotBufferBytes(800, -600), std::nullopt);
    // 65536 x 65536 wraps to 4 bytes in 32-bit arithmetic.
    EXPECT_EQ(screenshotBufferBytes(65536, 65536), std::nullopt);
    EXPECT_EQ(screenshotBufferBytes(INT_MAX, INT_MAX), std::nullopt);
    // This would still fit an unsigned 32-bit number. It is refused because the limit is the
    // signed maximum, 2147483647.
    EXPECT_EQ(screenshotBufferBytes(40000, 20000), std::nullopt);  // 2.4 GB
}

TEST(ScreenshotLayout, TheLargestPictureStillHasA32BitFileSize)
{
    // One row of 4 bytes: 0x7FFFFFFF - 54 - 4 rows' worth is the most the size fields take.
    const std::int32_t rows = (0x7FFFFFFF - 58) / 4;
    ASSERT_EQ(screenshotImageBytes(1, rows), std::uint32_t(rows) * 4);
    // Here rows is 536870897. One more row and the 54 header bytes make 2147483646, still below
    // the limit; the four spare bytes push it over, so the check has to count them.
    EXPECT_EQ(screenshotImageBytes(1, rows + 1), std::nullopt);
    std::uint8_t header[bmpHeaderBytes];
    fillScreenshotHeaders(header, 1, rows);
    std::uint32_t fileSize;
    std::memcpy(&fileSize, header + 2, 4);
    EXPECT_EQ(fileSize, 54u + std::uint32_t(rows) * 4);
}

// Being constexpr, this lets the compiler run fillScreenshotHeaders. The local array starts
// uninitialised, and a constant expression may not read an unwritten byte, so a field left
// unfilled would stop the build.
constexpr bool headerIs(std::int32_t width, std::int32_t height, const std::uint8_t (&expected)[bmpHeaderBytes])
{
    std::uint8_t header[bmpHeaderBytes];
    fillScreenshotHeaders(header, width, height);
    for (std::uint32_t i = 0; i < bmpHeaderBytes; ++i)
        if (header[i] != expected[i])
            return false;
    return true;
}

// 800 x 600: 54 + 1440000 = 0x15F936 bytes.
constexpr std::uint8_t header800x600[bmpHeaderBytes] = {
    'B', 'M', 0x36, 0xF9, 0x15, 0x00, 0, 0, 0, 0, 54, 0, 0, 0,
    40, 0, 0, 0, 0x20, 0x03, 0, 0, 0x58, 0x02, 0, 0, 1, 0, 24, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// Fields are little-endian: 0x20, 0x03 is 800 and 0x58, 0x02 is 600. A positive height tells BMP
// readers that the bottom row comes first.
static_assert(headerIs(800, 600, header800x600));

struct CopyCase {
    const char* why;
    std::int32_t width, height, pitch;
    std::uint32_t surfaceWidth, surfaceHeight, bufferBytes;
    std::optional<std::uint32_t> bytes;
};

// Surface pixels take four bytes, so 800 of them need a pitch of at least 3200 in either
// direction. The buffer needs the image's 1440000 bytes but not the spare four. A surface spans
// (height - 1) * |pitch| plus one row: with two rows, 0x7FFFFFFF - 3200 + 3200 just fits 31 bits
// and one byte more does not. A single row makes no step, so even INT_MIN is accepted there.
const CopyCase copyCases[] = {
    {"fits exactly", 800, 600, 3200, 800, 600, 1440000, 1440000},
    {"larger surface, buffer and pitch", 800, 600, 4096, 1024, 768, 1440004, 1440000},
    {"bottom-up surface", 800, 600, -3200, 800, 600, 1440004, 1440000},
    {"buffer one byte short", 800, 600, 3200, 800, 600, 1439999, std::nullopt},
    {"no buffer", 800, 600, 3200, 800, 600, 0, std::nullopt},
    {"surface narrower", 800, 600, 3200, 799, 600, 1440004, std::nullopt},
    {"surface shorter", 800, 600, 3200, 800, 599, 1440004, std::nullopt},
    {"pitch one byte short", 800, 600, 3199, 800, 600, 1440004, std::nullopt},
    {"negative pitch one byte short", 800, 600, -3199, 800, 600, 1440004, std::nullopt},
    {"zero pitch", 800, 600, 0, 800, 600, 1440004, std::nullopt},
    {"rows spanning 2 GB", 800, 2, 0x7FFFFFFF - 3200, 800, 2, 1440004, 4800},
    {"rows spanning more than 2 GB", 800, 2, 0x7FFFFFFF - 3200 + 1, 800, 2, 1440004, std::nullopt},
    {"most negative pitch", 800, 600, INT_MIN, 800, 600, 1440004, std::nullopt},
    {"most negative pitch, one row", 800, 1, INT_MIN, 800, 1, 1440004, 2400},
    {"zero width", 0, 600, 3200, 800, 600, 1440004, std::nullopt},
    {"negative height", 800, -600, 3200, 800, 600, 1440004, std::nullopt},
    {"size that wraps in 32 bits", 65536, 65536, 262144, 65536, 65536, 0xFFFFFFFF, std::nullopt},
    {"largest everything", INT_MAX, INT_MAX, INT_MAX, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, std::nullopt},
};

TEST(ScreenshotLayout, CopiesOnlyWhatSurfaceAndBufferHold)
{
    for (const CopyCase& c : copyCases)
        EXPECT_EQ(screenshotCopyBytes(c.width, c.height, c.pitch, c.surfaceWidth, c.surfaceHeight, c.bufferBytes),
                  c.bytes)
            << c.why;
}

TEST(ScreenshotLayout, ARowIsBlueGreenRedThenZerosAndNoMore)
{
    // On a little-endian machine 0xAA112233 lies in memory as 33 22 11 AA, so blue comes first and
    // the top byte is dropped. Nine colour bytes and three zeros fill the row of 12; the 0xEE
    // bytes behind it reveal a write too far.
    const std::uint32_t pixels[] = {0xAA112233, 0x00445566, 0xFFFFFFFF};
    std::uint8_t row[16];
    std::memset(row, 0xEE, sizeof row);
    convertScreenshotRow(row, reinterpret_cast<const std::uint8_t*>(pixels), 3, 12);
    const std::uint8_t expected[16] = {0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                                       0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(row, expected, sizeof row), 0);
}

std::string nameOf(std::uint32_t number)
{
    char name[screenshotNameCapacity];
    formatScreenshotName(name, number);
    return name;
}

TEST(ScreenshotLayout, NamesAreDecimalInTheCurrentFolder)
{
    EXPECT_EQ(nameOf(1), ".\\screenshot1.bmp");
    EXPECT_EQ(nameOf(10), ".\\screenshot10.bmp");
    EXPECT_EQ(nameOf(31999), ".\\screenshot31999.bmp");
    EXPECT_EQ(nameOf(0), ".\\screenshot0.bmp");
    EXPECT_EQ(nameOf(4294967295u), ".\\screenshot4294967295.bmp");
}

TEST(ScreenshotLayout, TheFirstFreeNameCountsFromOne)
{
    struct { std::vector<std::uint32_t> taken; const char* name; } cases[] = {
        {{}, ".\\screenshot1.bmp"},
        {{1}, ".\\screenshot2.bmp"},
        {{1, 3}, ".\\screenshot2.bmp"},
        {{2, 3}, ".\\screenshot1.bmp"},
        {{1, 2, 3, 5}, ".\\screenshot4.bmp"},
    };
    for (const auto& c : cases) {
        // Stands in for the folder. With 1 and 3 taken, the chooser hears yes for 1 and no for 2,
        // and has to stop there.
        auto taken = [&](const char* name) {
            for (std::uint32_t n : c.taken)
                if (nameOf(n) == name)
                    return true;
            return false;
        };
        char name[screenshotNameCapacity];
        ASSERT_TRUE(chooseScreenshotName(name, taken));
        EXPECT_STREQ(name, c.name);
    }
}

TEST(ScreenshotLayout, NoNameWhenAll31999AreTaken)
{
    std::vector<std::string> asked;
    auto allTaken = [&](const char* name) {
        asked.push_back(name);
        return true;
    };
    char name[screenshotNameCapacity];
    EXPECT_FALSE(chooseScreenshotName(name, allTaken));
    ASSERT_EQ(asked.size(), 31999u);
    EXPECT_EQ(asked.front(), ".\\screenshot1.bmp");
    EXPECT_EQ(asked.back(), ".\\screenshot31999.bmp");

    auto onlyTheLastFree = [](const char* name) { return nameOf(31999) != name; };
    ASSERT_TRUE(chooseScreenshotName(name, onlyTheLastFree));
    EXPECT_STREQ(name, ".\\screenshot31999.bmp");
}

TEST(ScreenshotLayout, OnlyNamesTheFormatWritesTakeANumber)
{
    // The number 0 means that the entry blocks no screenshot name. 4294967297 is 2^32 + 1 and
    // would wrap to 1 in 32 bits, and 32000 is one past the limit. Leading zeros are refused
    // because the formatter writes 7, not 007.
    struct { const char* entry; std::uint32_t number; } cases[] = {
        {"screenshot1.bmp", 1},         {"screenshot31999.bmp", 31999}, {"SCREENSHOT7.BMP", 7},
        {"ScreenShot12.Bmp", 12},       {"screenshot007.bmp", 0},       {"screenshot0.bmp", 0},
        {"screenshot1.bmp.txt", 0},     {"screenshot1.bm", 0},          {"xscreenshot1.bmp", 0},
        {"screenshot.bmp", 0},          {"screenshot32000.bmp", 0},     {"screenshot4294967297.bmp", 0},
        {"screenshot1 .bmp", 0},        {"screenshot-1.bmp", 0},        {"~screenshot.1234.tmp", 0},
        {"screenshot12a.bmp", 0},       {"", 0},                        {".", 0},
    };
    for (auto c : cases)
        EXPECT_EQ(screenshotNumberOf(c.entry), c.number) << c.entry;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b)
{
    // Folds only A to Z, so the result doesn't depend on the locale. The size check comes first
    // because std::equal reads as many characters from b as a has.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// What asking for each name in turn finds when exactly these entries are in the folder.
std::string chosenByAsking(const std::vector<std::string>& entries)
{
    auto exists = [&](const char* name) {
        std::string wanted = std::string(name).substr(2);  // without ".\"
        for (const std::string& entry : entries)
            if (sameNameIgnoringCase(entry, wanted))
                return true;
        return false;
    };
    char name[screenshotNameCapacity];
    return chooseScreenshotName(name, exists) ? name : "";
}

std::string chosenFromListing(const std::vector<std::string>& entries)
{
    // Shared by all calls, so each listing meets what the previous one left. If the chooser didn't
    // clear it, {1, 3} after {1, 2, 3} would give 4 instead of 2.
    static ScreenshotNumbers numbers;
    char name[screenshotNameCapacity];
    return chooseScreenshotNameFromListing(name, entries, numbers) ? name : "";
}

TEST(ScreenshotLayout, OneListingChoosesWhatAskingForEachNameChooses)
{
    const std::vector<std::vector<std::string>> listings = {
        {},
        {"screenshot1.bmp", "screenshot2.bmp", "screenshot3.bmp"},
        {"screenshot1.bmp", "screenshot3.bmp"},  // a deleted file's gap
        {"screenshot2.bmp", "screenshot3.bmp"},
        {"SCREENSHOT1.BMP", "Screenshot2.bmp"},
        {"screenshot001.bmp", "screenshot01.bmp"},
        {"screenshot1.bmp.txt", "screenshot1.bmp~", "screenshot1.bmpx"},
        {"screenshot0.bmp", "screenshot1.bmp"},
        {"~screenshot.77.tmp", "screenshot1.bmp", "screenshot2.bmp"},
        {"screenshot31.bmp", "screenshot32.bmp", "screenshot33.bmp"},
    };
    for (const auto& entries : listings) {
        std::string listed;
        for (const auto& entry : entries)
            listed += entry + " ";
        EXPECT_EQ(chosenFromListing(entries), chosenByAsking(entries)) << listed;
    }

    // Many files with gaps, the order of the listing shuffled: a fixed generator.
    std::uint32_t seed = 12345;
    // Unsigned overflow wraps by definition, so each run gets the same sequence. The low bits of
    // such a generator repeat after a few steps, and the shift drops them.
    auto next = [&] { return seed = seed * 1103515245 + 12345, seed >> 8; };
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> entries;
        // Up to 1199 numbers, with a gap at each multiple of gapEvery (2 to 301). Every fourth
        // round has no gaps, so its answer is count + 1.
        std::uint32_t count = next() % 1200, gapEvery = 2 + next() % 300;
        for (std::uint32_t n = 1; n <= count; ++n)
            if (n % gapEvery || round % 4 == 0)
                entries.push_back((next() % 3 ? "screenshot" : "SCREENshot") + std::to_string(n) + ".bmp");
        // Shuffles from the back: entry i - 1 swaps with one at 0 to i - 1, itself included. An
        // empty list skips the loop, so next() % 0 can't happen.
        for (std::size_t i = entries.size(); i > 1; --i)
            std::swap(entries[i - 1], entries[next() % i]);
        EXPECT_EQ(chosenFromListing(entries), chosenByAsking(entries)) << "round " << round;
    }
}

TEST(ScreenshotLayout, AFullListingLeavesNoName)
{
    std::vector<std::string> entries;
    for (std::uint32_t n = 1; n <= screenshotNumberLimit; ++n)
        entries.push_back("screenshot" + std::to_string(n) + ".bmp");
    EXPECT_EQ(chosenFromListing(entries), "");
    // Number n sits at index n - 1, so this frees 31999 and the erase at 4 below frees 5. With
    // both free, the lower number has to win.
    entries.erase(entries.begin() + 31998);
    EXPECT_EQ(chosenFromListing(entries), ".\\screenshot31999.bmp");
    entries.erase(entries.begin() + 4);
    EXPECT_EQ(chosenFromListing(entries), ".\\screenshot5.bmp");
}

// A surface whose rows carry slack bytes of a pattern of their own, and an
// output buffer with guard bytes past the picture.
struct ConversionCase {
    std::int32_t width, height, slack;
    bool bottomUp;
};

// Returns void because the ASSERT_ macros need that. A failed one leaves only this function, so
// the calling test goes on to its next case.
void expectFastFormMatchesPlain(const ConversionCase& c)
{
    const std::int32_t rowStride = c.width * 4 + c.slack;
    std::vector<std::uint8_t> surface(std::size_t(rowStride) * c.height);
    std::uint32_t value = 0x9E3779B9u * std::uint32_t(c.width + 7 * c.height + c.slack);
    for (std::uint8_t& byte : surface)
        byte = std::uint8_t((value = value * 1664525u + 1013904223u) >> 24);
    const std::uint8_t* topLeft = surface.data();
    std::int32_t pitch = rowStride;
    // A bottom-up surface has its top row last in memory. With three rows of 16 bytes, topLeft
    // moves to offset 32 and the pitch of -16 then leads to 16 and 0.
    if (c.bottomUp) {
        topLeft += std::size_t(rowStride) * (c.height - 1);
        pitch = -rowStride;
    }
    const std::size_t image = *screenshotImageBytes(c.width, c.height), guard = 64;
    std::vector<std::uint8_t> plain(image + guard, 0xEE), fast(image + guard, 0xEE), sse2(image + guard, 0xEE);
    convertScreenshot(plain.data(), topLeft, pitch, c.width, c.height);
    convertScreenshotFast(fast.data(), topLeft, pitch, c.width, c.height);
    // Only the plain form needs its guard checked by itself. The other buffers are compared in
    // full, so a byte written past their picture shows up as a difference.
    ASSERT_EQ(std::count(plain.begin() + image, plain.end(), 0xEE), std::ptrdiff_t(guard));
    ASSERT_TRUE(fast == plain) << "the first difference at byte "
                               << std::mismatch(fast.begin(), fast.end(), plain.begin()).first - fast.begin();
    // Without SSE2 the direct call below would run instructions the processor doesn't have.
    if (!screenshotConversionUsesSse2())
        return;
    convertScreenshotSse2(sse2.data(), topLeft, pitch, c.width, c.height);
    ASSERT_TRUE(sse2 == plain) << "the first difference at byte "
                               << std::mismatch(sse2.begin(), sse2.end(), plain.begin()).first - sse2.begin();
}

TEST(ScreenshotConversion, TheFastFormWritesThePlainFormsBytesForEveryWidth)
{
    // Trying each width makes a loop over blocks of pixels meet its different remainders. The
    // slack is a multiple of four, which keeps surface rows on whole pixels.
    for (std::int32_t width = 1; width <= 70; ++width)
        for (std::int32_t slack : {0, 4, 12})
            for (bool bottomUp : {false, true}) {
                SCOPED_TRACE("width " + std::to_string(width) + " slack " + std::to_string(slack) +
                             (bottomUp ? " bottom-up" : ""));
                expectFastFormMatchesPlain({width, 3, slack, bottomUp});
            }
    for (ConversionCase c : {ConversionCase{800, 600, 0, false}, ConversionCase{1366, 768, 8, false},
                             ConversionCase{1919, 5, 4, true}, ConversionCase{1920, 1080, 256, false},
                             ConversionCase{1, 1, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        expectFastFormMatchesPlain(c);
    }
}

TEST(ScreenshotConversion, ThisProcessorRunsTheSse2Form)
{
    // Every processor that runs the game's Wine or Windows has SSE2; without it
    // the plain form would silently run instead and the frame pay for it.
    EXPECT_TRUE(screenshotConversionUsesSse2());
}

}  // namespace
