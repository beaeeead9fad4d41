// Lost surfaces against the recording fakes: a Flip that meets a lost chain
// restores what the library owns and flips again; the game's Restore keeps its
// order and, after a loss, brings back the rest (the Z-buffer, the replacement
// textures and videos, a clear overlay); a surface never lost sees the calls
// it always saw; and no reference is gained or lost on the way.
#include "present/primary_surface_proxy.h"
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

}  // namespace
