// The scripted demo game, run as the players' package would be: its
// screenshots show the replaced texture and the video playing on the wall.
#include "child_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::string demoSource(const std::string& name) { return besideSource(__FILE__, "../../tools/demo/" + name); }

constexpr int width = 1280, height = 720;

std::uint32_t pixel(const std::string& bmp, int x, int y)
{
    std::size_t at = 54 + std::size_t(height - 1 - y) * width * 3 + std::size_t(x) * 3;
    return std::uint8_t(bmp[at]) | std::uint8_t(bmp[at + 1]) << 8 | std::uint32_t(std::uint8_t(bmp[at + 2])) << 16;
}

// The demo's folder as the players' package leaves it, with extra settings
// after the demo's own.
void setUpDemo(const TestFolder& folder, const std::string& extraSettings = {})
{
    folder.copyFromBuild("ddraw.dll");
    folder.copyFromBuild("demo_game.exe");
    // The game's own marked textures, written by morva-mark at build time.
    folder.copyFromBuild("stone.pcx");
    folder.copyFromBuild("flame.pcx");
    ASSERT_TRUE(CopyFileA(demoSource("morva.ini").c_str(), folder.file("morva.ini").c_str(), FALSE));
    if (!extraSettings.empty())
        folder.write("morva.ini", folder.read("morva.ini") + extraSettings);
    CreateDirectoryA(folder.file("res").c_str(), nullptr);
    CreateDirectoryA(folder.file("res\\morva").c_str(), nullptr);
    for (const char* file : {"stone.tga", "flame.avi"})
        ASSERT_TRUE(CopyFileA(demoSource(std::string("res/morva/") + file).c_str(),
                              folder.file(std::string("res\\morva\\") + file).c_str(), FALSE));
}

TEST(Demo, ScreenshotsShowTheReplacementAndThePlayingVideo)
{
    TestFolder folder;
    ASSERT_NO_FATAL_FAILURE(setUpDemo(folder));

    ChildProcess demo(folder, "demo_game.exe");
    Outcome outcome = demo.runToEnd(120000);
    ASSERT_TRUE(outcome.exitCode) << "the demo did not end";
    ASSERT_EQ(*outcome.exitCode, 0u);
    ASSERT_TRUE(folder.exists("screenshot1.bmp"));
    ASSERT_TRUE(folder.exists("screenshot3.bmp"));
    std::string first = folder.read("screenshot1.bmp"), last = folder.read("screenshot3.bmp");
    ASSERT_EQ(first.size(), 54u + width * 3 * height);
    ASSERT_EQ(last.size(), first.size());

    // The stone panel: bricks (red over green over blue), not the game's own
    // magenta and black placeholder (nor the plain green of an unreadable file).
    int bricks = 0, placeholder = 0, green = 0;
    for (int y = 70; y < 250; y += 6)
        for (int x = 115; x < 295; x += 6) {
            std::uint32_t p = pixel(first, x, y);
            int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
            bricks += r > g && g > b && r > 0x50;
            placeholder += r > 0x80 && b > 0x80 && g < 0x40;
            green += g > r + 40 && g > b + 40;
        }
    EXPECT_GT(bricks, 500) << "bricks seen in the stone panel";
    EXPECT_EQ(placeholder, 0) << "the game's own placeholder shows";
    EXPECT_EQ(green, 0) << "the game's texture file was not read";

    // The flame panel plays: screenshots a few video frames apart differ there, and only a little elsewhere.
    int changed = 0;
    for (int y = 70; y < 250; y += 4)
        for (int x = 990; x < 1170; x += 4)
            changed += pixel(first, x, y) != pixel(last, x, y);
    EXPECT_GT(changed, 40) << "the video did not move between the screenshots";
}

// The flame panel, where the video shows the frame of the moment: the only
// place where two runs of the demo may differ.
bool inVideoPanel(int x, int y) { return x >= 970 && x < 1184 && y >= 50 && y < 266; }

class WindowedDemo : public testing::TestWithParam<int> {};

// Played in a window, the demo writes the screenshots it writes in full screen:
// the same pixels everywhere but in the playing video.
TEST_P(WindowedDemo, ScreenshotsMatchTheFullScreenOnes)
{
    TestFolder full, windowed;
    ASSERT_NO_FATAL_FAILURE(setUpDemo(full));
    ASSERT_NO_FATAL_FAILURE(setUpDemo(windowed, "Windowed=" + std::to_string(GetParam()) + "\n"));
    for (const TestFolder* folder : {&full, &windowed}) {
        ChildProcess demo(*folder, "demo_game.exe");
        Outcome outcome = demo.runToEnd(120000);
        ASSERT_TRUE(outcome.exitCode) << "the demo did not end";
        ASSERT_EQ(*outcome.exitCode, 0u);
    }
    for (const char* name : {"screenshot1.bmp", "screenshot2.bmp", "screenshot3.bmp"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(full.exists(name));
        ASSERT_TRUE(windowed.exists(name));
        std::string a = full.read(name), b = windowed.read(name);
        ASSERT_EQ(a.size(), 54u + width * 3 * height);
        ASSERT_EQ(b.size(), a.size());
        EXPECT_EQ(a.substr(0, 54), b.substr(0, 54)) << "the headers differ";
        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                differing += !inVideoPanel(x, y) && pixel(a, x, y) != pixel(b, x, y);
        EXPECT_EQ(differing, 0) << "pixels outside the video that differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowedDemo, testing::Values(1, 2),
                         [](const auto& info) { return "Windowed" + std::to_string(info.param); });

}  // namespace
