#include "present/screenshot_layout.h"

#include <gtest/gtest.h>

#include <climits>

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

}  // namespace
