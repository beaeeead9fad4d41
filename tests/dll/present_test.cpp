// What reaches the screen and the screenshot files, through the built DLL on
// Wine's real DirectDraw: the menu picture with its bars, and the 2D layer
// composited over the picture beneath it, for each overlay variant.
#include "game_session.h"
#include "input.h"

#include <ddraw.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {





bool isGreen(std::uint32_t pixel) { return pixel >= 0x00F000 && pixel <= 0x00FFFF && (pixel & 0xFF) < 0x10; }

struct BarCase {
    int width, height;
    int left, top;  // the menu picture's top-left corner on the screen
};

class MenuBars : public testing::TestWithParam<BarCase> {};

TEST_P(MenuBars, MenuPictureIsStretchedBetweenBlackBars)
{
    const BarCase c = GetParam();
    Game game(c.width, c.height);
    ASSERT_TRUE(game.ready());
    ASSERT_EQ(game.draw([](DWORD, DWORD) { return std::uint16_t(0x07E0); }), DD_OK);
    pumpMessages(100);
    Screen screen = captureScreen(c.width, c.height);

    int right = c.width - c.left, bottom = c.height - c.top;
    int midX = c.width / 2, midY = c.height / 2;
    EXPECT_TRUE(isGreen(screen.at(midX, midY))) << std::hex << screen.at(midX, midY);
    EXPECT_TRUE(isGreen(screen.at(c.left + 1, c.top + 1))) << std::hex << screen.at(c.left + 1, c.top + 1);
    EXPECT_TRUE(isGreen(screen.at(right - 2, bottom - 2))) << std::hex << screen.at(right - 2, bottom - 2);
    if (c.left > 0) {
        EXPECT_EQ(screen.at(c.left - 2, midY), 0u) << "left bar";
        EXPECT_EQ(screen.at(right + 1, midY), 0u) << "right bar";
        EXPECT_EQ(screen.at(0, 0), 0u);
    }
    if (c.top > 0) {
        EXPECT_EQ(screen.at(midX, c.top - 2), 0u) << "top bar";
        EXPECT_EQ(screen.at(midX, bottom + 1), 0u) << "bottom bar";
        EXPECT_EQ(screen.at(c.width - 1, c.height - 1), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, MenuBars,
                         testing::Values(BarCase{1280, 720, 160, 0}, BarCase{1280, 1024, 0, 32}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });



// A 5-6-5 value as the blitter may widen it: the high bits exact, the low ones free.
bool widened(std::uint32_t pixel, std::uint32_t exact)
{
    for (int shift : {0, 8, 16}) {
        std::uint32_t got = (pixel >> shift) & 0xFF, want = (exact >> shift) & 0xFF;
        if (got < want || got > (want | 7))
            return false;
    }
    return true;
}

constexpr int gameWidth = 1280, gameHeight = 720;

// The 2D layer: the left half is the key colour; the right half white above and grey below.
std::uint16_t hudPixel(DWORD x, DWORD y)
{
    if (x < gameWidth / 2)
        return 0;
    return y < gameHeight / 2 ? 0xFFFF : 0x8410;
}


class Composite : public testing::TestWithParam<int> {};

TEST_P(Composite, ScreenshotShowsTheLayerOverThePictureBeneathWithTheKeyTransparent)
{
    Game game(gameWidth, gameHeight, "UseSysMemOverlay=" + std::to_string(GetParam()) + "\n");
    ASSERT_TRUE(game.ready());
    // The menu picture, stretched into the back buffer, is the picture beneath the layer.
    ASSERT_EQ(game.draw([](DWORD, DWORD) { return std::uint16_t(0x001F); }), DD_OK);
    ASSERT_EQ(game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0), DD_OK);
    ASSERT_EQ(game.draw(hudPixel), DD_OK);
    withPrintScreenHeld([&](bool down) {
        ASSERT_TRUE(down) << "PrintScreen never reached the key state";
        EXPECT_EQ(game.primary()->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    });

    ASSERT_TRUE(waitForFile(game.folder(), "screenshot1.bmp"));
    EXPECT_FALSE(game.folder().exists("screenshot2.bmp"));
    std::string file = game.folder().read("screenshot1.bmp");
    const std::uint32_t row = gameWidth * 3, image = row * gameHeight;
    ASSERT_EQ(file.size(), 54 + image);
    EXPECT_EQ(le16(file, 0), 0x4D42);
    EXPECT_EQ(le32(file, 2), 54 + image);
    EXPECT_EQ(le32(file, 6), 0u);
    EXPECT_EQ(le32(file, 10), 54u);
    EXPECT_EQ(le32(file, 14), 40u);
    EXPECT_EQ(le32(file, 18), std::uint32_t(gameWidth));
    EXPECT_EQ(le32(file, 22), std::uint32_t(gameHeight));
    EXPECT_EQ(le16(file, 26), 1);
    EXPECT_EQ(le16(file, 28), 24);
    for (std::size_t at = 30; at < 54; at += 4)
        EXPECT_EQ(le32(file, at), 0u) << "offset " << at;

    // Key pixels: the blue menu picture and its black bar show through.
    std::uint32_t beneath = bmpPixel(file, gameWidth, gameHeight, 400, 100);
    EXPECT_GE(beneath & 0xFF, 0xF0u) << std::hex << beneath;
    EXPECT_LT(beneath & 0xFFFF00, 0x080800u) << std::hex << beneath;
    EXPECT_EQ(bmpPixel(file, gameWidth, gameHeight, 50, 600), 0u) << "the bar beneath";

    std::uint32_t white = bmpPixel(file, gameWidth, gameHeight, 1000, 100);
    std::uint32_t grey = bmpPixel(file, gameWidth, gameHeight, 1000, 600);
    if (GetParam() == 2) {
        // The processor composite: 5-6-5 in the high bits, low bits zero.
        EXPECT_EQ(white, 0xF8FCF8u) << std::hex << white;
        EXPECT_EQ(grey, 0x808080u) << std::hex << grey;
    } else {
        EXPECT_TRUE(widened(white, 0xF8FCF8)) << std::hex << white;
        EXPECT_TRUE(widened(grey, 0x808080)) << std::hex << grey;
    }
}

INSTANTIATE_TEST_SUITE_P(Overlays, Composite, testing::Values(0, 1, 2),
                         [](const auto& info) { return "UseSysMemOverlay" + std::to_string(info.param); });

// Whichever way the layer was composited and cleared, the game's next Lock
// finds it all key colour: nothing of one frame's HUD is shown in the next.
class ClearedLayer : public testing::TestWithParam<int> {};

TEST_P(ClearedLayer, TheGameLocksAKeyColouredLayerAfterEachFlip)
{
    constexpr std::uint16_t layerKey = 0xF81F;  // not 0, so fresh memory does not pass for cleared
    Game game(gameWidth, gameHeight,
              "UseSysMemOverlay=" + std::to_string(GetParam()) + "\nOverlayColourKey=" + std::to_string(layerKey) +
                  "\n");
    ASSERT_TRUE(game.ready());
    ASSERT_EQ(game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0), DD_OK);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_EQ(game.draw(hudPixel), DD_OK);
        EXPECT_EQ(game.primary()->Flip(nullptr, DDFLIP_WAIT), DD_OK);

        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        ASSERT_EQ(game.primary()->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
        ASSERT_EQ(desc.dwWidth, DWORD(gameWidth));
        ASSERT_EQ(desc.dwHeight, DWORD(gameHeight));
        std::size_t left = 0;
        for (DWORD y = 0; y < desc.dwHeight; ++y) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(desc.lpSurface) +
                                                                     y * desc.lPitch);
            for (DWORD x = 0; x < desc.dwWidth; ++x)
                left += row[x] != layerKey;
        }
        EXPECT_EQ(game.primary()->Unlock(nullptr), DD_OK);
        EXPECT_EQ(left, 0u) << "pixels of the last frame's layer";
    }
}

INSTANTIATE_TEST_SUITE_P(Overlays, ClearedLayer, testing::Values(0, 1, 2),
                         [](const auto& info) { return "UseSysMemOverlay" + std::to_string(info.param); });

TEST(Screenshots, HoldingPrintScreenWritesOneFilePerFlip)
{
    Game game(gameWidth, gameHeight);
    ASSERT_TRUE(game.ready());
    ASSERT_EQ(game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0), DD_OK);
    withPrintScreenHeld([&](bool down) {
        ASSERT_TRUE(down);
        for (int frame = 0; frame < 10; ++frame) {
            ASSERT_EQ(game.draw(hudPixel), DD_OK);
            EXPECT_EQ(game.primary()->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        }
    });
    const std::size_t complete = 54 + std::size_t(gameWidth) * 3 * gameHeight;
    for (int n = 1; n <= 10; ++n) {
        std::string name = "screenshot" + std::to_string(n) + ".bmp";
        ASSERT_TRUE(waitForFile(game.folder(), name)) << name;
        EXPECT_EQ(game.folder().read(name).size(), complete) << name;
    }
    EXPECT_FALSE(game.folder().exists("screenshot11.bmp"));

    // Released: the next frames write nothing.
    EXPECT_EQ(game.primary()->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_FALSE(game.folder().exists("screenshot11.bmp"));
}

TEST(Screenshots, APressInTheMenusIsForgottenWhenPlayStarts)
{
    Game game(gameWidth, gameHeight);
    ASSERT_TRUE(game.ready());
    // Pressed and released without anyone asking: the key state keeps "pressed since the last question".
    sendKey(VK_SNAPSHOT, false);
    sendKey(VK_SNAPSHOT, true);
    pumpMessages(300);
    EXPECT_EQ(game.primary()->Flip(nullptr, DDFLIP_WAIT), E_FAIL) << "menu mode";
    ASSERT_EQ(game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0), DD_OK);
    EXPECT_EQ(game.primary()->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_FALSE(game.folder().exists("screenshot1.bmp"));
}

}  // namespace
