// Alt+Enter on the recording fakes, where the order of the calls matters. The
// fakes stand for Windows' DirectDraw: a flip chain needs the exclusive level
// and goes whole with its front (its back buffer too, whoever still renders
// into it), the display mode may only be set once the level is exclusive,
// RestoreDisplayMode belongs to the exclusive owner (so it comes before the
// normal level), and a window's primary is a plain primary at the normal
// level. The game's own objects (its primary, the Z-buffer it attached, its
// device) are never made again: the game keeps using what it holds.
#include "present/gamma.h"
#include "present/primary_surface_proxy.h"
#include "present/window_switch.h"
#include "present/windowed.h"
#include "proxies/direct3d_proxies.h"
#include "startup/settings.h"

#include "fake_com.h"
#include "primary_on_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr LPARAM altDown = LPARAM(1) << 29, wasDown = LPARAM(1) << 30;

// Where the key goes: a table of what reaches the window procedure.
struct KeyCase {
    const char* what;
    UINT message;
    WPARAM key;
    LPARAM bits;
    AltEnter expected;
};
const KeyCase keyCases[] = {
    {"Alt+Enter", WM_SYSKEYDOWN, VK_RETURN, altDown | 1, AltEnter::pressed},
    {"Alt+Enter held (a repeat)", WM_SYSKEYDOWN, VK_RETURN, altDown | wasDown | 1, AltEnter::echo},
    {"its character", WM_SYSCHAR, '\r', altDown | 1, AltEnter::echo},
    {"its release", WM_SYSKEYUP, VK_RETURN, altDown | wasDown | LPARAM(1) << 31 | 1, AltEnter::echo},
    {"Enter alone", WM_KEYDOWN, VK_RETURN, 1, AltEnter::none},
    {"F10 (a system key without Alt)", WM_SYSKEYDOWN, VK_F10, 1, AltEnter::none},
    {"Alt+F", WM_SYSKEYDOWN, 'F', altDown | 1, AltEnter::none},
    {"Alt+Tab's release", WM_SYSKEYUP, VK_TAB, altDown | wasDown | 1, AltEnter::none},
};

TEST(AltEnterKey, OnlyTheAltEnterKeyIsRecognised)
{
    for (const KeyCase& c : keyCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(altEnterIn(c.message, c.key, c.bits), c.expected);
    }
}

std::vector<UINT> seenByTheGame;
int menusOpened;
LRESULT CALLBACK gameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR || message == WM_KEYDOWN)
        seenByTheGame.push_back(message);
    // The system's answer to Alt pressed and let go alone: its menu, whose
    // loop would hold the game's thread (not entered here).
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_KEYMENU) {
        ++menusOpened;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The game's window procedure watched: Alt+Enter is the library's alone and
// only noted; every other key reaches the game.
TEST(AltEnterKey, TheGameNeverSeesItAndTheSwitchWaitsForTheGamesThread)
{
    HWND window = CreateWindowExA(0, "STATIC", "game", WS_POPUP, 0, 0, 320, 240, HWND_MESSAGE, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gameProcedure));
    takeWindowSwitchRequest();
    watchGameWindow(window, false);
    for (const KeyCase& c : keyCases) {
        SCOPED_TRACE(c.what);
        seenByTheGame.clear();
        SendMessageA(window, c.message, c.key, c.bits);
        EXPECT_EQ(seenByTheGame.empty(), c.expected != AltEnter::none);
        EXPECT_EQ(takeWindowSwitchRequest(), c.expected == AltEnter::pressed) << "noted, not made";
    }
    // Alt held, Enter, Alt let go, as the keyboard sends them: the system
    // saw a key besides Alt (as Windows' DefWindowProc tracks it), so no menu opens.
    menusOpened = 0;
    SendMessageA(window, WM_SYSKEYDOWN, VK_MENU, altDown | 1);
    SendMessageA(window, WM_SYSKEYDOWN, VK_RETURN, altDown | 1);
    SendMessageA(window, WM_SYSKEYUP, VK_RETURN, altDown | wasDown | LPARAM(1) << 31 | 1);
    SendMessageA(window, WM_SYSKEYUP, VK_MENU, wasDown | LPARAM(1) << 31 | 1);
    EXPECT_EQ(menusOpened, 0);
    EXPECT_TRUE(takeWindowSwitchRequest());
    // Alt alone still opens it: the game's window as it always was.
    SendMessageA(window, WM_SYSKEYDOWN, VK_MENU, altDown | 1);
    SendMessageA(window, WM_SYSKEYUP, VK_MENU, wasDown | LPARAM(1) << 31 | 1);
    EXPECT_EQ(menusOpened, 1);
    // Pressed twice before the game's next picture: nothing to do.
    SendMessageA(window, WM_SYSKEYDOWN, VK_RETURN, altDown | 1);
    SendMessageA(window, WM_SYSKEYDOWN, VK_RETURN, altDown | 1);
    EXPECT_FALSE(windowSwitchWanted());
    endGammaWatch();
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(gameProcedure));
    DestroyWindow(window);
}

class WindowSwitch : public PrimaryOnFakes {
protected:
    void SetUp() override
    {
        settings.gWidth = 320;
        settings.gHeight = 240;
        settings.UseSysMemOverlay = 1;
        settings.RefreshRate = 0;
        window = CreateWindowExA(0, "STATIC", "game", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        takeWindowSwitchRequest();
    }
    void TearDown() override
    {
        if (zbuffer)
            IDirectDrawSurface4_Release(zbuffer);
        releasePrimary();
        backBufferDevice = nullptr;
        followTheWindowSetting();
        takeWindowSwitchRequest();
        DestroyWindow(window);
    }

    // The game's primary in full screen (Windowed=0) or in the setting's
    // window, its Z-buffer on its back buffer and its device rendering into it.
    void build(int windowed)
    {
        settings.Windowed = windowed;
        fakes->screenWidth = DWORD(settings.gWidth);
        fakes->screenHeight = DWORD(settings.gHeight);
        proxy = createPrimarySurfaceProxy(fakes->directDraw4.com(), windowed ? window : nullptr);
        ASSERT_NE(proxy, nullptr);
        if (!windowed)
            proxy->fullScreenWindow = window;
        proxy->setMenuMode(false);
        DDSURFACEDESC2 z{};
        z.dwSize = sizeof z;
        z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        z.dwWidth = DWORD(settings.gWidth);
        z.dwHeight = DWORD(settings.gHeight);
        z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        ASSERT_EQ(IDirectDraw4_CreateSurface(fakes->directDraw4.com(), &z, &zbuffer, nullptr), DD_OK);
        ASSERT_EQ(IDirectDrawSurface4_AddAttachedSurface(surface(), zbuffer), DD_OK);
        backBufferDevice = fakes->device.com();
        desc = DDSURFACEDESC2{};
        desc.dwSize = sizeof desc;
        ASSERT_EQ(IDirectDrawSurface4_GetSurfaceDesc(surface(), &desc), DD_OK);
        zbufferReferences = fakes->references()["zbuffer"];
        fakes->clearLog();
    }

    // Alt+Enter, then the game's next frame.
    void pressAndFlip()
    {
        fakes->clearLog();
        askForWindowSwitch();
        ASSERT_EQ(IDirectDrawSurface4_Flip(surface(), nullptr, DDFLIP_WAIT), DD_OK);
    }

    // The position of the first call of that name (with those leading
    // arguments, when given) in the log; calls.size() when there is none.
    std::size_t firstCall(const std::string& name, std::vector<std::uintptr_t> leading = {})
    {
        for (std::size_t i = 0; i < fakes->calls.size(); ++i)
            if (fakes->calls[i] == name && std::equal(leading.begin(), leading.end(), fakes->arguments[i].begin(),
                                                      fakes->arguments[i].begin() + std::min(leading.size(), fakes->arguments[i].size())))
                return i;
        return fakes->calls.size();
    }
    std::size_t lastCall(const std::string& name)
    {
        for (std::size_t i = fakes->calls.size(); i-- > 0;)
            if (fakes->calls[i] == name)
                return i;
        return fakes->calls.size();
    }
    static std::uintptr_t word(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

    // What the game holds answers as before.
    void expectTheGamesObjectsAsTheyWere()
    {
        DDSURFACEDESC2 now{};
        now.dwSize = sizeof now;
        ASSERT_EQ(IDirectDrawSurface4_GetSurfaceDesc(surface(), &now), DD_OK);
        EXPECT_EQ(std::memcmp(&now, &desc, sizeof now), 0) << "the same description";
        DDSCAPS2 backCaps{};
        backCaps.dwCaps = DDSCAPS_BACKBUFFER;
        IDirectDrawSurface4* back = nullptr;
        ASSERT_EQ(IDirectDrawSurface4_GetAttachedSurface(surface(), &backCaps, &back), DD_OK);
        EXPECT_EQ(back, surface()) << "the game's back buffer is still its primary";
        IDirectDrawSurface4_Release(back);
        EXPECT_EQ(fakes->references()["zbuffer"], zbufferReferences) << "no reference gained or lost";
    }

    HWND window = nullptr;
    IDirectDrawSurface4* zbuffer = nullptr;
    DDSURFACEDESC2 desc{};
    ULONG zbufferReferences = 0;
};

TEST_F(WindowSwitch, FullScreenToAWindowAndBackInTheOrderThePlatformNeeds)
{
    build(0);
    pressAndFlip();
    EXPECT_EQ(windowedMode(), 2) << "full screen chosen: a normal window";
    EXPECT_EQ(proxy->window, window);
    EXPECT_EQ(proxy->fullScreenWindow, nullptr);
    ASSERT_NE(fakes->surface("back2"), nullptr) << "the window's back buffer";
    ASSERT_NE(fakes->surface("primary2"), nullptr) << "the window's primary";
    EXPECT_EQ(proxy->realPrimary, fake("primary2").com());
    EXPECT_EQ(proxy->RealBackBuffer(), fake("back2").com());
    EXPECT_EQ(fake("back2").attachments, std::vector<FakeSurface*>{&fake("zbuffer")}) << "the Z-buffer moved";
    // The device leaves the chain's back buffer before the chain goes.
    const std::size_t target = firstCall("device.SetRenderTarget", {word(fake("back2").com())});
    const std::size_t chainGone = lastCall("primary.Release");
    EXPECT_LT(target, chainGone);
    // The desktop's mode back while still exclusive, then the normal level,
    // then the window's primary.
    const std::size_t restored = firstCall("dd4.RestoreDisplayMode");
    const std::size_t normal = firstCall("dd4.SetCooperativeLevel", {word(window), DDSCL_NORMAL});
    EXPECT_LT(chainGone, restored);
    EXPECT_LT(restored, normal);
    EXPECT_LT(normal, fakes->calls.size());
    EXPECT_EQ(firstCall("dd4.SetDisplayMode"), fakes->calls.size()) << "no mode set for a window";
    EXPECT_EQ(fakes->references()["primary"], 0u) << "the flip chain released";
    EXPECT_NE(firstCall("zbuffer.Restore"), fakes->calls.size()) << "recovered as after a lost screen";
    expectTheGamesObjectsAsTheyWere();

    pressAndFlip();
    EXPECT_EQ(windowedMode(), 0);
    EXPECT_EQ(proxy->window, nullptr);
    EXPECT_EQ(proxy->fullScreenWindow, window);
    ASSERT_NE(fakes->surface("primary3"), nullptr) << "a new flip chain";
    FakeSurface* chainBack = fake("primary3").backBuffer;
    ASSERT_NE(chainBack, nullptr);
    EXPECT_EQ(proxy->realPrimary, fake("primary3").com());
    EXPECT_EQ(proxy->RealBackBuffer(), chainBack->com());
    EXPECT_EQ(chainBack->attachments, std::vector<FakeSurface*>{&fake("zbuffer")});
    // The exclusive level before the mode, the mode before the chain, the
    // device on the new back buffer before the window's goes.
    const std::size_t exclusive =
        firstCall("dd4.SetCooperativeLevel", {word(window), DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN});
    const std::size_t mode = firstCall("dd4.SetDisplayMode", {320, 240, 32});
    const std::size_t chain = firstCall("dd4.CreateSurface");
    EXPECT_LT(exclusive, mode);
    EXPECT_LT(mode, chain);
    EXPECT_LT(mode, fakes->calls.size());
    EXPECT_LT(firstCall("device.SetRenderTarget", {word(chainBack->com())}), lastCall("back2.Release"));
    auto refs = fakes->references();
    EXPECT_EQ(refs["primary2"], 0u);
    EXPECT_EQ(refs["back2"], 0u);
    EXPECT_EQ(refs["primary3"], 1u);
    expectTheGamesObjectsAsTheyWere();
}

TEST_F(WindowSwitch, FromTheSettingsWindowToFullScreenAndBackToThatWindow)
{
    for (int windowed : {1, 2}) {
        SCOPED_TRACE(windowed);
        fakes = std::make_unique<FakeDirectX>();
        build(windowed);
        pressAndFlip();
        EXPECT_EQ(windowedMode(), 0);
        EXPECT_EQ(proxy->fullScreenWindow, window);
        EXPECT_LT(firstCall("dd4.SetDisplayMode"), fakes->calls.size());
        pressAndFlip();
        EXPECT_EQ(windowedMode(), windowed) << "the window the settings chose";
        EXPECT_EQ(proxy->window, window);
        const LONG style = GetWindowLongA(window, GWL_STYLE);
        EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, windowed == 2) << std::hex << style;
        EXPECT_EQ((style & WS_POPUP) != 0, windowed == 1) << std::hex << style;
        expectTheGamesObjectsAsTheyWere();
        releasePrimary();
        IDirectDrawSurface4_Release(zbuffer);
        zbuffer = nullptr;
        followTheWindowSetting();
    }
}

// In the menus the switch follows the menu picture, which is shown again at
// once from the system-memory menu surface that kept it.
TEST_F(WindowSwitch, InTheMenusTheMenuPictureIsShownAgainInTheNewMode)
{
    build(0);
    proxy->setMenuMode(true);
    fakes->clearLog();
    askForWindowSwitch();
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof locked;
    ASSERT_EQ(IDirectDrawSurface4_Lock(surface(), nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    ASSERT_EQ(IDirectDrawSurface4_Unlock(surface(), nullptr), DD_OK);
    EXPECT_EQ(proxy->window, window);
    ASSERT_NE(fakes->surface("primary2"), nullptr);
    const auto& blts = fake("primary2").blts;
    ASSERT_FALSE(blts.empty()) << "the menu picture reached the window";
    EXPECT_EQ(blts.back().source, "back2");
}

// Without a Flip or a menu picture nothing changes: the key is only noted.
TEST_F(WindowSwitch, NothingChangesUntilTheGamesNextPicture)
{
    build(0);
    askForWindowSwitch();
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof locked;
    ASSERT_EQ(IDirectDrawSurface4_Lock(surface(), nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    ASSERT_EQ(IDirectDrawSurface4_Unlock(surface(), nullptr), DD_OK);
    EXPECT_EQ(firstCall("dd4.SetCooperativeLevel"), fakes->calls.size());
    EXPECT_EQ(proxy->window, nullptr);
    EXPECT_TRUE(windowSwitchWanted());
}

}  // namespace
