// Where a windowed game's picture goes: the window centred on the screen, and
// the picture scaled into the client area with its shape kept, bars beside it.
#include "present/window_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

struct FitCase {
    const char* name;
    Box area;
    int width, height;  // the picture's own size
    Box fitted;
    std::vector<Box> bars;
};

class Fit : public testing::TestWithParam<FitCase> {};

TEST_P(Fit, PictureKeepsItsShapeCentredBetweenBars)
{
    const FitCase c = GetParam();
    const Box fitted = fitPicture(c.area, c.width, c.height);
    EXPECT_EQ(fitted, c.fitted);
    Box bars[2];
    const int count = barsAround(c.area, fitted, bars);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, 2);
    EXPECT_EQ(std::vector<Box>(bars, bars + count), c.bars);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Fit,
    testing::Values(
        // 4:3 on a 16:9 desktop: pillar-boxed.
        FitCase{"Pillars", {0, 0, 2560, 1440}, 800, 600, {320, 0, 2240, 1440}, {{0, 0, 320, 1440}, {2240, 0, 2560, 1440}}},
        // 16:9 on 5:4: letter-boxed.
        FitCase{"Letterbox", {0, 0, 1280, 1024}, 1280, 720, {0, 152, 1280, 872}, {{0, 0, 1280, 152}, {0, 872, 1280, 1024}}},
        // The same shape, scaled: no bars.
        FitCase{"SameShape", {0, 0, 1600, 1200}, 800, 600, {0, 0, 1600, 1200}, {}},
        // A client area away from the screen's corner, its own size.
        FitCase{"Offset", {880, 420, 1680, 1020}, 800, 600, {880, 420, 1680, 1020}, {}},
        FitCase{"OffsetPillars", {100, 50, 1380, 770}, 1024, 768, {260, 50, 1220, 770}, {{100, 50, 260, 770}, {1220, 50, 1380, 770}}},
        // Sides rounded to the nearest pixel: 1366 * 3 / 4 = 1024.5.
        FitCase{"Rounded", {0, 0, 1366, 768}, 1366, 1025, {171, 0, 1195, 768}, {{0, 0, 171, 768}, {1195, 0, 1366, 768}}},
        // Windowed=1 with a 1366x768 game on a 1920x1080 monitor: the picture
        // is 1920x1079, and its one row short of the area is painted too.
        // Without that bar the bottom row kept whatever was on the screen.
        FitCase{"OneRowShort", {0, 0, 1920, 1080}, 1366, 768, {0, 0, 1920, 1079}, {{0, 1079, 1920, 1080}}},
        // One column short: 1080 * 1023 / 768 = 1438.6, so 1439 of 1440.
        FitCase{"OneColumnShort", {0, 0, 1440, 1080}, 1023, 768, {0, 0, 1439, 1080}, {{1439, 0, 1440, 1080}}},
        // Nothing to fit: the area as it is.
        FitCase{"EmptyPicture", {0, 0, 640, 480}, 0, 600, {0, 0, 640, 480}, {}},
        FitCase{"EmptyArea", {10, 10, 10, 300}, 800, 600, {10, 10, 10, 300}, {}},
        // A shape so thin that it would round to nothing: one pixel, centred.
        FitCase{"Thinnest", {0, 0, 1366, 768}, 1, INT_MAX, {682, 0, 683, 768}, {{0, 0, 682, 768}, {683, 0, 1366, 768}}},
        // The whole coordinate range: its width is beyond INT_MAX.
        FitCase{"WidestArea", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 1, INT_MAX, {-2, INT_MIN, 0, INT_MAX},
                {{INT_MIN, INT_MIN, -2, INT_MAX}, {0, INT_MIN, INT_MAX, INT_MAX}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the area and the picture's size: the picture keeps its shape to
// the nearest pixel, is centred, and it and the bars tile the area exactly,
// each pixel covered once. The check cuts the area along every edge of every
// box into cells and counts the boxes over each cell, so it needs no sums of
// areas that could themselves overflow.
void expectTiling(const Box& area, const Box& picture, const Box* bars, int count)
{
    std::vector<Box> boxes{picture};
    boxes.insert(boxes.end(), bars, bars + count);
    std::vector<std::int32_t> xs{area.left, area.right}, ys{area.top, area.bottom};
    for (const Box& box : boxes) {
        EXPECT_FALSE(box.empty());
        EXPECT_TRUE(box.left >= area.left && box.right <= area.right && box.top >= area.top &&
                    box.bottom <= area.bottom);
        xs.insert(xs.end(), {box.left, box.right});
        ys.insert(ys.end(), {box.top, box.bottom});
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (std::size_t i = 0; i + 1 < xs.size(); ++i)
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1])
                continue;
            int covering = 0;
            for (const Box& box : boxes)
                covering += box.left <= xs[i] && xs[i + 1] <= box.right && box.top <= ys[j] && ys[j + 1] <= box.bottom;
            EXPECT_EQ(covering, 1) << "cell from " << xs[i] << "," << ys[j] << " to " << xs[i + 1] << "," << ys[j + 1];
        }
}

TEST(FitTiling, PictureAndBarsCoverTheAreaOnceForAnySizes)
{
    const Box areas[] = {
        {0, 0, 1920, 1080}, {0, 0, 1366, 768}, {0, 0, 1440, 1080}, {-1920, 0, 0, 1080}, {100, 50, 1380, 770},
        {0, 0, 1, 1}, {0, 0, 1, 1080}, {0, 0, 1920, 1}, {0, 0, 3, 2},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX - 1, 0, INT_MAX, 1}, {0, 0, INT_MAX, 1}, {INT_MIN, 0, INT_MAX, 3},
        {INT_MIN, INT_MIN, INT_MIN + 1366, INT_MIN + 768}, {INT_MAX - 1920, INT_MAX - 1080, INT_MAX, INT_MAX}};
    struct { std::int32_t width, height; } pictures[] = {
        {1366, 768}, {1366, 767}, {1367, 768}, {1920, 1079}, {1920, 1081}, {1919, 1080}, {1921, 1080}, {1023, 768},
        {800, 600}, {640, 480}, {1, 1}, {1, 2}, {2, 1}, {1, INT_MAX}, {INT_MAX, 1}, {INT_MAX, INT_MAX},
        {INT_MAX, INT_MAX - 1}, {INT_MAX - 1, INT_MAX}, {0, 600}, {800, 0}, {-5, 600}, {INT_MIN, INT_MIN}};
    for (const Box& area : areas)
        for (auto size : pictures) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " into " +
                         std::to_string(area.left) + "," + std::to_string(area.top) + " to " +
                         std::to_string(area.right) + "," + std::to_string(area.bottom));
            const Box picture = fitPicture(area, size.width, size.height);
            Box bars[2];
            const int count = barsAround(area, picture, bars);
            ASSERT_GE(count, 0);
            ASSERT_LE(count, 2);
            expectTiling(area, picture, bars, count);
            if (size.width <= 0 || size.height <= 0) {
                EXPECT_EQ(picture, area);
                continue;
            }
            // The whole width or the whole height, and the other side the
            // picture's shape rounded to the nearest pixel, or one pixel where
            // that would be none: |side * other - areaSide * own| <= other / 2,
            // in 64 bits.
            const std::int64_t areaWidth = std::int64_t(area.right) - area.left,
                               areaHeight = std::int64_t(area.bottom) - area.top;
            const std::int64_t width = std::int64_t(picture.right) - picture.left,
                               height = std::int64_t(picture.bottom) - picture.top;
            if (height == areaHeight && width < areaWidth) {
                const std::int64_t error = width * size.height - areaHeight * size.width;
                EXPECT_TRUE(2 * (error < 0 ? -error : error) <= size.height || width == 1) << width;
                EXPECT_LE(picture.left - std::int64_t(area.left), area.right - std::int64_t(picture.right));
                EXPECT_LE(area.right - std::int64_t(picture.right) - (picture.left - std::int64_t(area.left)), 1);
            } else if (width == areaWidth && height < areaHeight) {
                const std::int64_t error = height * size.width - areaWidth * size.height;
                EXPECT_TRUE(2 * (error < 0 ? -error : error) <= size.width || height == 1) << height;
                EXPECT_LE(picture.top - std::int64_t(area.top), area.bottom - std::int64_t(picture.bottom));
                EXPECT_LE(area.bottom - std::int64_t(picture.bottom) - (picture.top - std::int64_t(area.top)), 1);
            } else {
                EXPECT_EQ(picture, area) << "neither the whole width nor the whole height";
            }
        }
}

// A picture that overhangs the area or misses it: the bars keep to the area.
TEST(FitTiling, BarsKeepToTheArea)
{
    const Box area{0, 0, 1920, 1080};
    Box bars[2];
    ASSERT_EQ(barsAround(area, Box{-10, 0, 1000, 1080}, bars), 1);
    EXPECT_EQ(bars[0], (Box{1000, 0, 1920, 1080}));
    ASSERT_EQ(barsAround(area, Box{3000, 0, 4000, 1080}, bars), 1);
    EXPECT_EQ(bars[0], area);
    EXPECT_EQ(barsAround(Box{5, 5, 5, 5}, Box{0, 0, 10, 10}, bars), 0);
}

TEST(FitTiling, SidesBeyondIntMaxAreHeldToIt)
{
    EXPECT_EQ((Box{INT_MIN, 0, INT_MAX, 0}).width(), INT_MAX);
    EXPECT_EQ((Box{0, INT_MIN, 0, INT_MAX}).height(), INT_MAX);
    EXPECT_EQ((Box{INT_MAX, 0, INT_MIN, 0}).width(), INT_MIN);
    EXPECT_EQ((Box{-5, 0, 7, 0}).width(), 12);
}

struct CentreCase {
    const char* name;
    Box screen;
    int width, height;
    Box centred;
};

class Centre : public testing::TestWithParam<CentreCase> {};

TEST_P(Centre, WindowSitsInTheMiddleOrAtTheCorner)
{
    const CentreCase c = GetParam();
    EXPECT_EQ(centredBox(c.screen, c.width, c.height), c.centred);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Centre,
    testing::Values(CentreCase{"Middle", {0, 0, 2560, 1440}, 800, 600, {880, 420, 1680, 1020}},
                    CentreCase{"SecondMonitor", {1920, 0, 3200, 1024}, 1024, 768, {2048, 128, 3072, 896}},
                    // Larger than the screen: from its top-left corner, never above or left of it.
                    CentreCase{"TooLarge", {0, 0, 1280, 720}, 1920, 1080, {0, 0, 1920, 1080}},
                    CentreCase{"TooTall", {0, 0, 1920, 1080}, 800, 1200, {560, 0, 1360, 1200}},
                    // Any setting: the box ends at the last coordinate, not past it.
                    CentreCase{"Huge", {0, 0, 1920, 1080}, INT_MAX, INT_MAX, {0, 0, INT_MAX, INT_MAX}},
                    CentreCase{"HugeOnASecondMonitor", {1920, 1080, 3840, 2160}, INT_MAX, INT_MAX,
                               {1920, 1080, INT_MAX, INT_MAX}},
                    CentreCase{"Negative", {0, 0, 1920, 1080}, -5, INT_MIN, {960, 540, 960, 540}},
                    CentreCase{"WidestScreen", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 800, 600,
                               {-401, -301, 399, 299}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
