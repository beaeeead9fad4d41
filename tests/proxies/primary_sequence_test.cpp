// The composite primary against recording fakes: which real calls it makes,
// in which order and with what, for each overlay kind and each mode.
#include "present/primary_surface_proxy.h"
#include "startup/settings.h"

#include "fake_com.h"
#include "primary_on_fakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The key fits in 16 bits and differs from the pixel values the tests draw, such as 0xFFFF,
// 0x8410, 0x0000 and 0xF800. A test pixel equal to it would count as transparent and vanish from
// the composite.
constexpr DWORD overlayKey = 0x1234;
constexpr DWORD looksLikeThePrimary = 0x4218;  // VIDEOMEMORY | PRIMARYSURFACE | FLIP | COMPLEX
constexpr DWORD clearFlags = DDBLT_COLORFILL | DDBLT_WAIT;
static_assert(clearFlags == 0x1000400);

// PrintScreen held down while the tests run adds a screenshot (a lock of the back
// buffer) after the composite, before the clear or (when the composite cleared
// the overlay itself) the flip; the sequences are compared without it.
Calls withoutScreenshot(Calls calls)
{
    // Starts at 2 because the match looks back two calls. The composite's own lock of the back
    // buffer is not mistaken for a screenshot: in overlay.Lock, back.Lock, back.Unlock,
    // overlay.Unlock, primary.Flip, the call just before the Flip is overlay.Unlock, so nothing is
    // removed.
    for (std::size_t i = 2; i < calls.size(); ++i)
        if ((calls[i] == "overlay.Blt" || calls[i] == "primary.Flip") && calls[i - 2] == "back.Lock" &&
            calls[i - 1] == "back.Unlock") {
            // Removes the two calls before i and keeps call i itself. The loop has to stop here,
            // since the elements have moved and i no longer points at the same call.
            calls.erase(calls.begin() + std::ptrdiff_t(i) - 2, calls.begin() + std::ptrdiff_t(i));
            break;
        }
    return calls;
}

// Fixture for tests that compare the proxy's calls. The order matters: change settings first, then
// build(), then choose the mode, then act. A test with a table of cases calls reset() before each
// build(), so that no log, forced result or surface carries over from the case before.
class PrimarySequence : public PrimaryOnFakes {
protected:
    void SetUp() override
    {
        // These must be in place before build(), because construction sizes the overlay from
        // gWidth and gHeight and fills it with the colour key. A test that needs other values
        // overwrites them before it builds.
        settings.gWidth = 1024;
        settings.gHeight = 768;
        settings.OverlayColourKey = overlayKey;
        settings.UseSysMemOverlay = 0;
    }
    void TearDown() override
    {
        // The proxy goes first, while the settings it was built under still hold; only then are
        // the saved ones put back for the next test.
        reset();
        settings = saved;
    }

    // Fresh fakes for the next case of a table; the settings stay.
    void reset()
    {
        // The proxy must be let go before the fakes are replaced: its final Release calls Release
        // on the menu, overlay and primary surfaces, which belong to the old fakes.
        releasePrimary();
        fakes = std::make_unique<FakeDirectX>();
    }

    // The primary on the fakes, with the construction calls left out of the log.
    void build(int sysMemOverlay)
    {
        // Set before the proxy is made, because the choice of memory for the menu and overlay
        // surfaces is made during construction.
        settings.UseSysMemOverlay = sysMemOverlay;
        makePrimary();
        // Copied before the log is cleared, so a test's own sequence starts empty. Clearing drops
        // the call names, but the surface requests and each surface's recorded blits stay: the
        // construction test reads them after build(), and later tests find construction's clear as
        // the overlay's first Blt.
        constructionCalls = fakes->calls;
        fakes->clearLog();
    }
    void releaseLast()
    {
        // A count other than 0 means a test left a reference behind. The ASSERT leaves only this
        // helper, so the calling test runs on with the failure recorded.
        ASSERT_EQ(IDirectDrawSurface4_Release(surface()), 0u);
        // The object is gone once its count reaches 0, so the pointer is dropped to keep the
        // fixture's teardown from using it again.
        proxy = nullptr;
    }
    static DDSURFACEDESC2 emptyDesc()
    {
        // DirectDraw tells the version of a description by dwSize, so it has to be filled in even
        // when the rest is zero.
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        return desc;
    }

    Calls constructionCalls;
};

// What each UseSysMemOverlay value should lead to. The caps are DDSCAPS_OFFSCREENPLAIN (0x40) with
// either DDSCAPS_VIDEOMEMORY (0x4000) or DDSCAPS_SYSTEMMEMORY (0x800), giving 0x4040 or 0x840.
// colourKey is false where the processor compares pixels itself and no blit needs a source key on
// the surface.
struct OverlayKind {
    int value;
    DWORD menuCaps, overlayCaps;
    bool colourKey;
};
const OverlayKind overlayKinds[] = {
    {0, 0x4040, 0x4040, true},  // both in video memory
    {1, 0x840, 0x840, true},    // both in system memory
    {2, 0x4040, 0x840, false},  // overlay in system memory, composited by the processor
    {7, 0x4040, 0x4040, true},  // an unknown value is taken as 0
};

TEST_F(PrimarySequence, ConstructionOrderAndRequests)
{
    for (const OverlayKind& kind : overlayKinds) {
        SCOPED_TRACE("UseSysMemOverlay=" + std::to_string(kind.value));
        reset();
        build(kind.value);

        // The flip chain comes first and its back buffer is fetched from it; then the menu and the
        // overlay are each created and described in turn. The overlay's key is set only for the
        // kinds that blit with it, and the clear comes last, so the first frame starts from an
        // all-key overlay.
        Calls expected = {"dd4.CreateSurface", "primary.GetAttachedSurface", "dd4.CreateSurface",
                          "menu.GetSurfaceDesc",  "dd4.CreateSurface",          "overlay.GetSurfaceDesc"};
        if (kind.colourKey)
            expected.push_back("overlay.SetColorKey");
        expected.push_back("overlay.Blt");
        EXPECT_EQ(constructionCalls, expected);
        ASSERT_EQ(fakes->requests.size(), 3u);

        const DDSURFACEDESC2& chain = fakes->requests[0].desc;
        EXPECT_EQ(fakes->requests[0].name, "primary");
        // DDSD_CAPS (0x1) with DDSD_BACKBUFFERCOUNT (0x20): no width or height is asked for, since
        // a primary takes the size of the display mode.
        EXPECT_EQ(chain.dwFlags, 0x21u);
        // The caps the game is shown, 0x4218, plus DDSCAPS_3DDEVICE (0x2000), which lets a
        // Direct3D device draw into the chain.
        EXPECT_EQ(chain.ddsCaps.dwCaps, 0x6218u);
        EXPECT_EQ(chain.dwBackBufferCount, 1u);
        EXPECT_EQ(fakes->surface("primary")->attachedCaps, std::vector<DWORD>{DDSCAPS_BACKBUFFER});

        // The menu stays 640 by 480 whatever the screen size, while the overlay follows gWidth and
        // gHeight.
        struct { const char* name; DWORD width, height, caps; } offscreen[] = {
            {"menu", 640, 480, kind.menuCaps}, {"overlay", 1024, 768, kind.overlayCaps}};
        for (auto expect : offscreen) {
            const SurfaceRequest* asked = fakes->request(expect.name);
            ASSERT_NE(asked, nullptr) << expect.name;
            // DDSD_CAPS, DDSD_HEIGHT, DDSD_WIDTH and DDSD_PIXELFORMAT: 0x1 + 0x2 + 0x4 + 0x1000.
            // The format is asked for explicitly, so these surfaces are 16-bit 5-6-5 even on a
            // 32-bit display.
            EXPECT_EQ(asked->desc.dwFlags, 0x1007u) << expect.name;
            EXPECT_EQ(asked->desc.dwWidth, expect.width) << expect.name;
            EXPECT_EQ(asked->desc.dwHeight, expect.height) << expect.name;
            EXPECT_EQ(asked->desc.ddsCaps.dwCaps, expect.caps) << expect.name;
            const DDPIXELFORMAT& format = asked->desc.ddpfPixelFormat;
            EXPECT_EQ(format.dwFlags, DWORD(DDPF_RGB)) << expect.name;
            EXPECT_EQ(format.dwRGBBitCount, 16u) << expect.name;
            EXPECT_EQ(format.dwRBitMask, 0xF800u) << expect.name;
            EXPECT_EQ(format.dwGBitMask, 0x07E0u) << expect.name;
            EXPECT_EQ(format.dwBBitMask, 0x001Fu) << expect.name;
        }

        FakeSurface* overlay = fakes->surface("overlay");
        if (kind.colourKey) {
            ASSERT_EQ(overlay->colorKeys.size(), 1u);
            EXPECT_EQ(overlay->colorKeys[0].flags, DWORD(DDCKEY_SRCBLT));
            ASSERT_TRUE(overlay->colorKeys[0].key);
            // Low and high are the same value, so the key is one colour and not a range.
            EXPECT_EQ(overlay->colorKeys[0].key->dwColorSpaceLowValue, overlayKey);
            EXPECT_EQ(overlay->colorKeys[0].key->dwColorSpaceHighValue, overlayKey);
        }
        ASSERT_EQ(overlay->blts.size(), 1u);
        const BltCall& clear = overlay->blts[0];
        EXPECT_FALSE(clear.dest);
        EXPECT_EQ(clear.source, "");
        EXPECT_FALSE(clear.sourceRect);
        EXPECT_EQ(clear.flags, clearFlags);
        EXPECT_EQ(clear.fillColour, overlayKey);
    }
}

// The proxy reports the surface of the current mode but adds the caps of a primary with one back
// buffer. For a surface with caps 0x4040 the game reads 0x4040 | 0x4218 = 0x4258; the size, pitch
// and pixel format pass through untouched.
TEST_F(PrimarySequence, DescriptionIsTheFakesWithThePrimaryCaps)
{
    build(0);
    struct { bool menu; const char* fakeName; } modes[] = {{true, "menu"}, {false, "overlay"}};
    for (auto mode : modes) {
        SCOPED_TRACE(mode.fakeName);
        proxy->setMenuMode(mode.menu);
        DDSURFACEDESC2 expected = fake(mode.fakeName).description;
        DDSURFACEDESC2 reported = emptyDesc();
        ASSERT_EQ(IDirectDrawSurface4_GetSurfaceDesc(surface(), &reported), DD_OK);
        EXPECT_EQ(reported.dwFlags, expected.dwFlags | DDSD_BACKBUFFERCOUNT);
        EXPECT_EQ(reported.ddsCaps.dwCaps, expected.ddsCaps.dwCaps | looksLikeThePrimary);
        EXPECT_EQ(reported.dwBackBufferCount, 1u);
        EXPECT_EQ(reported.dwWidth, expected.dwWidth);
        EXPECT_EQ(reported.dwHeight, expected.dwHeight);
        EXPECT_EQ(reported.lPitch, expected.lPitch);
        EXPECT_EQ(reported.ddpfPixelFormat.dwRGBBitCount, 16u);
    }
    EXPECT_EQ(fakes->calls, Calls{}) << "the descriptions were taken at construction";
}

TEST_F(PrimarySequence, FinalReleaseTearsDownMenuOverlayPrimary)
{
    build(0);
    // The proxy starts with a count of 1 and keeps its own count: taking a second reference and
    // dropping it reaches no real surface. Only the last Release does.
    EXPECT_EQ(IDirectDrawSurface4_AddRef(surface()), 2u);
    EXPECT_EQ(IDirectDrawSurface4_Release(surface()), 1u);
    EXPECT_EQ(fakes->calls, Calls{});

    releaseLast();
    EXPECT_EQ(fakes->calls, (Calls{"menu.Release", "overlay.Release", "primary.Release"}));
    for (const char* name : {"menu", "overlay", "primary"})
        EXPECT_EQ(fake(name).refCount, 0u) << name;
    EXPECT_EQ(fake("back").refCount, 1u) << "the back buffer goes with its chain";
}

TEST_F(PrimarySequence, FlipInMenuModeRefusesAndCallsNothing)
{
    build(0);
    // No setMenuMode call comes before this, so the test also relies on a freshly built proxy
    // being in menu mode.
    EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), E_FAIL);
    EXPECT_EQ(fakes->calls, Calls{});
}

TEST_F(PrimarySequence, FlipBlitsTheOverlayOverTheViewClearsItAndFlips)
{
    for (int value : {0, 1, 7}) {
        SCOPED_TRACE("UseSysMemOverlay=" + std::to_string(value));
        reset();
        build(value);
        proxy->setMenuMode(false);
        // A made-up address that must not be dereferenced. It only has to arrive unchanged at the
        // real Flip, where it is compared as a number.
        auto* target = reinterpret_cast<IDirectDrawSurface4*>(0x5678);

        EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), target, DDFLIP_WAIT), DD_OK);

        // The order is the point: the overlay has to be copied over the 3D view before it is
        // cleared, and both must be done before the flip shows the back buffer.
        EXPECT_EQ(withoutScreenshot(fakes->calls), (Calls{"back.BltFast", "overlay.Blt", "primary.Flip"}));
        ASSERT_EQ(fake("back").bltFasts.size(), 1u);
        const BltFastCall& composite = fake("back").bltFasts[0];
        EXPECT_EQ(composite.x, 0u);
        EXPECT_EQ(composite.y, 0u);
        EXPECT_EQ(composite.source, "overlay");
        EXPECT_FALSE(composite.sourceRect);
        EXPECT_EQ(composite.flags, DWORD(DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT));
        // The last recorded Blt, because the first one is the clear made during construction.
        const BltCall& clear = fake("overlay").blts.back();
        EXPECT_EQ(clear.flags, clearFlags);
        EXPECT_EQ(clear.fillColour, overlayKey);
        EXPECT_FALSE(clear.dest);
        EXPECT_EQ(fakes->argumentsOf("primary.Flip"),
                  (std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(target), DDFLIP_WAIT}));
    }
}

// The processor composite puts the key back into each overlay pixel it
// wrote, so the overlay is all key colour for the game's next frame without
// the colour fill; it locks the overlay writable for that.
TEST_F(PrimarySequence, FlipCompositesTheSystemMemoryOverlayOnTheProcessorAndClearsIt)
{
    settings.gWidth = 11;  // an odd width: one block of eight pixels and three more
    settings.gHeight = 4;
    build(2);
    proxy->setMenuMode(false);
    FakeSurface& overlay = fake("overlay");
    FakeSurface& back = fake("back");
    // Starts with every pixel transparent, so that only the four pixels set below may change the
    // back buffer. The first two lie in the block of eight; x = 9 and x = 10 lie in the three left
    // over.
    overlay.fill(overlayKey);
    overlay.setPixel(0, 0, 0xFFFF);
    overlay.setPixel(1, 0, 0x8410);
    // Black is a drawn colour here: only the key is transparent, not zero.
    overlay.setPixel(9, 1, 0x0000);
    overlay.setPixel(10, 3, 0xF800);  // the last pixel: the pitches are the surfaces' own
    back.fill(0x11223344);
    // A copy of the raw bytes, padding included, for the check at the end that restoring the key
    // stays inside the rows.
    const std::vector<std::uint8_t> overlayBefore = overlay.pixels;

    EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);

    EXPECT_EQ(withoutScreenshot(fakes->calls),
              (Calls{"overlay.Lock", "back.Lock", "back.Unlock", "overlay.Unlock", "primary.Flip"}));
    // Only the first lock is checked, and not the number of locks, because a screenshot may lock
    // the back buffer once more.
    ASSERT_FALSE(overlay.locks.empty());
    EXPECT_EQ(overlay.locks[0].flags, DWORD(DDLOCK_WAIT));
    EXPECT_FALSE(overlay.locks[0].rect);
    ASSERT_FALSE(back.locks.empty());
    EXPECT_EQ(back.locks[0].flags, DWORD(DDLOCK_WAIT));
    EXPECT_FALSE(back.locks[0].rect);
    EXPECT_EQ(overlay.blts.size(), 1u) << "only construction's clear";
    EXPECT_EQ(fakes->argumentsOf("primary.Flip"), (std::vector<std::uintptr_t>{0, DDFLIP_WAIT}));

    // Each 5-6-5 channel is shifted up with its low bits left zero: 0xFFFF gives 31 << 3 = 0xF8,
    // 63 << 2 = 0xFC and 0xF8. In the same way 0x8410 holds 16, 32 and 16, which all become 0x80.
    EXPECT_EQ(back.pixel(0, 0), 0x00F8FCF8u);
    EXPECT_EQ(back.pixel(1, 0), 0x00808080u);
    EXPECT_EQ(back.pixel(9, 1), 0x00000000u);
    EXPECT_EQ(back.pixel(10, 3), 0x00F80000u);
    EXPECT_EQ(back.pixel(2, 0), 0x11223344u) << "a key pixel leaves the 3D view";
    EXPECT_EQ(back.pixel(0, 3), 0x11223344u);
    for (DWORD y = 0; y < 4; ++y) {
        for (DWORD x = 0; x < 11; ++x)
            EXPECT_EQ(overlay.pixel(x, y), overlayKey) << x << "," << y;
    }
    const std::size_t pitch = std::size_t(overlay.description.lPitch);
    for (std::size_t i = 0; i < overlay.pixels.size(); ++i) {
        // A row holds 11 pixels of two bytes, so bytes from 22 up to the pitch are padding and
        // must keep their old value.
        if (i % pitch >= 11 * 2) {
            ASSERT_EQ(overlay.pixels[i], overlayBefore[i]) << "padding past the row, byte " << i;
        }
    }
}

// Where the composite does not leave the whole overlay key colour, the colour
// fill clears it as before, and the overlay is only read.
TEST_F(PrimarySequence, ProcessorCompositeKeepsTheClearWhereItCannotClear)
{
    // The lock flags show when the choice is made. The overlay is locked before the back buffer,
    // so with a key that fits in 16 bits it is already writable by the time the back buffer turns
    // out to be unsuitable; a key of 0x10000 is known to be unsuitable beforehand, and the lock is
    // read-only.
    struct {
        const char* name;
        std::int32_t key;
        DWORD backWidth;
        std::uint32_t backBits;
        DWORD lockFlags;
    } cases[] = {
        {"a key above 16 bits, which the fill writes in its own way", 0x10000, 8, 32, DDLOCK_WAIT | DDLOCK_READONLY},
        {"a back buffer narrower than the overlay", overlayKey, 6, 32, DDLOCK_WAIT},
        {"a back buffer the composite cannot address", overlayKey, 8, 16, DDLOCK_WAIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        settings.gWidth = 8;
        settings.gHeight = 4;
        settings.OverlayColourKey = c.key;
        build(2);
        proxy->setMenuMode(false);
        FakeSurface& overlay = fake("overlay");
        overlay.fill(0xFFFF);
        // The back buffer is reshaped after construction, with its description and its bytes kept
        // in step. Six pixels of 32 bits give a pitch of 24, and eight of 16 bits give 16, where
        // eight 32-bit pixels need 32.
        FakeSurface& back = fake("back");
        back.bytesPerPixel = c.backBits / 8;
        back.description.dwWidth = c.backWidth;
        back.description.ddpfPixelFormat.dwRGBBitCount = c.backBits;
        back.description.lPitch = LONG(c.backWidth * back.bytesPerPixel);
        back.pixels.assign(std::size_t(back.description.lPitch) * back.description.dwHeight, 0);

        EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
        EXPECT_EQ(withoutScreenshot(fakes->calls), (Calls{"overlay.Lock", "back.Lock", "back.Unlock",
                                                         "overlay.Unlock", "overlay.Blt", "primary.Flip"}));
        ASSERT_FALSE(overlay.locks.empty());
        EXPECT_EQ(overlay.locks[0].flags, c.lockFlags);
        EXPECT_EQ(overlay.blts.back().flags, clearFlags);
        EXPECT_EQ(overlay.blts.back().fillColour, DWORD(c.key));
        // The fake records the colour fill without painting it, so a pixel still at 0xFFFF shows
        // that the composite itself put no key back.
        EXPECT_EQ(overlay.pixel(0, 0), 0xFFFFu) << "the overlay is left to the fill";
    }
}

// A back buffer the composite cannot address as 32-bit rows of gWidth pixels
// (a display left at 16 bits, a short pitch) is left alone: the frame goes on
// without the 2D layer rather than writing past the surface.
TEST_F(PrimarySequence, ProcessorCompositeNeverWritesPastTheBackBuffer)
{
    // With 8 pixels a row the composite needs a pitch of 32. These cases offer 8 * 2 = 16 and 8 *
    // 4 - 4 = 28.
    struct { const char* name; std::uint32_t backBits; LONG backPitchPad; } cases[] = {
        {"16-bit back buffer, tight rows", 16, 0},
        {"32-bit back buffer, rows one pixel short", 32, -4},
    };
    // Two full rows of eight 32-bit pixels, so a write that runs past the surface lands in memory
    // the test owns and can inspect.
    constexpr std::size_t guardBytes = 64;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        settings.gWidth = 8;
        settings.gHeight = 4;
        build(2);
        proxy->setMenuMode(false);
        FakeSurface& overlay = fake("overlay");
        overlay.fill(0xFFFF);  // every pixel drawn
        FakeSurface& back = fake("back");
        back.bytesPerPixel = c.backBits / 8;
        back.description.ddpfPixelFormat.dwRGBBitCount = c.backBits;
        back.description.lPitch = LONG(back.description.dwWidth * back.bytesPerPixel) + c.backPitchPad;
        const std::size_t surfaceBytes = std::size_t(back.description.lPitch) * back.description.dwHeight;
        // The surface and its guard get the same pattern, so one comparison covers both: a stray
        // write inside the surface fails as surely as one after it.
        back.pixels.assign(surfaceBytes + guardBytes, 0xAB);

        EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
        EXPECT_EQ(std::vector<std::uint8_t>(back.pixels.begin(), back.pixels.end()),
                  std::vector<std::uint8_t>(surfaceBytes + guardBytes, 0xAB))
            << "nothing written, least of all past the surface's last row";
        EXPECT_EQ(fakes->calls.back(), "primary.Flip");
    }
}

TEST_F(PrimarySequence, FailedLockOnTheProcessorPathStillClearsAndFlips)
{
    // Only what was locked is unlocked. If the back buffer refuses, the overlay is already locked
    // and must be let go; if the overlay refuses, the back buffer is not tried. Either way the
    // frame's 2D layer is lost, but the overlay is still cleared, so old pixels do not stay for
    // the next frame.
    struct { const char* failing; Calls expected; } cases[] = {
        {"back.Lock", {"overlay.Lock", "back.Lock", "overlay.Unlock", "overlay.Blt", "primary.Flip"}},
        {"overlay.Lock", {"overlay.Lock", "overlay.Blt", "primary.Flip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        reset();
        build(2);
        proxy->setMenuMode(false);
        // Set after build(), so that only the Flip meets the failure. The Flip still answers
        // DD_OK, because the lost layer is not reported to the game.
        fakes->results[c.failing] = DDERR_SURFACELOST;

        EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
        EXPECT_EQ(withoutScreenshot(fakes->calls), c.expected);
    }
}

TEST_F(PrimarySequence, RestoreDependsOnWhereTheOverlayLives)
{
    struct { int value; Calls expected; } cases[] = {
        {0, {"overlay.Restore", "menu.Restore", "primary.Restore"}},
        {1, {"primary.Restore"}},
        {2, {"menu.Restore", "primary.Restore"}},
        {7, {"primary.Restore"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("UseSysMemOverlay=" + std::to_string(c.value));
        reset();
        build(c.value);
        // The two failures have different codes, so the returned value shows which surface it came
        // from. The primary is restored even though the menu's Restore failed before it.
        fakes->results["primary.Restore"] = DDERR_WRONGMODE;
        fakes->results["menu.Restore"] = DDERR_GENERIC;  // only the primary's result counts

        EXPECT_EQ(IDirectDrawSurface4_Restore(surface()), DDERR_WRONGMODE);
        EXPECT_EQ(fakes->calls, c.expected);
    }
}

// In menu mode the Unlock is what puts the picture on the screen: the back buffer is blacked out,
// the menu is stretched into it, and the result is copied to the primary. No Flip takes part.
TEST_F(PrimarySequence, MenuUnlockStretchesTheMenuBetweenBars)
{
    // The menu keeps its 4:3 shape. At 1920x1080 the height limits it: 1080 * 4 / 3 = 1440 wide,
    // with bars of (1920 - 1440) / 2 = 240 at the sides. At 1280x1024 the width does: 1280 * 3 / 4
    // = 960 high, with bars of 32 above and below.
    struct { LONG width, height; FakeRect placed; } screens[] = {
        {1920, 1080, {240, 0, 1680, 1080}},
        {1280, 1024, {0, 32, 1280, 992}},
    };
    for (auto screen : screens) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        reset();
        settings.gWidth = screen.width;
        settings.gHeight = screen.height;
        build(0);

        EXPECT_EQ(IDirectDrawSurface4_Unlock(surface(), nullptr), DD_OK);

        EXPECT_EQ(fakes->calls, (Calls{"menu.Unlock", "back.Blt", "back.Blt", "primary.BltFast"}));
        const std::vector<BltCall>& blts = fake("back").blts;
        ASSERT_EQ(blts.size(), 2u);
        // The fill covers the whole back buffer and comes before the stretch, so the bars hold
        // black and not remains of an earlier picture.
        EXPECT_FALSE(blts[0].dest);
        EXPECT_EQ(blts[0].source, "");
        EXPECT_EQ(blts[0].flags, DWORD(DDBLT_COLORFILL)) << "no WAIT on the black fill";
        EXPECT_EQ(blts[0].fillColour, 0u);
        EXPECT_EQ(blts[1].dest, screen.placed);
        EXPECT_EQ(blts[1].source, "menu");
        EXPECT_FALSE(blts[1].sourceRect);
        EXPECT_EQ(blts[1].flags, 0u);
        ASSERT_EQ(fake("primary").bltFasts.size(), 1u);
        const BltFastCall& shown = fake("primary").bltFasts[0];
        EXPECT_EQ(shown.x, 0u);
        EXPECT_EQ(shown.y, 0u);
        EXPECT_EQ(shown.source, "back");
        EXPECT_FALSE(shown.sourceRect);
        EXPECT_EQ(shown.flags, DWORD(DDBLTFAST_WAIT));
    }
}

TEST_F(PrimarySequence, FailedMenuUnlockPresentsNothing)
{
    build(0);
    // The caller gets the real surface's error, and the picture already on the screen is left as
    // it was.
    fakes->results["menu.Unlock"] = DDERR_NOTLOCKED;
    EXPECT_EQ(IDirectDrawSurface4_Unlock(surface(), nullptr), DDERR_NOTLOCKED);
    EXPECT_EQ(fakes->calls, Calls{"menu.Unlock"});
}

TEST_F(PrimarySequence, MenuLockLooksLikeThePrimaryGameLockIsTheOverlay)
{
    build(0);
    struct { bool menu; const char* fakeName; bool primaryLook; } modes[] = {
        {true, "menu", true}, {false, "overlay", false}};
    for (auto mode : modes) {
        SCOPED_TRACE(mode.fakeName);
        proxy->setMenuMode(mode.menu);
        // Needed on the second pass, because the Unlock that ended the first one presented the
        // menu and logged those calls.
        fakes->clearLog();
        DDSURFACEDESC2 desc = emptyDesc();
        desc.ddsCaps.dwCaps = DDSCAPS_ALPHA;  // the caller's own, kept
        ASSERT_EQ(IDirectDrawSurface4_Lock(surface(), nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);

        FakeSurface& locked = fake(mode.fakeName);
        EXPECT_EQ(fakes->calls, Calls{std::string(mode.fakeName) + ".Lock"});
        ASSERT_EQ(locked.locks.size(), 1u);
        EXPECT_EQ(locked.locks[0].flags, DWORD(DDLOCK_WAIT));
        // The game gets the real surface's memory, not a copy, and so must step by the pitch
        // reported with it.
        EXPECT_EQ(desc.lpSurface, locked.pixels.data());
        EXPECT_EQ(desc.lPitch, locked.description.lPitch);
        EXPECT_EQ(desc.dwWidth, locked.description.dwWidth);
        if (mode.primaryLook) {
            // The primary's caps are added to what the caller passed in and do not replace it: 0x2
            // | 0x4218 = 0x421A.
            EXPECT_EQ(desc.ddsCaps.dwCaps, DWORD(DDSCAPS_ALPHA) | looksLikeThePrimary);
            EXPECT_TRUE(desc.dwFlags & DDSD_BACKBUFFERCOUNT);
            EXPECT_EQ(desc.dwBackBufferCount, 1u);
        } else {
            EXPECT_EQ(desc.ddsCaps.dwCaps, DWORD(DDSCAPS_ALPHA));
            EXPECT_FALSE(desc.dwFlags & DDSD_BACKBUFFERCOUNT);
            EXPECT_EQ(desc.dwBackBufferCount, 0u);
        }
        IDirectDrawSurface4_Unlock(surface(), nullptr);
    }
}

// Each surface the construction could not make: the rest works, nothing
// reaches the missing one (a call through it would crash), and the final
// Release releases exactly what exists.
TEST_F(PrimarySequence, MissingSurfacesAreSkipped)
{
    // Each row refuses one surface. Without the primary there is nothing to ask for a back buffer,
    // so GetAttachedSurface is absent too. Without the menu or the overlay, only that surface's
    // own calls drop out, and a Lock in its mode answers DDERR_SURFACELOST while the other mode
    // still works.
    struct { const char* missing; Calls construction; Calls teardown; HRESULT menuLock, gameLock; } cases[] = {
        {"primary",
         {"dd4.CreateSurface", "dd4.CreateSurface", "menu.GetSurfaceDesc", "dd4.CreateSurface",
          "overlay.GetSurfaceDesc", "overlay.SetColorKey", "overlay.Blt"},
         {"menu.Release", "overlay.Release"}, DD_OK, DD_OK},
        {"menu",
         {"dd4.CreateSurface", "primary.GetAttachedSurface", "dd4.CreateSurface", "dd4.CreateSurface",
          "overlay.GetSurfaceDesc", "overlay.SetColorKey", "overlay.Blt"},
         {"overlay.Release", "primary.Release"}, DDERR_SURFACELOST, DD_OK},
        {"overlay",
         {"dd4.CreateSurface", "primary.GetAttachedSurface", "dd4.CreateSurface", "menu.GetSurfaceDesc",
          "dd4.CreateSurface"},
         {"menu.Release", "primary.Release"}, DD_OK, DDERR_SURFACELOST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("missing ") + c.missing);
        reset();
        // Must come before build(), since the surfaces are asked for during construction.
        fakes->refusedSurfaces[c.missing] = DDERR_OUTOFVIDEOMEMORY;
        build(0);
        EXPECT_EQ(constructionCalls, c.construction);

        // Both modes are tried because each works on a different surface, so a given gap shows in
        // one and not in the other.
        for (bool menu : {true, false}) {
            proxy->setMenuMode(menu);
            DDSURFACEDESC2 desc = emptyDesc();
            EXPECT_EQ(IDirectDrawSurface4_Lock(surface(), nullptr, &desc, DDLOCK_WAIT, nullptr),
                      menu ? c.menuLock : c.gameLock)
                << (menu ? "menu" : "game");
            // The results of these four calls are not compared: the point is that they return at
            // all with a surface missing, even after a Lock that was refused.
            IDirectDrawSurface4_Unlock(surface(), nullptr);
            IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT);
            IDirectDrawSurface4_Restore(surface());
            IDirectDrawSurface4_GetSurfaceDesc(surface(), &desc);
        }
        // The slots passed straight on: without their surface they refuse.
        bool noPrimary = std::string(c.missing) == "primary";
        // These three slots go to the primary alone, so a missing menu or overlay does not affect
        // them.
        EXPECT_EQ(IDirectDrawSurface4_IsLost(surface()), noPrimary ? E_FAIL : DD_OK);
        EXPECT_EQ(IDirectDrawSurface4_AddAttachedSurface(surface(), nullptr), noPrimary ? E_FAIL : DD_OK);
        EXPECT_EQ(IDirectDrawSurface4_DeleteAttachedSurface(surface(), 0, nullptr), noPrimary ? E_FAIL : DD_OK);
        fakes->clearLog();
        releaseLast();
        EXPECT_EQ(fakes->calls, c.teardown);
        for (const std::string& release : c.teardown) {
            // Takes the surface's name from the logged call, "menu.Release" giving "menu", so the
            // counts are checked for just the surfaces that were made.
            std::string name = release.substr(0, release.find('.'));
            EXPECT_EQ(fake(name).refCount, 0u) << name;
        }
    }
}

}  // namespace
