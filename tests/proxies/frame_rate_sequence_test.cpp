// ShowFrameRate against the recording fakes: the figures go into the 2D layer
// through a lock of their box only, before the composite, once half a second
// of frames has been measured; with the setting off the Flip locks nothing.
#include "present/frame_figures.h"
#include "present/frame_rate.h"
#include "present/primary_surface_proxy.h"
#include "startup/settings.h"

#include "fake_com.h"
#include "primary_on_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

class FrameRateSequence : public PrimaryOnFakes {
protected:
    void SetUp() override
    {
        settings.gWidth = 320;
        settings.gHeight = 200;
        settings.UseSysMemOverlay = 0;
        settings.OverlayColourKey = 0;
    }
    void TearDown() override
    {
        releasePrimary();
        settings = saved;
    }
    HRESULT flip() { return IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT); }
    // Frames for a little more than the figures' first half second.
    void playPastTheFirstWindow()
    {
        ASSERT_EQ(flip(), DD_OK);
        Sleep(550);
        ASSERT_EQ(flip(), DD_OK);
        fakes->clearLog();
        fake("overlay").locks.clear();
    }
};

TEST_F(FrameRateSequence, TheFiguresGoIntoTheLayersCornerBeforeTheComposite)
{
    settings.ShowFrameRate = 1;
    makePrimary();
    proxy->setMenuMode(false);
    ASSERT_EQ(frameRateText(), nullptr) << "nothing measured yet";
    playPastTheFirstWindow();
    const char* text = frameRateText();
    ASSERT_NE(text, nullptr);

    fake("overlay").fill(0);
    EXPECT_EQ(flip(), DD_OK);
    // With PrintScreen up (the tests never hold it here): the layer's lock, then the frame as always.
    Calls calls = fakes->calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + 5),
              (Calls{"overlay.Lock", "overlay.Unlock", "back.BltFast", "overlay.Blt", "primary.Flip"}));
    const std::uint32_t scale = figureScale(200), margin = figureMargin(scale);
    const FigureBox box = figureBox(std::strlen(text), scale);
    FakeSurface& overlay = fake("overlay");
    ASSERT_EQ(overlay.locks.size(), 1u);
    ASSERT_TRUE(overlay.locks[0].rect);
    EXPECT_EQ(overlay.locks[0].rect->left, LONG(margin));
    EXPECT_EQ(overlay.locks[0].rect->top, LONG(margin));
    EXPECT_EQ(overlay.locks[0].rect->right, LONG(margin + box.width));
    EXPECT_EQ(overlay.locks[0].rect->bottom, LONG(margin + box.height));
    EXPECT_EQ(overlay.locks[0].flags, DWORD(DDLOCK_WAIT | DDLOCK_WRITEONLY));
    // Drawn where the lock said, and nowhere else.
    const FigureColours colours = figureColours(0);
    EXPECT_EQ(overlay.pixel(margin, margin), colours.paper565);
    EXPECT_EQ(overlay.pixel(margin + box.width - 1, margin + box.height - 1), colours.paper565);
    EXPECT_EQ(overlay.pixel(margin - 1, margin), 0u);
    EXPECT_EQ(overlay.pixel(margin + box.width, margin), 0u);
    EXPECT_EQ(overlay.pixel(margin, margin + box.height), 0u);
    std::size_t ink = 0;
    for (DWORD y = margin; y < margin + box.height; ++y)
        for (DWORD x = margin; x < margin + box.width; ++x)
            ink += overlay.pixel(x, y) == colours.ink565;
    EXPECT_GT(ink, 20u);
}

TEST_F(FrameRateSequence, OffTheFlipLocksNothing)
{
    makePrimary();
    proxy->setMenuMode(false);
    playPastTheFirstWindow();
    EXPECT_EQ(flip(), DD_OK);
    EXPECT_EQ(frameRateText(), nullptr);
    EXPECT_TRUE(fake("overlay").locks.empty());
}

// A screen smaller than the box gets what fits of it, inside the screen.
TEST_F(FrameRateSequence, ATinyScreenGetsTheBoxClippedToIt)
{
    settings.gWidth = 40;
    settings.gHeight = 8;
    settings.ShowFrameRate = 1;
    makePrimary();
    proxy->setMenuMode(false);
    playPastTheFirstWindow();
    EXPECT_EQ(flip(), DD_OK);
    FakeSurface& overlay = fake("overlay");
    ASSERT_EQ(overlay.locks.size(), 1u);
    ASSERT_TRUE(overlay.locks[0].rect);
    EXPECT_EQ(overlay.locks[0].rect->right, 40);
    EXPECT_EQ(overlay.locks[0].rect->bottom, 8);
}

}  // namespace

namespace {

// Back from the menus, the figures are of play only: none until half a
// second of it has been measured again.
TEST_F(FrameRateSequence, BackFromTheMenusTheFiguresAreMeasuredAfresh)
{
    settings.ShowFrameRate = 1;
    makePrimary();
    proxy->setMenuMode(false);
    playPastTheFirstWindow();
    ASSERT_NE(frameRateText(), nullptr);
    proxy->setMenuMode(true);
    proxy->setMenuMode(false);
    EXPECT_EQ(frameRateText(), nullptr);
    EXPECT_EQ(flip(), DD_OK);
    EXPECT_TRUE(fake("overlay").locks.empty());
}

}  // namespace
