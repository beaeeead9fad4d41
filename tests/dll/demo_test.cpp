// The scripted demo game, run as the players' package would be: its
// screenshots show the replaced texture and the video playing on the wall.
#include "child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string demoSource(const std::string& name) { return besideSource(__FILE__, "../../tools/demo/" + name); }

constexpr int width = 1280, height = 720;

std::uint32_t pixel(const std::string& bmp, int x, int y)
{
    std::size_t at = 54 + std::size_t(height - 1 - y) * width * 3 + std::size_t(x) * 3;
    return std::uint8_t(bmp[at]) | std::uint8_t(bmp[at + 1]) << 8 | std::uint32_t(std::uint8_t(bmp[at + 2])) << 16;
}

// The stone's replacement: a file and the name it has in res\morva\.
struct StoneFile {
    std::string source;
    std::string as;
};

StoneFile demoStone() { return {demoSource("res/morva/stone.tga"), "stone.tga"}; }

// The demo's folder as the players' package leaves it, with extra settings
// after the demo's own, and the stone replaced by the file given.
void setUpDemo(const TestFolder& folder, const std::string& extraSettings = {}, const StoneFile& stone = demoStone())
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
    ASSERT_TRUE(CopyFileA(stone.source.c_str(), folder.file("res\\morva\\" + stone.as).c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(demoSource("res/morva/flame.avi").c_str(), folder.file("res\\morva\\flame.avi").c_str(),
                          FALSE));
}

void runDemo(const TestFolder& folder)
{
    ChildProcess demo(folder, "demo_game.exe");
    Outcome outcome = demo.runToEnd(120000);
    ASSERT_TRUE(outcome.exitCode) << "the demo did not end";
    ASSERT_EQ(*outcome.exitCode, 0u);
}

// The stone panel: bricks (red over green over blue), not the game's own
// magenta and black placeholder (nor the plain green of an unreadable file).
void expectBricksInStonePanel(const std::string& bmp)
{
    int bricks = 0, placeholder = 0, green = 0;
    for (int y = 70; y < 250; y += 6)
        for (int x = 115; x < 295; x += 6) {
            std::uint32_t p = pixel(bmp, x, y);
            int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
            bricks += r > g && g > b && r > 0x50;
            placeholder += r > 0x80 && b > 0x80 && g < 0x40;
            green += g > r + 40 && g > b + 40;
        }
    EXPECT_GT(bricks, 500) << "bricks seen in the stone panel";
    EXPECT_EQ(placeholder, 0) << "the game's own placeholder shows";
    EXPECT_EQ(green, 0) << "the game's texture file was not read";
}

TEST(Demo, ScreenshotsShowTheReplacementAndThePlayingVideo)
{
    TestFolder folder;
    ASSERT_NO_FATAL_FAILURE(setUpDemo(folder));
    ASSERT_NO_FATAL_FAILURE(runDemo(folder));
    ASSERT_TRUE(folder.exists("screenshot1.bmp"));
    ASSERT_TRUE(folder.exists("screenshot3.bmp"));
    std::string first = folder.read("screenshot1.bmp"), last = folder.read("screenshot3.bmp");
    ASSERT_EQ(first.size(), 54u + width * 3 * height);
    ASSERT_EQ(last.size(), first.size());

    expectBricksInStonePanel(first);

    // The flame panel plays: screenshots a few video frames apart differ there, and only a little elsewhere.
    int changed = 0;
    for (int y = 70; y < 250; y += 4)
        for (int x = 990; x < 1170; x += 4)
            changed += pixel(first, x, y) != pixel(last, x, y);
    EXPECT_GT(changed, 40) << "the video did not move between the screenshots";

    // LogFile is off unless asked for: no log appears in the game's folder.
    EXPECT_FALSE(folder.exists("morva.log"));
}

// The log's lines, without their line ends.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

bool hasLine(const std::vector<std::string>& log, const std::string& start, const std::string& end = {})
{
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line.size() >= start.size() + end.size() && line.starts_with(start) && line.ends_with(end);
    });
}

// With LogFile=1 the pack author reads which of the game's textures asked
// for which file, and what was loaded of it.
TEST(Demo, LogNamesTheReplacedTextures)
{
    TestFolder folder;
    ASSERT_NO_FATAL_FAILURE(setUpDemo(folder, "LogFile=1\n"));
    ASSERT_NO_FATAL_FAILURE(runDemo(folder));
    ASSERT_TRUE(folder.exists("morva.log"));
    std::vector<std::string> log = lines(folder.read("morva.log"));
    SCOPED_TRACE(folder.read("morva.log"));
    EXPECT_TRUE(hasLine(log, "marker in texture ", ": stone"));
    EXPECT_TRUE(hasLine(log, "  loaded res\\morva\\stone.tga: TGA, 24 bits, 64x64, 6 levels"));
    EXPECT_TRUE(hasLine(log, "marker in texture ", ": flame"));
    EXPECT_TRUE(hasLine(log, "  loaded res\\morva\\flame.avi: AVI video, 64x64, 6 levels"));
    EXPECT_TRUE(hasLine(log, "  video texture #", ", flame: 64x64, 20 frames at 10 frames a second"));
    // The path looked for, and the demo's one mission summed up when the next
    // one opens; the last line sums up the mission the game ended in.
    EXPECT_TRUE(hasLine(log, "  path res\\morva\\stone (TexturePath and the marker's name)"));
    EXPECT_TRUE(hasLine(log, "summary of mission miss1.mis, at its end: 2 markers, 2 loaded (TGA 1, AVI 1), 0 refused, "
                             "0 missing, 0.0 of 512 MB, loading "));
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().starts_with("summary of mission miss2.mis, at exit: 0 markers, 0 loaded, 0 refused, "
                                       "0 missing, 0.0 of 512 MB, loading 0.0 ms"))
        << log.back();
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
    for (const TestFolder* folder : {&full, &windowed})
        ASSERT_NO_FATAL_FAILURE(runDemo(*folder));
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

// The stone panel on the wall, with a margin round its edges.
bool inStonePanel(int x, int y) { return x >= 96 && x < 310 && y >= 50 && y < 266; }

// The stone in one of the other formats a pack may hold, made from the demo's
// own stone.tga by tests/fixtures/textures/demo-formats/make-fixtures.sh.
struct StoneFormat {
    const char* name;
    const char* fixture;
    const char* as;      // its name in res\morva\ (a DDS file is always .dds)
    int tolerance;       // how far a channel of its stone panel may be from the TGA's
    bool blockCompressed;  // also exactly the panel of its own decoding written as a TGA
};

void PrintTo(const StoneFormat& format, std::ostream* out) { *out << format.fixture; }

std::string demoFormatFixture(const std::string& name) { return MORVA_TEXTURE_FIXTURE("demo-formats/" + name); }

class DemoStoneFormats : public testing::TestWithParam<StoneFormat> {
protected:
    static void TearDownTestSuite() { screenshots_.clear(); }

    // screenshot1.bmp of a demo run with this stone, played once for the suite.
    static void firstScreenshot(const StoneFile& stone, std::string& out)
    {
        auto known = screenshots_.find(stone.source);
        if (known != screenshots_.end()) {
            out = known->second;
            return;
        }
        TestFolder folder;
        ASSERT_NO_FATAL_FAILURE(setUpDemo(folder, {}, stone));
        ASSERT_NO_FATAL_FAILURE(runDemo(folder));
        ASSERT_TRUE(folder.exists("screenshot1.bmp"));
        out = folder.read("screenshot1.bmp");
        ASSERT_EQ(out.size(), 54u + width * 3 * height);
        screenshots_[stone.source] = out;
    }

private:
    static std::map<std::string, std::string> screenshots_;
};

std::map<std::string, std::string> DemoStoneFormats::screenshots_;

int largestChannelDifference(std::uint32_t a, std::uint32_t b)
{
    int largest = 0;
    for (int shift : {0, 8, 16})
        largest = std::max(largest, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
    return largest;
}

// Drawn on the screen, each format's stone shows what the TGA shows (within
// what the format itself loses), and nothing else on the screen changes.
TEST_P(DemoStoneFormats, StonePanelShowsTheTgaPicture)
{
    const StoneFormat& format = GetParam();
    std::string tga, shown;
    ASSERT_NO_FATAL_FAILURE(firstScreenshot(demoStone(), tga));
    // The reference itself shows the replacement, not the game's own texture.
    expectBricksInStonePanel(tga);
    ASSERT_NO_FATAL_FAILURE(firstScreenshot({demoFormatFixture(format.fixture), format.as}, shown));
    ASSERT_EQ(shown.substr(0, 54), tga.substr(0, 54));

    int largest = 0, differingElsewhere = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (inStonePanel(x, y))
                largest = std::max(largest, largestChannelDifference(pixel(shown, x, y), pixel(tga, x, y)));
            else if (!inVideoPanel(x, y))
                differingElsewhere += pixel(shown, x, y) != pixel(tga, x, y);
        }
    EXPECT_LE(largest, format.tolerance) << "the largest channel difference from the TGA's stone panel";
    EXPECT_EQ(differingElsewhere, 0) << "pixels outside the two panels that differ from the TGA run";

    if (format.blockCompressed) {
        std::string decoded;
        ASSERT_NO_FATAL_FAILURE(firstScreenshot({demoFormatFixture("stone-dxt.tga"), "stone.tga"}, decoded));
        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                differing += inStonePanel(x, y) && pixel(shown, x, y) != pixel(decoded, x, y);
        EXPECT_EQ(differing, 0) << "stone panel pixels that differ from the panel of the file's own decoding";
    }
}

// JPEG: its rounding and the ringing at the bricks' sharp edges (18 at most on
// Wine). DXT: the 5-6-5 end points' rounding (3 at most), and on the screen
// exactly what the file's own decoding shows.
INSTANTIATE_TEST_SUITE_P(Formats, DemoStoneFormats,
                         testing::Values(StoneFormat{"Png", "stone.png", "stone.png", 0, false},
                                         StoneFormat{"Jpeg", "stone.jpg", "stone.jpg", 24, false},
                                         StoneFormat{"Dxt1", "stone-dxt1.dds", "stone.dds", 8, true},
                                         StoneFormat{"Dxt3", "stone-dxt3.dds", "stone.dds", 8, true},
                                         StoneFormat{"Dxt5", "stone-dxt5.dds", "stone.dds", 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
