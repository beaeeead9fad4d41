// Where a windowed game's picture goes: the window centred on the screen, and
// the picture scaled into the client area with its shape kept, bars beside it.
#include "present/window_fit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FitCase {
    const char* name;
    Box area;
    int width, height;  // the picture's own size
    Box fitted;
    int bars;
    Box first, second;  // the bars, when there are any
};

class Fit : public testing::TestWithParam<FitCase> {};

TEST_P(Fit, PictureKeepsItsShapeCentredBetweenBars)
{
    const FitCase c = GetParam();
    const Box fitted = fitPicture(c.area, c.width, c.height);
    EXPECT_EQ(fitted, c.fitted);
    Box bars[2];
    ASSERT_EQ(barsAround(c.area, fitted, bars), c.bars);
    if (c.bars == 2) {
        EXPECT_EQ(bars[0], c.first);
        EXPECT_EQ(bars[1], c.second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Fit,
    testing::Values(
        // 4:3 on a 16:9 desktop: pillar-boxed.
        FitCase{"Pillars", {0, 0, 2560, 1440}, 800, 600, {320, 0, 2240, 1440}, 2, {0, 0, 320, 1440},
                {2240, 0, 2560, 1440}},
        // 16:9 on 5:4: letter-boxed.
        FitCase{"Letterbox", {0, 0, 1280, 1024}, 1280, 720, {0, 152, 1280, 872}, 2, {0, 0, 1280, 152},
                {0, 872, 1280, 1024}},
        // The same shape, scaled: no bars.
        FitCase{"SameShape", {0, 0, 1600, 1200}, 800, 600, {0, 0, 1600, 1200}, 0, {}, {}},
        // A client area away from the screen's corner, its own size.
        FitCase{"Offset", {880, 420, 1680, 1020}, 800, 600, {880, 420, 1680, 1020}, 0, {}, {}},
        FitCase{"OffsetPillars", {100, 50, 1380, 770}, 1024, 768, {260, 50, 1220, 770}, 2, {100, 50, 260, 770},
                {1220, 50, 1380, 770}},
        // Sides rounded to the nearest pixel: 1366 * 3 / 4 = 1024.5.
        FitCase{"Rounded", {0, 0, 1366, 768}, 1366, 1025, {171, 0, 1195, 768}, 2, {0, 0, 171, 768},
                {1195, 0, 1366, 768}},
        // Nothing to fit: the area as it is.
        FitCase{"EmptyPicture", {0, 0, 640, 480}, 0, 600, {0, 0, 640, 480}, 0, {}, {}},
        FitCase{"EmptyArea", {10, 10, 10, 300}, 800, 600, {10, 10, 10, 300}, 0, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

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
                    CentreCase{"TooTall", {0, 0, 1920, 1080}, 800, 1200, {560, 0, 1360, 1200}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
