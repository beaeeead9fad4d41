// Settings at their extremes, through the built DLL in a child game process:
// the library starts (every size but 640x480 is accepted, no range is
// enforced) and the game's display calls, a screenshot included, run to the
// end without a crash or a damaged heap.
#include "child_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A 24-bit screenshot of width x height: headers, then rows of 4-byte multiples.
std::uint64_t screenshotFileBytes(std::uint64_t width, std::uint64_t height)
{
    return 54 + height * ((width * 3 + 3) & ~std::uint64_t(3));
}

struct ExtremeCase {
    const char* name;
    const char* settings;     // [Main] lines
    bool overlay;             // the game's 2D layer can exist at this size
    std::uint64_t screenshot; // bytes of screenshot1.bmp; 0: none is taken
};

const std::uint64_t normal = screenshotFileBytes(800, 600);

const ExtremeCase extremeCases[] = {
    // No screenshot buffer for a size that makes no sense or would not fit in
    // the process; the real display stays as it was when the mode is refused.
    {"width_minus_1", "gWidth=-1\n", false, 0},
    {"height_minus_1", "gHeight=-1\n", false, 0},
    {"both_minus_1", "gWidth=-1\ngHeight=-1\n", false, 0},
    {"width_0", "gWidth=0\n", false, 0},
    {"both_0", "gWidth=0\ngHeight=0\n", false, 0},
    {"width_100000", "gWidth=100000\n", false, 0},
    {"both_100000", "gWidth=100000\ngHeight=100000\n", false, 0},
    {"width_int_max", "gWidth=2147483647\n", false, 0},
    {"height_int_max", "gHeight=2147483647\n", false, 0},
    {"both_int_max", "gWidth=2147483647\ngHeight=2147483647\n", false, 0},
    {"one_pixel", "gWidth=1\ngHeight=1\n", true, screenshotFileBytes(1, 1)},
    {"key_0x10000", "OverlayColourKey=65536\n", true, normal},
    {"key_0x10000_processor", "OverlayColourKey=65536\nUseSysMemOverlay=2\n", true, normal},
    {"key_minus_1", "OverlayColourKey=-1\n", true, normal},
    {"key_minus_1_processor", "OverlayColourKey=-1\nUseSysMemOverlay=2\n", true, normal},
    {"key_int_max_system", "OverlayColourKey=2147483647\nUseSysMemOverlay=1\n", true, normal},
    {"overlay_3", "UseSysMemOverlay=3\n", true, normal},
    {"overlay_minus_1", "UseSysMemOverlay=-1\n", true, normal},
    {"overlay_7", "UseSysMemOverlay=7\n", true, normal},
    // The frame-rate limit: off below 1, one frame a second at 1 (the session's
    // second Flip waits that second), 1000 frames a second at most.
    {"limit_minus_1", "FrameRateLimit=-1\n", true, normal},
    {"limit_int_min", "FrameRateLimit=-2147483648\n", true, normal},
    {"limit_1", "FrameRateLimit=1\n", true, normal},
    {"limit_int_max", "FrameRateLimit=2147483647\n", true, normal},
};

class SettingsExtreme : public testing::TestWithParam<ExtremeCase> {};

TEST_P(SettingsExtreme, TheGameSessionRunsToTheEnd)
{
    const ExtremeCase& c = GetParam();
    TestFolder folder;
    folder.populateGameFolder();
    folder.write("morva.ini", std::string("[Main]\nMultiCoreFix=0\nVideoFix=0\n") + c.settings);

    Outcome outcome = runHost(folder, "session", 60000);
    ASSERT_TRUE(outcome.exitCode) << "the game did not end";
    EXPECT_FALSE(outcome.box) << "unexpected box: " << outcome.box->text;
    std::string out = "\n";
    out += folder.read("host.out");
    EXPECT_EQ(*outcome.exitCode, 0u) << out;
    EXPECT_NE(out.find("\ndone\n"), std::string::npos) << "the session stopped:" << out;
    EXPECT_EQ(hostValue(out, "heap"), "1") << out;

    const std::string ok = "0x00000000";
    for (const char* step : {"create", "query", "cooperative", "menu_mode", "primary", "menu_draw", "game_mode",
                             "describe", "flip", "screenshot_flip"})
        EXPECT_EQ(hostValue(out, step), ok) << step << out;
    if (c.overlay) {
        EXPECT_EQ(hostValue(out, "game_draw"), ok) << out;
        EXPECT_EQ(hostValue(out, "game_draw_2"), ok) << out;
    }
    ASSERT_EQ(hostValue(out, "printscreen"), "1") << "PrintScreen never arrived:" << out;
    // Written by the library's writer thread, at the latest as the process ends.
    std::uint64_t screenshot = folder.exists("screenshot1.bmp") ? folder.read("screenshot1.bmp").size() : 0;
    EXPECT_EQ(screenshot, c.screenshot) << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsExtreme, testing::ValuesIn(extremeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
