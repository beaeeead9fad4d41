// ShowFrameRate and FrameLog through the built DLL on Wine's real DirectDraw:
// the figures read back from the screen, and not from the screenshots taken
// in the same frames, nor from the 2D layer the game locks; morva-frames.csv
// with a line per game-mode frame.
#include "game_session.h"
#include "present/frame_figures.h"

#include <ddraw.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int width = 1280, height = 720;
constexpr std::uint32_t beneath = 0x000040;  // the 3D view's clear colour

using PixelAt = std::function<std::uint32_t(int x, int y)>;

bool isInk(std::uint32_t p) { return ((p >> 16) & 0xFF) >= 0xE0 && ((p >> 8) & 0xFF) >= 0xE0 && (p & 0xFF) >= 0xE0; }
bool isPaper(std::uint32_t p)
{
    for (int shift : {0, 8, 16})
        if (((p >> shift) & 0xFF) < 0x18 || ((p >> shift) & 0xFF) > 0x30)
            return false;
    return true;
}

// The text of the figures' box in the top-left corner, read font pixel by
// font pixel against the font, as a person would read it; empty when the
// corner holds no box.
std::string readFigures(const PixelAt& pixel)
{
    const std::uint32_t scale = figureScale(height), margin = figureMargin(scale);
    std::string text;
    for (std::uint32_t cell = 0; cell < figureTextCapacity; ++cell) {
        std::uint8_t rows[glyphHeight] = {};
        for (std::uint32_t fy = 0; fy < glyphHeight; ++fy)
            for (std::uint32_t fx = 0; fx < glyphWidth; ++fx) {
                const int x = int(margin + (1 + cell * (glyphWidth + 1) + fx) * scale + scale / 2);
                const int y = int(margin + (1 + fy) * scale + scale / 2);
                const std::uint32_t p = pixel(x, y);
                if (isInk(p))
                    rows[fy] |= std::uint8_t(1 << (glyphWidth - 1 - fx));
                else if (!isPaper(p))
                    return text.substr(0, text.find_last_not_of(' ') + 1);  // past the box
            }
        char found = '?';
        for (char c : std::string("0123456789. fpsm"))
            if (std::memcmp(glyphRows(c), rows, glyphHeight) == 0)
                found = c;
        text += found;
    }
    return text;
}

// Whether any pixel of the corner where the box goes is ink or paper.
bool anyFigurePixel(const PixelAt& pixel)
{
    const std::uint32_t scale = figureScale(height), margin = figureMargin(scale);
    const FigureBox box = figureBox(figureTextCapacity, scale);
    for (int y = 0; y < int(margin + box.height); ++y)
        for (int x = 0; x < int(margin + box.width); ++x)
            if (isInk(pixel(x, y)) || isPaper(pixel(x, y)))
                return true;
    return false;
}

// A BMP of the screen, for a person to look at: kept only where
// MORVA_KEEP_CAPTURES names a folder.
void keepCapture(const Screen& screen, const std::string& name)
{
    const char* folder = std::getenv("MORVA_KEEP_CAPTURES");
    if (!folder || !*folder)
        return;
    std::string path = std::string(folder) + "\\" + name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = screen.width;
    info.biHeight = -screen.height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = DWORD(file.bfOffBits + screen.pixels.size() * 4);
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info, sizeof info, 1, out);
    std::fwrite(screen.pixels.data(), 4, screen.pixels.size(), out);
    std::fclose(out);
}

// The game's frame: its 3D view cleared, its 2D layer (key colour but for a
// bar far from the corner) drawn, then the Flip.
struct Play {
    explicit Play(const std::string& settings) : game(width, height, settings) {}
    bool start()
    {
        return game.ready() && SUCCEEDED(game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0)) && game.start3D();
    }
    HRESULT frame()
    {
        D3DRECT all{0, 0, width, height};
        game.viewport()->Clear2(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, beneath, 1.0f, 0);
        game.draw([](DWORD x, DWORD y) { return std::uint16_t(x > 600 && y > 600 ? 0xF800 : 0); });
        return game.primary()->Flip(nullptr, DDFLIP_WAIT);
    }
    // Frames for the given time, a few milliseconds apart.
    void playFor(DWORD ms)
    {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            EXPECT_EQ(frame(), DD_OK);
            pumpMessages(10);
        }
    }
    Game game;
};

class FrameRateShown : public testing::TestWithParam<int> {};

TEST_P(FrameRateShown, OnTheScreenAndNeitherInTheScreenshotsNorInTheLayer)
{
    Play play("ShowFrameRate=1\nUseSysMemOverlay=" + std::to_string(GetParam()) + "\n");
    ASSERT_TRUE(play.start());
    // The first figures come after half a second of play.
    play.frame();
    EXPECT_EQ(readFigures([s = captureScreen(width, height)](int x, int y) { return s.at(x, y); }), "");
    play.playFor(700);

    Screen screen = captureScreen(width, height);
    keepCapture(screen, "frame-rate-" + std::to_string(GetParam()) + ".bmp");
    const std::string shown = readFigures([&](int x, int y) { return screen.at(x, y); });
    std::smatch figures;
    ASSERT_TRUE(std::regex_match(shown, figures, std::regex(R"(([0-9]+)\.[0-9] fps ([0-9]+)\.[0-9] ms)"))) << shown;
    const int fps = std::stoi(figures[1]), ms = std::stoi(figures[2]);
    EXPECT_GE(fps, 5) << shown;
    EXPECT_LE(fps, 1000) << shown;
    EXPECT_GE(ms, 1) << shown << ": a frame pumps messages for 10 ms";
    EXPECT_LE(ms, 200) << shown;
    // The picture away from the corner is the game's own.
    EXPECT_EQ(screen.at(width / 2, height / 2), beneath);

    // Frames with PrintScreen held: the screen shows the figures after each,
    // the screenshot of the same frame does not.
    std::vector<std::string> afterEach;
    withPrintScreenHeld([&](bool down) {
        ASSERT_TRUE(down);
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(play.frame(), DD_OK);
            Screen now = captureScreen(width, height);
            afterEach.push_back(readFigures([&](int x, int y) { return now.at(x, y); }));
        }
    });
    for (const std::string& text : afterEach)
        EXPECT_TRUE(std::regex_match(text, std::regex(R"([0-9]+\.[0-9] fps [0-9]+\.[0-9] ms)"))) << text;
    for (int n = 1; n <= 3; ++n) {
        const std::string name = "screenshot" + std::to_string(n) + ".bmp";
        ASSERT_TRUE(waitForFile(play.game.folder(), name)) << name;
        const std::string shot = play.game.folder().read(name);
        ASSERT_EQ(shot.size(), 54u + width * 3u * height);
        const PixelAt inShot = [&](int x, int y) { return bmpPixel(shot, width, height, x, y); };
        EXPECT_FALSE(anyFigurePixel(inShot)) << name;
        EXPECT_EQ(inShot(10, 10), beneath) << name;
        EXPECT_EQ(inShot(700, 700) & 0xF80000, 0xF80000u) << name << ": the layer is in it";
    }

    // The layer the game locks next holds its own pixels only: all key colour.
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(play.game.primary()->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
    std::size_t drawn = 0;
    for (DWORD y = 0; y < 64; ++y) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(desc.lpSurface) +
                                                                 y * desc.lPitch);
        for (DWORD x = 0; x < 400; ++x)
            drawn += row[x] != 0;
    }
    EXPECT_EQ(play.game.primary()->Unlock(nullptr), DD_OK);
    EXPECT_EQ(drawn, 0u) << "figures left in the layer the game locks";
}

INSTANTIATE_TEST_SUITE_P(Overlays, FrameRateShown, testing::Values(0, 1, 2),
                         [](const auto& info) { return "UseSysMemOverlay" + std::to_string(info.param); });

// In a borderless window covering a desktop of the game's size the picture
// is shown one to one: the figures are read from the screen, and the
// screenshot of a frame shown with them still lacks them.
TEST(FrameRateShown, InAWindowToo)
{
    DesktopAt desktop(width, height);
    ASSERT_TRUE(desktop.set());
    Play play("ShowFrameRate=1\nWindowed=1\n");
    ASSERT_TRUE(play.start());
    play.playFor(700);
    auto shown = [] {
        Screen screen = captureScreen(width, height);
        return readFigures([screen](int x, int y) { return screen.at(x, y); });
    };
    const std::regex figures(R"([0-9]+\.[0-9] fps [0-9]+\.[0-9] ms)");
    keepCapture(captureScreen(width, height), "frame-rate-window.bmp");
    EXPECT_TRUE(std::regex_match(shown(), figures)) << shown();
    std::string afterTheScreenshot;
    withPrintScreenHeld([&](bool down) {
        ASSERT_TRUE(down);
        EXPECT_EQ(play.frame(), DD_OK);
        afterTheScreenshot = shown();
    });
    EXPECT_TRUE(std::regex_match(afterTheScreenshot, figures)) << afterTheScreenshot;
    ASSERT_TRUE(waitForFile(play.game.folder(), "screenshot1.bmp"));
    const std::string shot = play.game.folder().read("screenshot1.bmp");
    ASSERT_EQ(shot.size(), 54u + width * 3u * height);
    EXPECT_FALSE(anyFigurePixel([&](int x, int y) { return bmpPixel(shot, width, height, x, y); }));
}

TEST(FrameRateShown, OffByDefault)
{
    Play play("");
    ASSERT_TRUE(play.start());
    play.playFor(700);
    Screen screen = captureScreen(width, height);
    EXPECT_FALSE(anyFigurePixel([&](int x, int y) { return screen.at(x, y); }));
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        parts.push_back(part);
    return parts;
}

TEST(FrameLog, ALinePerGameModeFrameWithSaneColumns)
{
    // 10 frames a second: longer than this test's frames take to draw under
    // Wine, so the limiter waits in each.
    constexpr int frames = 25, shotFirst = 12, shotLast = 14;
    Play play("FrameLog=1\nFrameRateLimit=10\n");
    ASSERT_TRUE(play.start());
    play.game.directDraw()->SetDisplayMode(640, 480, 16, 0, 0);
    EXPECT_EQ(play.game.primary()->Flip(nullptr, DDFLIP_WAIT), E_FAIL) << "menu mode: no frame";
    play.game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0);
    for (int frame = 0; frame < frames; ++frame) {
        if (frame == shotFirst) {
            sendKey(VK_SNAPSHOT, false);
            ASSERT_TRUE(waitForKeyDown(VK_SNAPSHOT, 2000));
        }
        EXPECT_EQ(play.frame(), DD_OK);
        if (frame == shotLast) {
            sendKey(VK_SNAPSHOT, true);
            ASSERT_TRUE(waitForKeyUp(VK_SNAPSHOT, 2000));
        }
    }
    play.game.letGo();  // the game's final Release: the log is complete and closed
    ASSERT_TRUE(play.game.folder().exists("morva-frames.csv"));
    const std::vector<std::string> lines = split(play.game.folder().read("morva-frames.csv"), '\n');
    ASSERT_EQ(lines.size(), std::size_t(1 + frames));
    EXPECT_EQ(lines[0], "time_ms,frame_ms,flip_ms,composite_ms,limiter_ms,screenshot");
    double previous = 0, limited = 0;
    int paced = 0;
    for (int frame = 0; frame < frames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame) + ": " + lines[1 + frame]);
        const std::vector<std::string> columns = split(lines[1 + frame], ',');
        ASSERT_EQ(columns.size(), 6u);
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(std::regex_match(columns[i], std::regex(R"([0-9]+\.[0-9]{3})"))) << columns[i];
            ms.push_back(std::stod(columns[i]));
        }
        const double time = ms[0], length = ms[1], flip = ms[2], composite = ms[3], limiter = ms[4];
        EXPECT_GT(time, previous);
        if (frame > 0) {
            EXPECT_NEAR(length, time - previous, 0.0021) << "a frame runs from one Flip's end to the next";
        }
        EXPECT_LE(flip, length + 0.001);
        EXPECT_LE(composite + limiter, flip + 0.002) << "both are inside the Flip";
        EXPECT_LT(length, 2000);
        EXPECT_EQ(columns[5], frame >= shotFirst && frame <= shotLast ? "1" : "0");
        // The frames after the first run 100 ms, part of it the limiter's (a
        // machine busy with other work may stall one or two).
        if (frame >= 2) {
            paced += length > 90 && length < 110;
            limited += limiter;
        }
        previous = time;
    }
    EXPECT_GE(paced, (frames - 2) * 8 / 10) << "frames of about 100 ms";
    EXPECT_GT(limited / (frames - 2), 10) << "the limiter's column";
    if (const char* folder = std::getenv("MORVA_KEEP_CAPTURES"); folder && *folder)
        CopyFileA(play.game.folder().file("morva-frames.csv").c_str(),
                  (std::string(folder) + "\\frame-log-test.csv").c_str(), FALSE);
}

TEST(FrameLog, OffByDefault)
{
    Play play("");
    ASSERT_TRUE(play.start());
    play.playFor(100);
    play.game.letGo();
    EXPECT_FALSE(play.game.folder().exists("morva-frames.csv"));
}

}  // namespace
