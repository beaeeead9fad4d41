// Lost surfaces against the recording fakes: a Flip that meets a lost chain
// restores what the library owns and flips again; the game's Restore keeps its
// order and, after a loss, brings back the rest (the Z-buffer, the replacement
// textures and videos, a clear overlay); a surface never lost sees the calls
// it always saw; and no reference is gained or lost on the way.
#include "present/primary_surface_proxy.h"
#include "proxies/direct3d_proxies.h"
#include "startup/settings.h"
#include "textures/registry.h"
#include "textures/texture_proxies.h"

#include "fake_com.h"
#include "primary_on_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

constexpr DWORD overlayKey = 0x1234;

// PrintScreen held while the tests run would add a screenshot's lock and unlock of the back buffer.
Calls withoutScreenshot(Calls calls)
{
    for (std::size_t i = 1; i < calls.size(); ++i)
        if (calls[i - 1] == "back.Lock" && calls[i] == "back.Unlock") {
            calls.erase(calls.begin() + std::ptrdiff_t(i) - 1, calls.begin() + std::ptrdiff_t(i) + 1);
            break;
        }
    return calls;
}

// The calls from the first of `name` on.
Calls from(const Calls& calls, const std::string& name)
{
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == name)
            return Calls(calls.begin() + std::ptrdiff_t(i), calls.end());
    return {};
}

class SurfaceLoss : public PrimaryOnFakes {
protected:
    void SetUp() override
    {
        settings.gWidth = 320;
        settings.gHeight = 240;
        settings.OverlayColourKey = overlayKey;
    }
    void TearDown() override
    {
        reset();
        settings = saved;
    }

    void reset()
    {
        if (textureProxy) {
            IDirectDrawSurface4_Release(reinterpret_cast<IDirectDrawSurface4*>(textureProxy));
            textureProxy = nullptr;
        }
        for (ReplacementTexture* record : records) {
            // The fakes' texture and no real video: nothing of the loaders' to release.
            record->texture = nullptr;
            record->aviFile = nullptr;
            freeReplacement(record);
        }
        records.clear();
        releasePrimary();
        zbuffer = nullptr;
        fakes = std::make_unique<FakeDirectX>();
    }

    // The primary in game mode with the game's Z-buffer attached to its back buffer.
    void build(int sysMemOverlay)
    {
        settings.UseSysMemOverlay = sysMemOverlay;
        makePrimary();
        proxy->setMenuMode(false);
        DDSURFACEDESC2 z{};
        z.dwSize = sizeof z;
        z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        z.dwWidth = DWORD(settings.gWidth);
        z.dwHeight = DWORD(settings.gHeight);
        z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        if (FAILED(IDirectDraw4_CreateSurface(fakes->directDraw4.com(), &z, &zbuffer, nullptr)) ||
            FAILED(IDirectDrawSurface4_AddAttachedSurface(surface(), zbuffer)))
            throw std::runtime_error("no Z-buffer");
        fakes->clearLog();
    }

    // A replacement with its game-side surface, as CreateSurface makes it; a
    // video when `video`, showing frame 5.
    ReplacementTexture* replacement(bool video)
    {
        ReplacementTexture* record = newReplacement();
        if (!record)
            throw std::runtime_error("no record");
        records.push_back(record);
        ++fakes->texture.refCount;  // the record's own, as a loader holds it
        record->texture = fakes->texture.com();
        if (video) {
            record->aviFile = reinterpret_cast<PAVIFILE>(0x5000);
            record->currentFrame = 5;
        }
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = desc.dwHeight = 16;
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
        IDirectDrawSurface4* real = nullptr;
        if (FAILED(IDirectDraw4_CreateSurface(fakes->directDraw4.com(), &desc, &real, nullptr)))
            throw std::runtime_error("no texture surface");
        textureProxy = createTextureSurfaceProxy(real, record);
        fakes->clearLog();
        return record;
    }

    // One flip whose real Flip meets a lost chain once: the number of calls a
    // plain flip makes, then the same flip with its last call (the real Flip) failing.
    HRESULT flipMeetingALoss()
    {
        fakes->markCalls();
        EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
        const std::size_t plain = fakes->callsSinceMark();
        fakes->clearLog();
        fakes->markCalls();
        fakes->failingCall = plain;
        HRESULT result = IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT);
        fakes->failingCall = 0;
        return result;
    }

    IDirectDrawSurface4* zbuffer = nullptr;  // the game's; released with the fakes
    TextureSurfaceProxy* textureProxy = nullptr;
    std::vector<ReplacementTexture*> records;
};

// Where the overlay lives decides what the game's Restore restores first (kept
// as it always was), what the library adds, and whether the overlay needs a clear.
struct LossCase {
    int sysMemOverlay;
    Calls restoreOrder;  // the game's Restore as it always was
    Calls added;         // what the library restores besides, before the Z-buffer
    bool clearedByComposite;
};
const LossCase lossCases[] = {
    {0, {"overlay.Restore", "menu.Restore", "primary.Restore"}, {}, false},
    {1, {"primary.Restore"}, {"overlay.Restore", "menu.Restore"}, false},
    {2, {"menu.Restore", "primary.Restore"}, {"overlay.Restore"}, true},
    {7, {"primary.Restore"}, {"overlay.Restore", "menu.Restore"}, false},
};

TEST_F(SurfaceLoss, FlipMeetingALostChainRestoresInOrderAndFlipsAgain)
{
    for (const LossCase& c : lossCases) {
        SCOPED_TRACE("UseSysMemOverlay=" + std::to_string(c.sysMemOverlay));
        reset();
        build(c.sysMemOverlay);
        auto before = fakes->references();

        EXPECT_EQ(flipMeetingALoss(), DD_OK) << "restored and shown: the game goes on";

        Calls expected = {"primary.Flip"};
        expected.insert(expected.end(), c.restoreOrder.begin(), c.restoreOrder.end());
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        expected.insert(expected.end(), {"back.GetAttachedSurface", "zbuffer.Restore", "zbuffer.Release"});
        if (!c.clearedByComposite)
            expected.push_back("overlay.Blt");  // the lost overlay refused this frame's clear
        expected.push_back("primary.Flip");
        EXPECT_EQ(from(withoutScreenshot(fakes->calls), "primary.Flip"), expected);
        EXPECT_EQ(fakes->references(), before) << "no reference gained or lost";
    }
}

TEST_F(SurfaceLoss, FlipThatCannotRestoreYetAnswersAsAlwaysAndFlipsNoMore)
{
    // Away from the game: the platform refuses the primary's Restore while the
    // display is in another program's mode.
    build(0);
    auto before = fakes->references();
    fakes->results["primary.Flip"] = DDERR_SURFACELOST;
    fakes->results["primary.Restore"] = DDERR_WRONGMODE;

    EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK) << "the game's Flip always gives DD_OK";
    EXPECT_EQ(from(withoutScreenshot(fakes->calls), "primary.Flip"),
              (Calls{"primary.Flip", "overlay.Restore", "menu.Restore", "primary.Restore"}));
    EXPECT_EQ(fakes->references(), before);

    // Back in the game, its Restore brings everything back.
    fakes->results.clear();
    fakes->clearLog();
    EXPECT_EQ(IDirectDrawSurface4_Restore(surface()), DD_OK);
    EXPECT_EQ(fakes->calls, (Calls{"overlay.Restore", "menu.Restore", "primary.Restore", "back.GetAttachedSurface",
                                   "zbuffer.Restore", "zbuffer.Release", "overlay.Blt"}));
    EXPECT_EQ(fakes->references(), before);
}

TEST_F(SurfaceLoss, RestoreAfterALossBringsBackTexturesVideosAndAClearOverlay)
{
    for (const LossCase& c : lossCases) {
        SCOPED_TRACE("UseSysMemOverlay=" + std::to_string(c.sysMemOverlay));
        reset();
        build(c.sysMemOverlay);
        ReplacementTexture* still = replacement(false);
        TextureSurfaceProxy* stillSurface = textureProxy;
        textureProxy = nullptr;
        ReplacementTexture* video = replacement(true);
        TextureSurfaceProxy* videoSurface = textureProxy;
        textureProxy = stillSurface;  // released by reset()
        auto before = fakes->references();

        // The game learns of the loss from its primary, then restores it.
        fakes->results["primary.IsLost"] = DDERR_SURFACELOST;
        EXPECT_EQ(IDirectDrawSurface4_IsLost(surface()), DDERR_SURFACELOST);
        fakes->results.clear();
        fakes->clearLog();
        EXPECT_EQ(IDirectDrawSurface4_Restore(surface()), DD_OK);

        Calls& calls = fakes->calls;
        Calls start(calls.begin(), calls.begin() + std::ptrdiff_t(std::min(calls.size(), c.restoreOrder.size())));
        EXPECT_EQ(start, c.restoreOrder) << "the game's Restore comes first, in its order";
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "overlay.Blt") << "the overlay is left clear";
        EXPECT_EQ(fake("overlay").blts.back().fillColour, overlayKey);
        for (const char* call : {"zbuffer.Restore", "surface.Restore", "surface2.Restore", "texture.Load"})
            EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
        EXPECT_EQ(fakes->argumentsOf("texture.Load").at(0), reinterpret_cast<std::uintptr_t>(still->texture))
            << "the replacement's own image is copied in again";
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "texture.Load"), 1) << "a video is not loaded, only shown again";
        EXPECT_EQ(video->currentFrame, -1) << "the next scene copies the frame due";
        EXPECT_EQ(fakes->references(), before) << "no reference gained or lost";
        IDirectDrawSurface4_Release(reinterpret_cast<IDirectDrawSurface4*>(videoSurface));
    }
}

TEST_F(SurfaceLoss, NeverLostSurfacesSeeTheCallsTheyAlwaysSaw)
{
    for (const LossCase& c : lossCases) {
        SCOPED_TRACE("UseSysMemOverlay=" + std::to_string(c.sysMemOverlay));
        reset();
        build(c.sysMemOverlay);
        ReplacementTexture* video = replacement(true);

        EXPECT_EQ(IDirectDrawSurface4_IsLost(surface()), DD_OK);
        EXPECT_EQ(IDirectDrawSurface4_Restore(surface()), DD_OK);
        Calls expected = {"primary.IsLost"};
        expected.insert(expected.end(), c.restoreOrder.begin(), c.restoreOrder.end());
        EXPECT_EQ(fakes->calls, expected) << "the game's Restore only";
        EXPECT_EQ(video->currentFrame, 5);

        fakes->clearLog();
        EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
        Calls flip = withoutScreenshot(fakes->calls);
        ASSERT_FALSE(flip.empty());
        EXPECT_EQ(flip.back(), "primary.Flip");
        EXPECT_EQ(std::count(flip.begin(), flip.end(), "primary.Flip"), 1);
        EXPECT_EQ(std::count_if(flip.begin(), flip.end(),
                                [](const std::string& call) { return call.find("Restore") != std::string::npos; }),
                  0);
    }
}

TEST_F(SurfaceLoss, ALostOverlayLockIsALossToRepairAtTheNextRestore)
{
    build(0);
    fakes->results["overlay.Lock"] = DDERR_SURFACELOST;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    EXPECT_EQ(IDirectDrawSurface4_Lock(surface(), nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    fakes->results.clear();
    fakes->clearLog();

    EXPECT_EQ(IDirectDrawSurface4_Restore(surface()), DD_OK);
    EXPECT_EQ(fakes->calls, (Calls{"overlay.Restore", "menu.Restore", "primary.Restore", "back.GetAttachedSurface",
                                   "zbuffer.Restore", "zbuffer.Release", "overlay.Blt"}));

    // Repaired once: the next Restore is the game's alone again.
    fakes->clearLog();
    EXPECT_EQ(IDirectDrawSurface4_Restore(surface()), DD_OK);
    EXPECT_EQ(fakes->calls, (Calls{"overlay.Restore", "menu.Restore", "primary.Restore"}));
}

// Menu mode with the menu surface in system memory (UseSysMemOverlay=1): the
// game's Lock and Unlock of the menu succeed through a loss, so only the
// picture's blits can see it. The fakes answer as Windows does after Alt-Tab
// from a full-screen game: the primary and its back buffer (video memory)
// answer DDERR_SURFACELOST to every blit until the primary's Restore, which
// restores the chain; the system-memory menu surface is never lost.
TEST_F(SurfaceLoss, MenuPictureMeetingALossRestoresAndShowsTheMenuAgain)
{
    build(1);
    proxy->setMenuMode(true);
    fakes->clearLog();
    fake("primary").lost = DDERR_SURFACELOST;
    fake("back").lost = DDERR_SURFACELOST;
    auto before = fakes->references();

    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(IDirectDrawSurface4_Lock(surface(), nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    ASSERT_EQ(IDirectDrawSurface4_Unlock(surface(), nullptr), DD_OK);

    EXPECT_EQ(fake("primary").lost, DD_OK) << "the chain was restored";
    EXPECT_EQ(fake("back").lost, DD_OK);
    const Calls& calls = fakes->calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "primary.BltFast"), 2) << "the menu shown again after the restore";
    EXPECT_EQ(from(calls, "primary.Restore"),
              (Calls{"primary.Restore", "overlay.Restore", "menu.Restore", "back.GetAttachedSurface", "zbuffer.Restore",
                     "zbuffer.Release", "overlay.Blt", "back.Blt", "back.Blt", "primary.BltFast"}));
    EXPECT_EQ(fakes->references(), before) << "no reference gained or lost";
}

// In a window (Windowed=1 or 2) the chain is the desktop's primary at the
// normal level with a clipper, and an off-screen back buffer the device
// renders into. The fakes stand for Windows after a change of the desktop:
// DDERR_SURFACELOST (another program took the screen; Restore cures it) or
// DDERR_WRONGMODE (the desktop's mode changed: the primary, and the back
// buffer in video memory, answer it to every blit and to Restore until they
// are made again).
class WindowLoss : public SurfaceLoss {
protected:
    void SetUp() override
    {
        SurfaceLoss::SetUp();
        window = CreateWindowExA(0, "STATIC", "game", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        backBufferDevice = nullptr;
        SurfaceLoss::TearDown();
        DestroyWindow(window);
    }

    // The windowed primary in game mode, the game's Z-buffer on its back
    // buffer and the game's device rendering into it.
    void buildWindowed(int sysMemOverlay, bool menu)
    {
        settings.UseSysMemOverlay = sysMemOverlay;
        fakes->screenWidth = DWORD(settings.gWidth);
        fakes->screenHeight = DWORD(settings.gHeight);
        proxy = createPrimarySurfaceProxy(fakes->directDraw4.com(), window);
        ASSERT_NE(proxy, nullptr);
        ASSERT_NE(fakes->surface("back"), nullptr) << "the window's back buffer";
        proxy->setMenuMode(menu);
        DDSURFACEDESC2 z{};
        z.dwSize = sizeof z;
        z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        z.dwWidth = DWORD(settings.gWidth);
        z.dwHeight = DWORD(settings.gHeight);
        z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        ASSERT_EQ(IDirectDraw4_CreateSurface(fakes->directDraw4.com(), &z, &zbuffer, nullptr), DD_OK);
        ASSERT_EQ(IDirectDrawSurface4_AddAttachedSurface(surface(), zbuffer), DD_OK);
        backBufferDevice = fakes->device.com();
        fakes->clearLog();
    }

    // The last picture blit onto `screen`: where it came from and what it answered.
    std::string lastPictureSource(const std::string& screen)
    {
        const auto& blts = fake(screen).blts;
        for (auto it = blts.rbegin(); it != blts.rend(); ++it)
            if (!it->source.empty())
                return it->source;
        return "";
    }

    HWND window = nullptr;
};

struct WindowLossCase {
    const char* what;
    HRESULT primaryLost, backLost;
    bool primaryRemade, backRemade;
};
const WindowLossCase windowLossCases[] = {
    {"another program took the screen", DDERR_SURFACELOST, DDERR_SURFACELOST, false, false},
    {"the desktop's mode changed", DDERR_WRONGMODE, DDERR_WRONGMODE, true, true},
    {"the mode changed, the back buffer only lost", DDERR_WRONGMODE, DDERR_SURFACELOST, true, false},
    {"the primary only lost", DDERR_SURFACELOST, DD_OK, false, false},
};

TEST_F(WindowLoss, FlipMeetingALossRecoversTheWindowAndShowsThePictureAgain)
{
    for (bool menu : {false, true})
        for (const WindowLossCase& c : windowLossCases) {
            SCOPED_TRACE(std::string(c.what) + (menu ? ", in the menus" : ", in play"));
            reset();
            buildWindowed(1, menu);
            fake("primary").lost = c.primaryLost;
            fake("back").lost = c.backLost;

            if (menu) {
                DDSURFACEDESC2 desc{};
                desc.dwSize = sizeof desc;
                ASSERT_EQ(IDirectDrawSurface4_Lock(surface(), nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
                EXPECT_EQ(IDirectDrawSurface4_Unlock(surface(), nullptr), DD_OK);
            } else {
                EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK) << "as the game always saw";
            }

            const std::string screen = c.primaryRemade ? "primary2" : "primary";
            const std::string back = c.backRemade ? "back2" : "back";
            ASSERT_NE(fakes->surface(screen), nullptr) << "the window's primary made again";
            EXPECT_EQ(fakes->surface("primary2") != nullptr, c.primaryRemade);
            EXPECT_EQ(fakes->surface("back2") != nullptr, c.backRemade);
            EXPECT_EQ(lastPictureSource(screen), back) << "the picture shown again from the device's back buffer";
            EXPECT_EQ(fake(screen).lost, DD_OK);
            EXPECT_EQ(fake(back).lost, DD_OK);
            EXPECT_EQ(proxy->realPrimary, fake(screen).com());
            EXPECT_EQ(proxy->RealBackBuffer(), fake(back).com());
            auto refs = fakes->references();
            if (c.primaryRemade) {
                EXPECT_EQ(refs["primary"], 0u) << "the old primary released";
            }
            if (c.backRemade) {
                EXPECT_EQ(refs["back"], 0u) << "the old back buffer released";
                EXPECT_EQ(fake("back2").attachments, std::vector<FakeSurface*>{&fake("zbuffer")})
                    << "the game's Z-buffer moved onto the new back buffer";
                EXPECT_EQ(fakes->argumentsOf("device.SetRenderTarget"),
                          (std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(fake("back2").com()), 0}))
                    << "the device renders into the new back buffer";
            } else {
                EXPECT_TRUE(fakes->argumentsOf("device.SetRenderTarget").empty());
            }
            const Calls& calls = fakes->calls;
            EXPECT_NE(std::find(calls.begin(), calls.end(), "zbuffer.Restore"), calls.end());
        }
}

TEST_F(WindowLoss, AWindowNeverLostSeesNoRestore)
{
    buildWindowed(1, false);
    EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
    const Calls& calls = fakes->calls;
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.find("Restore") != std::string::npos; }),
              0);
    EXPECT_EQ(lastPictureSource("primary"), "back");
    EXPECT_EQ(fakes->surface("primary2"), nullptr);
}

// While the mode cannot be recovered (the primary cannot be made again), the
// game's Flip still answers DD_OK and the next flip tries again.
TEST_F(WindowLoss, APrimaryThatCannotBeMadeAgainIsTriedAtTheNextFlip)
{
    buildWindowed(1, false);
    fake("primary").lost = DDERR_WRONGMODE;
    fakes->refusedSurfaces["primary2"] = DDERR_GENERIC;
    EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(proxy->realPrimary, nullptr);
    fakes->refusedSurfaces.clear();
    EXPECT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
    ASSERT_NE(fakes->surface("primary3"), nullptr);
    EXPECT_EQ(lastPictureSource("primary3"), "back");
}

}  // namespace
