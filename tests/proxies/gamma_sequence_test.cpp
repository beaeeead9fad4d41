// The game's gamma ramp against the recording fakes. The display's ramp is the
// desktop's: in full screen the game's ramp reaches the display through the
// real gamma control, and the desktop's own ramp is put back on the display
// when the game's application loses the foreground (WM_ACTIVATEAPP), when the
// DirectDraw object goes, at detach and from the crash handler; in a window
// the game's ramp never reaches the display. The fake gamma control stands for
// the primary's on Windows, whose ramp is the display device's: what it
// reports before the game's first set is the desktop's ramp. The display
// itself is read through writeDisplayRamp, where GDI's SetDeviceGammaRamp
// would write the screen's ramp (Wine under Xvfb keeps none to read back).
#include "present/gamma.h"
#include "present/primary_surface_proxy.h"
#include "present/window_switch.h"
#include "present/windowed.h"
#include "proxies/directdraw4_proxy.h"
#include "startup/lifecycle.h"
#include "startup/settings.h"

#include "fake_com.h"
#include "primary_on_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<DDGAMMARAMP> displayRamps;  // every ramp written to the display, in order

BOOL WINAPI recordDisplayRamp(HDC, LPVOID ramp)
{
    DDGAMMARAMP written;
    std::memcpy(&written, ramp, sizeof written);
    displayRamps.push_back(written);
    return TRUE;
}

bool sameRamp(const DDGAMMARAMP& a, const DDGAMMARAMP& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A darkening ramp, as a game's brightness slider sets it.
DDGAMMARAMP gameRamp()
{
    DDGAMMARAMP ramp{};
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = WORD(i * 180);
        ramp.green[i] = WORD(i * 170);
        ramp.blue[i] = WORD(i * 160);
    }
    return ramp;
}

int crashesSeenBefore;
LONG WINAPI earlierCrashHandler(EXCEPTION_POINTERS*)
{
    ++crashesSeenBefore;
    return EXCEPTION_CONTINUE_SEARCH;
}

LRESULT CALLBACK gameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

class Gamma : public PrimaryOnFakes {
protected:
    void SetUp() override
    {
        settings.gWidth = 320;
        settings.gHeight = 240;
        settings.UseSysMemOverlay = 0;
        displayRamps.clear();
        writeDisplayRamp = recordDisplayRamp;
        crashesSeenBefore = 0;
        SetUnhandledExceptionFilter(earlierCrashHandler);
        window = CreateWindowExA(0, "STATIC", "game", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, HWND_MESSAGE, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gameProcedure));
        desktop = fakes->gamma.ramp;
    }
    void TearDown() override
    {
        if (control)
            IDirectDrawGammaControl_Release(control);
        releasePrimary();
        endGammaWatch();
        SetUnhandledExceptionFilter(nullptr);
        writeDisplayRamp = SetDeviceGammaRamp;
        DestroyWindow(window);
        settings = saved;
    }

    // The game's gamma control from its primary, windowed or in full screen.
    void build(bool inWindow)
    {
        fakes->screenWidth = DWORD(settings.gWidth);
        fakes->screenHeight = DWORD(settings.gHeight);
        proxy = createPrimarySurfaceProxy(fakes->directDraw4.com(), inWindow ? window : nullptr);
        ASSERT_NE(proxy, nullptr);
        if (!inWindow)
            proxy->fullScreenWindow = window;
        ASSERT_EQ(IDirectDrawSurface4_QueryInterface(surface(), IID_IDirectDrawGammaControl,
                                                     reinterpret_cast<void**>(&control)),
                  DD_OK);
        ASSERT_NE(control, nullptr);
        fakes->clearLog();
    }

    LONG_PTR procedure() { return GetWindowLongPtrA(window, GWLP_WNDPROC); }

    HWND window = nullptr;
    IDirectDrawGammaControl* control = nullptr;
    DDGAMMARAMP desktop{};
};

TEST_F(Gamma, InAWindowTheGamesRampNeverReachesTheDisplay)
{
    build(true);
    DDGAMMARAMP ramp = gameRamp();
    EXPECT_EQ(IDirectDrawGammaControl_SetGammaRamp(control, 0, &ramp), DD_OK) << "the game's call succeeds";
    EXPECT_TRUE(fakes->gamma.ramps.empty()) << "nothing set on the display";
    EXPECT_TRUE(sameRamp(fakes->gamma.ramp, desktop));
    EXPECT_TRUE(displayRamps.empty());

    DDGAMMARAMP read{};
    EXPECT_EQ(IDirectDrawGammaControl_GetGammaRamp(control, 0, &read), DD_OK);
    EXPECT_TRUE(sameRamp(read, ramp)) << "the game reads back what it set";
    SendMessageA(window, WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_TRUE(fakes->gamma.ramps.empty());
}

// In a window the ramp is the picture's: each frame reaches the window through
// the game's ramp, the back buffer (and so the screenshot) as rendered; a ramp
// that changes nothing costs no pass.
TEST_F(Gamma, InAWindowTheRampIsAppliedToThePictureOnItsWay)
{
    struct Case {
        const char* what;
        int step;            // the ramp: i * step
        const char* shown;   // what the window's picture blit comes from
        std::uint32_t pixel; // the picture's pixel for a back buffer of 0x804020
    } cases[] = {
        {"a darker ramp", 128, "overlay2", 0x402010},
        {"the identity", 257, "back", 0x804020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (control)
            IDirectDrawGammaControl_Release(control);
        control = nullptr;
        releasePrimary();
        endGammaWatch();
        fakes = std::make_unique<FakeDirectX>();
        build(true);
        proxy->setMenuMode(false);
        DDGAMMARAMP ramp{};
        for (int i = 0; i < 256; ++i)
            ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(i * c.step);
        ASSERT_EQ(IDirectDrawGammaControl_SetGammaRamp(control, 0, &ramp), DD_OK);
        fake("back").fill(0x804020);
        ASSERT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
        const auto& blts = fake("primary").blts;
        ASSERT_FALSE(blts.empty());
        EXPECT_EQ(blts.back().source, c.shown);
        EXPECT_EQ(fake(c.shown).pixel(5, 7), c.pixel);
        EXPECT_EQ(fake("back").pixel(5, 7), 0x804020u) << "the back buffer as rendered";
        EXPECT_TRUE(fakes->gamma.ramps.empty()) << "nothing set on the display";
    }
}

TEST_F(Gamma, InFullScreenTheDesktopsRampComesBackWhenTheGameLosesTheForeground)
{
    build(false);
    const LONG_PTR gamesOwn = procedure();
    DDGAMMARAMP ramp = gameRamp();
    ASSERT_EQ(IDirectDrawGammaControl_SetGammaRamp(control, 0, &ramp), DD_OK);
    ASSERT_EQ(fakes->gamma.ramps.size(), 1u);
    EXPECT_TRUE(sameRamp(fakes->gamma.ramps[0], ramp)) << "the game's ramp on the display";
    DDGAMMARAMP read{};
    EXPECT_EQ(IDirectDrawGammaControl_GetGammaRamp(control, 0, &read), DD_OK);
    EXPECT_TRUE(sameRamp(read, ramp));

    SendMessageA(window, WM_ACTIVATEAPP, FALSE, 0);
    ASSERT_EQ(displayRamps.size(), 1u) << "switched away: the desktop's ramp";
    EXPECT_TRUE(sameRamp(displayRamps[0], desktop));

    SendMessageA(window, WM_ACTIVATEAPP, TRUE, 0);
    ASSERT_EQ(fakes->gamma.ramps.size(), 2u) << "back in the game: its ramp again";
    EXPECT_TRUE(sameRamp(fakes->gamma.ramps[1], ramp));

    endGammaWatch();  // as the DirectDraw object's teardown does
    ASSERT_EQ(displayRamps.size(), 2u);
    EXPECT_TRUE(sameRamp(displayRamps[1], desktop));
    EXPECT_EQ(procedure(), gamesOwn) << "the game's window procedure as it was";
}

// Alt+Enter: the ramp follows the mode. In the window the desktop's ramp is
// back on the display and the game's goes into its picture; in full screen
// again the game's is on the display through the new primary's control.
TEST_F(Gamma, AltEnterTakesTheGamesRampWhereTheNewModeShowsIt)
{
    build(false);
    proxy->setMenuMode(false);
    DDGAMMARAMP ramp = gameRamp();
    ASSERT_EQ(IDirectDrawGammaControl_SetGammaRamp(control, 0, &ramp), DD_OK);
    ASSERT_EQ(fakes->gamma.ramps.size(), 1u);

    askForWindowSwitch();
    ASSERT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
    ASSERT_EQ(proxy->window, window) << "in a window now";
    ASSERT_EQ(displayRamps.size(), 1u) << "the desktop's ramp back on the display";
    EXPECT_TRUE(sameRamp(displayRamps[0], desktop));
    EXPECT_NE(windowPictureMap(), nullptr) << "the game's ramp applied to its picture";
    DDGAMMARAMP read{};
    EXPECT_EQ(IDirectDrawGammaControl_GetGammaRamp(control, 0, &read), DD_OK);
    EXPECT_TRUE(sameRamp(read, ramp)) << "the game reads back what it set";
    // The foreground coming back in a window leaves the display alone.
    SendMessageA(window, WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_EQ(fakes->gamma.ramps.size(), 1u);

    askForWindowSwitch();
    ASSERT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
    ASSERT_EQ(proxy->window, nullptr) << "full screen again";
    ASSERT_EQ(fakes->gamma.ramps.size(), 2u) << "the game's ramp on the display again";
    EXPECT_TRUE(sameRamp(fakes->gamma.ramps[1], ramp));
    EXPECT_EQ(windowPictureMap(), nullptr);
    SendMessageA(window, WM_ACTIVATEAPP, FALSE, 0);
    ASSERT_EQ(displayRamps.size(), 2u) << "switched away: the desktop's ramp";
    followTheWindowSetting();
}

TEST_F(Gamma, TheCrashHandlerPutsTheDesktopsRampBackAndChains)
{
    build(false);
    DDGAMMARAMP ramp = gameRamp();
    ASSERT_EQ(IDirectDrawGammaControl_SetGammaRamp(control, 0, &ramp), DD_OK);
    LPTOP_LEVEL_EXCEPTION_FILTER installed = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(installed);
    ASSERT_NE(installed, nullptr);
    ASSERT_NE(installed, earlierCrashHandler) << "a handler of the library's own";

    EXCEPTION_RECORD record{};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    CONTEXT context{};
    EXCEPTION_POINTERS crash{&record, &context};
    EXPECT_EQ(installed(&crash), EXCEPTION_CONTINUE_SEARCH);
    ASSERT_EQ(displayRamps.size(), 1u);
    EXPECT_TRUE(sameRamp(displayRamps[0], desktop));
    EXPECT_EQ(crashesSeenBefore, 1) << "the handler before it still runs";

    endGammaWatch();
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), earlierCrashHandler) << "the earlier handler back in place";
}

TEST_F(Gamma, DetachPutsTheDesktopsRampBack)
{
    for (bool processEnding : {false, true}) {
        SCOPED_TRACE(processEnding ? "the process ends" : "FreeLibrary");
        displayRamps.clear();
        build(false);
        DDGAMMARAMP ramp = gameRamp();
        ASSERT_EQ(IDirectDrawGammaControl_SetGammaRamp(control, 0, &ramp), DD_OK);
        detachLibrary(processEnding);
        ASSERT_EQ(displayRamps.size(), 1u);
        EXPECT_TRUE(sameRamp(displayRamps[0], desktop));
        IDirectDrawGammaControl_Release(control);
        control = nullptr;
        releasePrimary();
        fakes = std::make_unique<FakeDirectX>();
    }
}

TEST_F(Gamma, NoRampSetNothingPutBack)
{
    build(false);
    SendMessageA(window, WM_ACTIVATEAPP, FALSE, 0);
    endGammaWatch();
    EXPECT_TRUE(displayRamps.empty()) << "the display was never the game's";
    DDGAMMARAMP read{};
    EXPECT_EQ(IDirectDrawGammaControl_GetGammaRamp(control, 0, &read), DD_OK);
    EXPECT_TRUE(sameRamp(read, desktop)) << "before a set: the platform's own answer";
}

// The DirectDraw object's last release puts the desktop's ramp back, as a game
// that ends normally releases it.
TEST(GammaTeardown, TheDirectDrawObjectsTeardownPutsTheDesktopsRampBack)
{
    Settings saved = settings;
    settings.gWidth = 320;
    settings.gHeight = 240;
    settings.Windowed = 0;
    displayRamps.clear();
    writeDisplayRamp = recordDisplayRamp;
    FakeDirectX fakes;
    const DDGAMMARAMP desktop = fakes.gamma.ramp;
    HWND window = CreateWindowExA(0, "STATIC", "game", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, HWND_MESSAGE, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    DirectDraw4Proxy* proxy = createDirectDraw4Proxy(fakes.directDraw.com());
    ASSERT_NE(proxy, nullptr);
    auto* directDraw = reinterpret_cast<IDirectDraw4*>(proxy);
    ASSERT_EQ(IDirectDraw4_SetCooperativeLevel(directDraw, window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface4* primary = nullptr;
    ASSERT_EQ(IDirectDraw4_CreateSurface(directDraw, &desc, &primary, nullptr), DD_OK);
    IDirectDrawGammaControl* control = nullptr;
    ASSERT_EQ(IDirectDrawSurface4_QueryInterface(primary, IID_IDirectDrawGammaControl,
                                                 reinterpret_cast<void**>(&control)),
              DD_OK);
    DDGAMMARAMP ramp = gameRamp();
    ASSERT_EQ(IDirectDrawGammaControl_SetGammaRamp(control, 0, &ramp), DD_OK);
    IDirectDrawGammaControl_Release(control);
    IDirectDrawSurface4_Release(primary);
    EXPECT_TRUE(displayRamps.empty()) << "still the game's while its DirectDraw object lives";
    EXPECT_EQ(IDirectDraw4_Release(directDraw), 0u);
    ASSERT_EQ(displayRamps.size(), 1u);
    EXPECT_TRUE(sameRamp(displayRamps[0], desktop));
    writeDisplayRamp = SetDeviceGammaRamp;
    DestroyWindow(window);
    settings = saved;
}

}  // namespace
