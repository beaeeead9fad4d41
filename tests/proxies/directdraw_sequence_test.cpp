// The DirectDraw object proxy against recording fakes: what reaches the real
// object when the game sets its cooperative level, creates surfaces and lets go.
#include "proxies/directdraw4_proxy.h"
#include "startup/lifecycle.h"
#include "startup/settings.h"

#include "fake_com.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using Words = std::vector<std::uintptr_t>;

// The exact calls that build the composite primary, compared in order. The three CreateSurface
// calls make the primary, the menu and the overlay, and the overlay gets its color key before the
// first Blt.
const Calls primaryConstruction = {"dd4.CreateSurface", "primary.GetAttachedSurface", "dd4.CreateSurface",
                                   "menu.GetSurfaceDesc", "dd4.CreateSurface",        "overlay.GetSurfaceDesc",
                                   "overlay.SetColorKey", "overlay.Blt"};

// Each test gets its own fakes and one DirectDraw proxy on them. The fakes are a plain member, so
// they outlive the proxy that TearDown releases.
class DirectDrawSequence : public testing::Test {
protected:
    void SetUp() override
    {
        // The mode that later checks expect: 1024 by 768 at 75 Hz, also the size of the overlay.
        settings.gWidth = 1024;
        settings.gHeight = 768;
        settings.RefreshRate = 75;
        settings.UseSysMemOverlay = 0;
        settings.UseCompatibleZBuffer = 0;
        // A real window, which the proxy restyles and sizes at every SetCooperativeLevel;
        // message-only, so that showing it never takes the foreground from a
        // full-screen test running beside this one (the platform minimises that).
        window = CreateWindowExA(0, "STATIC", "game", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, HWND_MESSAGE, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        // Creating the proxy already asks the real object for its newer interface, so the log is
        // cleared afterwards and each test sees only its own calls.
        proxy = createDirectDraw4Proxy(fakes.directDraw.com());
        ASSERT_NE(proxy, nullptr);
        fakes.clearLog();
    }
    void TearDown() override
    {
        // Releases until the count is zero, whatever a failed test left. A test that releases the
        // proxy itself sets the member to null to skip this.
        while (proxy && IDirectDraw4_Release(directDraw()) != 0) {
        }
        // The window goes after the proxy, which was given its handle.
        if (window)
            DestroyWindow(window);
        settings = saved;
    }

    IDirectDraw4* directDraw() { return reinterpret_cast<IDirectDraw4*>(proxy); }
    // Everything not named stays zero, which lets tests compare whole structures byte by byte.
    // DirectDraw requires dwSize to be filled in, and dwFlags says which fields count.
    static DDSURFACEDESC2 request(DWORD flags, DWORD caps)
    {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = flags;
        desc.ddsCaps.dwCaps = caps;
        return desc;
    }

    Settings saved = settings;
    FakeDirectX fakes;
    HWND window = nullptr;
    DirectDraw4Proxy* proxy = nullptr;
};

TEST_F(DirectDrawSequence, FirstCooperativeLevelSetsTheModeAndBuildsThePrimary)
{
    const DWORD flags = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT;
    EXPECT_EQ(IDirectDraw4_SetCooperativeLevel(directDraw(), window, flags), DD_OK);

    // The order matters: DirectDraw wants the exclusive level before a mode change, and the
    // surfaces are then made in the new mode.
    Calls expected = {"dd4.SetCooperativeLevel", "dd4.SetDisplayMode"};
    expected.insert(expected.end(), primaryConstruction.begin(), primaryConstruction.end());
    EXPECT_EQ(fakes.calls, expected);
    EXPECT_EQ(fakes.argumentsOf("dd4.SetCooperativeLevel"), (Words{reinterpret_cast<std::uintptr_t>(window), flags}));
    // Width, height, 32 bits per pixel, refresh rate and no mode flags.
    EXPECT_EQ(fakes.argumentsOf("dd4.SetDisplayMode"), (Words{1024, 768, 32, 75, 0}));
    // One request per surface in order of creation: index 0 is the primary and index 2 the
    // overlay, which must have the game's size.
    ASSERT_EQ(fakes.requests.size(), 3u);
    EXPECT_EQ(fakes.requests[0].name, "primary");
    EXPECT_EQ(fakes.requests[2].desc.dwWidth, 1024u);
    EXPECT_EQ(fakes.requests[2].desc.dwHeight, 768u);

    fakes.clearLog();
    // Asks for a different level this time, so the silence cannot come from comparing equal flags.
    // The game still gets DD_OK.
    EXPECT_EQ(IDirectDraw4_SetCooperativeLevel(directDraw(), window, DDSCL_NORMAL), DD_OK);
    EXPECT_EQ(fakes.calls, Calls{}) << "the real level and mode are set once";
}

TEST_F(DirectDrawSequence, FinalReleaseTearsDownThePrimaryThenTheRealObjects)
{
    // Builds the primary, so that the release below has surfaces to tear down.
    ASSERT_EQ(IDirectDraw4_SetCooperativeLevel(directDraw(), window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    fakes.clearLog();

    ASSERT_EQ(IDirectDraw4_Release(directDraw()), 0u);
    // The object is gone; without this TearDown would release it again.
    proxy = nullptr;

    // The menu and overlay go before the primary, and the display mode is restored while the real
    // object that set it is still alive. The newer interface is released before the one it was
    // obtained from.
    EXPECT_EQ(fakes.calls, (Calls{"menu.Release", "overlay.Release", "primary.Release", "dd4.RestoreDisplayMode",
                                  "dd4.Release", "dd.Release"}));
    EXPECT_EQ(fakes.directDraw4.refCount, 0u);
    EXPECT_EQ(fakes.directDraw.refCount, 0u);
    EXPECT_EQ(realDirectDraw4, nullptr) << "nothing may reach the released object";
}

// The object as DirectDrawCreate hands it out: the game's reference and the
// library's own. The game's last Release tears it down at once, on the game's
// thread; the detach then releases nothing real (inside DllMain the platform's
// teardown would wait for its renderer thread under the loader lock).
TEST_F(DirectDrawSequence, TheGamesLastReleaseTearsDownAndTheDetachReleasesNothingReal)
{
    // The first two cases differ only in how the library goes away. In the third the game releases
    // once too often and takes the library's reference with it.
    struct { const char* how; bool processEnding; bool overRelease; } cases[] = {
        {"FreeLibrary", false, false},
        {"end of the process", true, false},
        {"the library's reference released as well", false, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.how);
        // Separate fakes for each case, because the fixture's own proxy stays alive on the others.
        FakeDirectX own;
        DirectDraw4Proxy* made = createDirectDraw4Proxy(own.directDraw.com());
        ASSERT_NE(made, nullptr);
        auto* game = reinterpret_cast<IDirectDraw4*>(made);
        // The count goes from 1 to 2, so the game's last Release returns 1 and the proxy's memory
        // stays valid although its real objects are gone.
        ++made->refCount;  // the library's reference, as DirectDrawCreate keeps it
        // The detach finds the object through this global, so it has to be set before
        // detachLibrary is called.
        directDrawSingleton = made;
        ASSERT_EQ(IDirectDraw4_SetCooperativeLevel(game, window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
        own.clearLog();

        EXPECT_EQ(IDirectDraw4_Release(game), 1u) << "the count the game always saw";
        EXPECT_EQ(own.calls, (Calls{"menu.Release", "overlay.Release", "primary.Release", "dd4.RestoreDisplayMode",
                                    "dd4.Release", "dd.Release"}));
        EXPECT_EQ(own.directDraw.refCount, 0u);
        EXPECT_EQ(realDirectDraw4, nullptr);
        own.clearLog();

        if (c.overRelease) {
            // Drops the second reference: the proxy is freed and the global cleared, so the detach
            // below has no object left and must cope with null.
            EXPECT_EQ(IDirectDraw4_Release(game), 0u);
            EXPECT_EQ(directDrawSingleton, nullptr) << "freed";
        }
        detachLibrary(c.processEnding);
        EXPECT_EQ(own.calls, Calls{}) << "nothing real at the detach";
        // At the end of the process the object is left where it is; on FreeLibrary the detach
        // frees it and clears the global.
        EXPECT_EQ(directDrawSingleton, c.processEnding ? made : nullptr);
        // Frees what the process-ending case left behind, so that the next case starts with an
        // empty global.
        if (c.processEnding)
            freeReleasedDirectDraw();  // what a later FreeLibrary or DirectDrawCreate does
        EXPECT_EQ(directDrawSingleton, nullptr);
    }
}

TEST_F(DirectDrawSequence, AnObjectWithoutDirectDraw4IsReleased)
{
    // Two ways to end up without the interface: an error, or success with a null pointer. The
    // result code alone is therefore not enough to go by.
    struct { const char* how; HRESULT result; bool null; } cases[] = {
        {"refused", E_NOINTERFACE, false},
        {"null handed out", DD_OK, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.how);
        FakeDirectX refusing;
        refusing.results["dd.QueryInterface"] = c.result;
        refusing.directDraw.givesNullDirectDraw4 = c.null;

        EXPECT_EQ(createDirectDraw4Proxy(refusing.directDraw.com()), nullptr);
        // The factory owns the object it is given even when it fails, so it must release it,
        // bringing the count to zero.
        EXPECT_EQ(refusing.calls, (Calls{"dd.QueryInterface", "dd.Release"}));
        EXPECT_EQ(refusing.directDraw.refCount, 0u);
    }
}

TEST_F(DirectDrawSequence, ZBufferRequestsGetTheDeepFormatUnlessCompatible)
{
    // The proxy already exists, so the setting has to take effect at the request and not at
    // construction.
    for (int compatible : {0, 1}) {
        SCOPED_TRACE("UseCompatibleZBuffer=" + std::to_string(compatible));
        settings.UseCompatibleZBuffer = compatible;
        fakes.clearLog();
        // Index 0 below must be the request of this round.
        fakes.requests.clear();
        DDSURFACEDESC2 asked = request(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT,
                                       DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY);
        asked.dwWidth = 1024;
        asked.dwHeight = 768;
        asked.ddpfPixelFormat.dwSize = sizeof asked.ddpfPixelFormat;
        asked.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
        asked.ddpfPixelFormat.dwZBufferBitDepth = 16;
        asked.ddpfPixelFormat.dwZBitMask = 0xFFFF;
        // Copied before the call, then changed in just the two fields that may differ: 16 bits
        // with mask 0xFFFF become 32 bits with mask 0xFFFFFF00, whose upper 24 bits hold the
        // depth. In compatible mode it stays equal to the request.
        DDSURFACEDESC2 expected = asked;
        if (!compatible) {
            expected.ddpfPixelFormat.dwZBufferBitDepth = 32;
            expected.ddpfPixelFormat.dwZBitMask = 0xFFFFFF00;
        }
        IDirectDrawSurface4* made = nullptr;

        EXPECT_EQ(IDirectDraw4_CreateSurface(directDraw(), &asked, &made, nullptr), DD_OK);

        EXPECT_EQ(fakes.calls, Calls{"dd4.CreateSurface"});
        ASSERT_EQ(fakes.requests.size(), 1u);
        const DDSURFACEDESC2& passed = fakes.requests[0].desc;
        EXPECT_EQ(passed.ddpfPixelFormat.dwZBufferBitDepth, expected.ddpfPixelFormat.dwZBufferBitDepth);
        EXPECT_EQ(passed.ddpfPixelFormat.dwZBitMask, expected.ddpfPixelFormat.dwZBitMask);
        // Comparing all bytes works because both structures come from the same zeroed request, and
        // it catches a change in any field the two checks above do not name.
        EXPECT_EQ(std::memcmp(&passed, &expected, sizeof expected), 0) << "nothing else changes";
        EXPECT_EQ(fakes.nameOf(made), fakes.requests[0].name) << "the real surface is handed out";
        // The caller owns the new surface and gives its reference back; a failed creation leaves
        // the pointer null.
        if (made)
            IDirectDrawSurface4_Release(made);
    }
}

TEST_F(DirectDrawSequence, OtherRequestsPassUnchanged)
{
    // A texture is neither a primary nor a depth buffer, so no special handling may touch it.
    DDSURFACEDESC2 asked = request(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, DDSCAPS_TEXTURE);
    asked.dwWidth = 256;
    asked.dwHeight = 128;
    asked.ddpfPixelFormat = rgb565Format();
    // A copy made before the call, so that a change written into the caller's structure would show
    // as well.
    const DDSURFACEDESC2 expected = asked;
    IDirectDrawSurface4* made = nullptr;

    EXPECT_EQ(IDirectDraw4_CreateSurface(directDraw(), &asked, &made, nullptr), DD_OK);

    EXPECT_EQ(fakes.calls, Calls{"dd4.CreateSurface"});
    ASSERT_EQ(fakes.requests.size(), 1u);
    EXPECT_EQ(std::memcmp(&fakes.requests[0].desc, &expected, sizeof expected), 0);
    EXPECT_EQ(fakes.nameOf(made), "surface");
    if (made)
        IDirectDrawSurface4_Release(made);
}

TEST_F(DirectDrawSequence, PrimaryBeforeCooperativeLevelFailsWithoutARealCall)
{
    // The primary is built by the first SetCooperativeLevel, which this test leaves out, so there
    // is nothing to hand out yet.
    DDSURFACEDESC2 asked = request(DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                                   DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE);
    asked.dwBackBufferCount = 1;
    // A marker address that is only compared, never used as an object. It shows that the failed
    // call does not write the output at all, not even null.
    auto* untouched = reinterpret_cast<IDirectDrawSurface4*>(0xDEADBEEF);
    IDirectDrawSurface4* made = untouched;

    EXPECT_TRUE(FAILED(IDirectDraw4_CreateSurface(directDraw(), &asked, &made, nullptr)));
    EXPECT_EQ(made, untouched);
    EXPECT_EQ(fakes.calls, Calls{});
}

}  // namespace
