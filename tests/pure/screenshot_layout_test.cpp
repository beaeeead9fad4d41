#include "present/screenshot_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
    EXPECT_EQ(screenshotBufferBytes(40000, 20000), std::nullopt);  // 2.4 GB
}

TEST(ScreenshotLayout, TheLargestPictureStillHasA32BitFileSize)
{
    // One row of 4 bytes: 0x7FFFFFFF - 54 - 4 rows' worth is the most the size fields take.
    const std::int32_t rows = (0x7FFFFFFF - 58) / 4;
    ASSERT_EQ(screenshotImageBytes(1, rows), std::uint32_t(rows) * 4);
    EXPECT_EQ(screenshotImageBytes(1, rows + 1), std::nullopt);
    std::uint8_t header[bmpHeaderBytes];
    fillScreenshotHeaders(header, 1, rows);
    std::uint32_t fileSize;
    std::memcpy(&fileSize, header + 2, 4);
    EXPECT_EQ(fileSize, 54u + std::uint32_t(rows) * 4);
}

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
static_assert(headerIs(800, 600, header800x600));

struct CopyCase {
    const char* why;
    std::int32_t width, height, pitch;
    std::uint32_t surfaceWidth, surfaceHeight, bufferBytes;
    std::optional<std::uint32_t> bytes;
};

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

}  // namespace
