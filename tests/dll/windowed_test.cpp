// Windowed play (Windowed=1: a borderless window covering the screen; 2: a
// normal window of the game's size in the middle), through the built DLL on
// Wine's real DirectDraw: the desktop keeps its mode, the window gets its style
// and place, the composed frame reaches the window scaled between black bars,
// and the game's calls and screenshots are what they are in full screen.
#include "game_session.h"
#include "input.h"

#include <ddraw.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct DesktopMode {
    DWORD width = 0, height = 0, bits = 0;
    int gdiWidth = 0, gdiHeight = 0, gdiBits = 0;  // the same as GDI reports it
    bool operator==(const DesktopMode&) const = default;
};

std::ostream& operator<<(std::ostream& out, const DesktopMode& mode)
{
    return out << mode.width << "x" << mode.height << "x" << mode.bits << " (GDI " << mode.gdiWidth << "x"
               << mode.gdiHeight << "x" << mode.gdiBits << ")";
}

DesktopMode desktopMode()
{
    DesktopMode mode;
    DEVMODEA current{};
    current.dmSize = sizeof current;
    if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current)) {
        mode.width = current.dmPelsWidth;
        mode.height = current.dmPelsHeight;
        mode.bits = current.dmBitsPerPel;
    }
    HDC screen = GetDC(nullptr);
    mode.gdiWidth = GetDeviceCaps(screen, HORZRES);
    mode.gdiHeight = GetDeviceCaps(screen, VERTRES);
    mode.gdiBits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    return mode;
}

std::string settingsFor(int windowed) { return "Windowed=" + std::to_string(windowed) + "\n"; }

constexpr std::uint32_t clearColour = 0x203040;

// The 2D layer: the key colour but for a white block over the right quarter.
std::uint16_t layerPixel(DWORD x, DWORD width) { return x >= width * 3 / 4 ? 0xFFFF : 0; }

// A game frame: the 3D view cleared to one colour, the 2D layer over it. With
// PrintScreen held, it is also the screenshot.
bool drawFrame(Game& game, int width)
{
    D3DRECT all{0, 0, width, 4096};
    if (FAILED(game.viewport()->Clear2(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColour, 1.0f, 0)))
        return false;
    return SUCCEEDED(game.draw([width](DWORD x, DWORD) { return layerPixel(x, DWORD(width)); }));
}

class Windowed : public testing::TestWithParam<int> {};

TEST_P(Windowed, TheDesktopKeepsItsModeBeforeDuringAndAfter)
{
    const DesktopMode before = desktopMode();
    ASSERT_NE(before.width, 0u);
    // A size the desktop is not at, so a mode set for the game would show.
    const int width = before.width == 1024 ? 800 : 1024, height = before.width == 1024 ? 600 : 768;
    {
        Game game(width, height, settingsFor(GetParam()));
        ASSERT_TRUE(game.ready());
        EXPECT_EQ(desktopMode(), before) << "after SetCooperativeLevel";
        ASSERT_TRUE(game.start3D());
        ASSERT_EQ(game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0), DD_OK);
        ASSERT_TRUE(drawFrame(game, width));
        EXPECT_EQ(game.primary()->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        EXPECT_EQ(desktopMode(), before) << "in play";
        ASSERT_EQ(game.directDraw()->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
        EXPECT_EQ(desktopMode(), before) << "back in the menus";
    }
    EXPECT_EQ(desktopMode(), before) << "after the game";
}

// Any other value is full screen: the game's size is set on the display.
TEST(WindowedOther, AValueOtherThanOneOrTwoPlaysFullScreen)
{
    const DesktopMode before = desktopMode();
    const int width = before.width == 1024 ? 800 : 1024, height = before.width == 1024 ? 600 : 768;
    for (int value : {3, -1}) {
        SCOPED_TRACE(value);
        Game game(width, height, settingsFor(value));
        ASSERT_TRUE(game.ready());
        const DesktopMode during = desktopMode();
        EXPECT_EQ(during.width, DWORD(width));
        EXPECT_EQ(during.height, DWORD(height));
        EXPECT_EQ(GetWindowLongA(game.window(), GWL_STYLE) & (WS_POPUP | WS_CAPTION), 0);
    }
}

TEST_P(Windowed, TheGamesWindowGetsItsStyleAndPlace)
{
    constexpr int width = 800, height = 600;
    Game game(width, height, settingsFor(GetParam()));
    ASSERT_TRUE(game.ready());
    HWND window = game.window();
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor));
    const RECT screen = monitor.rcMonitor;
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_VISIBLE);
    RECT outer{}, client{};
    ASSERT_TRUE(GetWindowRect(window, &outer));
    ASSERT_TRUE(GetClientRect(window, &client));
    POINT origin{0, 0};
    ASSERT_TRUE(ClientToScreen(window, &origin));
    if (GetParam() == 1) {
        EXPECT_TRUE(style & WS_POPUP) << std::hex << style;
        EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME)) << std::hex << style;
        EXPECT_TRUE(EqualRect(&outer, &screen)) << outer.left << "," << outer.top << "," << outer.right << ","
                                                << outer.bottom;
        EXPECT_EQ(client.right, screen.right - screen.left);
        EXPECT_EQ(client.bottom, screen.bottom - screen.top);
    } else {
        EXPECT_EQ(style & WS_CAPTION, WS_CAPTION) << std::hex << style;
        EXPECT_FALSE(style & (WS_POPUP | WS_THICKFRAME)) << std::hex << style;
        EXPECT_EQ(client.right, width);
        EXPECT_EQ(client.bottom, height);
        EXPECT_EQ(origin.x, screen.left + (screen.right - screen.left - width) / 2);
        EXPECT_EQ(origin.y, screen.top + (screen.bottom - screen.top - height) / 2);
    }
    // The game's later calls place it the same way again.
    ASSERT_EQ(game.directDraw()->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    RECT again{};
    ASSERT_TRUE(GetWindowRect(window, &again));
    EXPECT_TRUE(EqualRect(&again, &outer));
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), style);
}

// What the game is told, collected from one session.
struct Answers {
    HRESULT menuMode = E_FAIL, gameMode = E_FAIL;
    DDSURFACEDESC2 menuPrimary{}, gamePrimary{}, gameBackBuffer{};
    DDSURFACEDESC2 menuDisplay{}, gameDisplay{};
    std::vector<std::pair<DWORD, DWORD>> modes;
    bool device = false;
    D3DDEVICEDESC hal{}, hel{};
    HRESULT gamma = E_FAIL;
};

HRESULT WINAPI listMode(DDSURFACEDESC2* mode, void* context)
{
    static_cast<std::vector<std::pair<DWORD, DWORD>>*>(context)->emplace_back(mode->dwWidth, mode->dwHeight);
    return DDENUMRET_OK;
}

Answers askTheGamesQuestions(Game& game)
{
    Answers answers;
    IDirectDraw4* dd = game.directDraw();
    IDirectDrawSurface4* primary = game.primary();
    answers.menuDisplay.dwSize = answers.gameDisplay.dwSize = sizeof(DDSURFACEDESC2);
    answers.menuPrimary.dwSize = answers.gamePrimary.dwSize = answers.gameBackBuffer.dwSize = sizeof(DDSURFACEDESC2);
    dd->EnumDisplayModes(0, nullptr, &answers.modes, listMode);
    dd->GetDisplayMode(&answers.menuDisplay);
    primary->GetSurfaceDesc(&answers.menuPrimary);
    answers.menuMode = game.draw([](DWORD, DWORD) { return std::uint16_t(0x07E0); });
    dd->SetDisplayMode(1024, 768, 16, 0, 0);
    dd->GetDisplayMode(&answers.gameDisplay);
    primary->GetSurfaceDesc(&answers.gamePrimary);
    DDSCAPS2 backCaps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
    IDirectDrawSurface4* back = nullptr;
    if (SUCCEEDED(primary->GetAttachedSurface(&backCaps, &back))) {
        back->GetSurfaceDesc(&answers.gameBackBuffer);
        back->Release();
    }
    answers.device = game.start3D();
    if (answers.device) {
        answers.hal.dwSize = answers.hel.dwSize = sizeof(D3DDEVICEDESC);
        game.device()->GetCaps(&answers.hal, &answers.hel);
    }
    answers.gameMode = primary->Flip(nullptr, DDFLIP_WAIT);
    // The game's gamma control is the real primary's.
    IDirectDrawGammaControl* gamma = nullptr;
    if (SUCCEEDED(primary->QueryInterface(IID_IDirectDrawGammaControl, reinterpret_cast<void**>(&gamma)))) {
        DDGAMMARAMP ramp{};
        answers.gamma = gamma->GetGammaRamp(0, &ramp);
        if (SUCCEEDED(answers.gamma))
            answers.gamma = gamma->SetGammaRamp(0, &ramp);
        gamma->Release();
    }
    return answers;
}

bool sameBytes(const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; }

TEST_P(Windowed, TheGamesCallsAreAnsweredAsInFullScreen)
{
    constexpr int width = 800, height = 600;
    Answers full, windowed;
    {
        Game game(width, height);
        ASSERT_TRUE(game.ready());
        full = askTheGamesQuestions(game);
    }
    {
        Game game(width, height, settingsFor(GetParam()));
        ASSERT_TRUE(game.ready());
        windowed = askTheGamesQuestions(game);
    }
    ASSERT_TRUE(full.device);
    EXPECT_TRUE(windowed.device) << "the device on the window's back buffer";
    EXPECT_EQ(windowed.menuMode, full.menuMode);
    EXPECT_EQ(windowed.gameMode, full.gameMode);
    EXPECT_EQ(windowed.modes, full.modes);
    EXPECT_TRUE(sameBytes(&windowed.menuDisplay, &full.menuDisplay, sizeof full.menuDisplay));
    EXPECT_TRUE(sameBytes(&windowed.gameDisplay, &full.gameDisplay, sizeof full.gameDisplay));
    EXPECT_TRUE(sameBytes(&windowed.menuPrimary, &full.menuPrimary, sizeof full.menuPrimary));
    EXPECT_TRUE(sameBytes(&windowed.gamePrimary, &full.gamePrimary, sizeof full.gamePrimary));
    EXPECT_TRUE(sameBytes(&windowed.gameBackBuffer, &full.gameBackBuffer, sizeof full.gameBackBuffer));
    EXPECT_EQ(windowed.gamePrimary.dwWidth, DWORD(width));
    EXPECT_EQ(windowed.gamePrimary.ddpfPixelFormat.dwRGBBitCount, 16u);
    EXPECT_TRUE(sameBytes(&windowed.hal, &full.hal, sizeof full.hal));
    EXPECT_TRUE(sameBytes(&windowed.hel, &full.hel, sizeof full.hel));
    EXPECT_EQ(windowed.gamma, full.gamma);
}

// The same frame in full screen and in a window: the screenshots are the same file.
TEST_P(Windowed, ScreenshotsAreTheFullScreenOnesByteForByte)
{
    constexpr int width = 800, height = 600;
    auto screenshot = [&](const std::string& extra) {
        Game game(width, height, extra);
        if (!game.ready())
            return std::string();
        // The menu picture, stretched into the back buffer, is what the 3D view leaves uncleared.
        game.draw([](DWORD x, DWORD y) { return std::uint16_t((x / 40 + y / 40) & 1 ? 0x001F : 0xF800); });
        game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0);
        if (!game.start3D())
            return std::string();
        D3DRECT left{0, 0, width / 2, height};
        game.viewport()->Clear2(1, &left, D3DCLEAR_TARGET, clearColour, 1.0f, 0);
        game.draw([](DWORD x, DWORD y) { return std::uint16_t(x >= 600 && y < 300 ? 0xFFFF : 0); });
        return game.flipWithScreenshot();
    };
    const std::string full = screenshot({});
    const std::string windowed = screenshot(settingsFor(GetParam()));
    ASSERT_EQ(full.size(), 54u + width * 3 * height);
    ASSERT_EQ(windowed.size(), full.size());
    EXPECT_TRUE(windowed == full) << "the screenshots differ";
    // And the frame is in it: the cleared half, the layer, the menu picture.
    EXPECT_EQ(bmpPixel(windowed, width, height, 100, 300), clearColour);
    EXPECT_EQ(bmpPixel(windowed, width, height, 700, 100) & 0xF8F8F8, 0xF8F8F8u);
    EXPECT_NE(bmpPixel(windowed, width, height, 500, 500), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, Windowed, testing::Values(1, 2),
                         [](const auto& info) { return "Windowed" + std::to_string(info.param); });

// The frame on the screen: the game's picture scaled into the window's client
// area, its shape kept, black bars where the shapes differ.
struct ScreenCase {
    const char* name;
    int windowed;
    int desktopWidth, desktopHeight;
    int width, height;             // the game's size
    int left, top, right, bottom;  // where its picture lands on the screen
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class WindowedScreen : public testing::TestWithParam<ScreenCase> {};

bool closeTo(std::uint32_t pixel, std::uint32_t want)
{
    for (int shift : {0, 8, 16}) {
        int got = int(pixel >> shift & 0xFF), expected = int(want >> shift & 0xFF);
        if (got < expected - 8 || got > expected + 8)
            return false;
    }
    return true;
}

TEST_P(WindowedScreen, TheFrameIsScaledIntoTheWindowBetweenBlackBars)
{
    const ScreenCase c = GetParam();
    DesktopAt desktop(DWORD(c.desktopWidth), DWORD(c.desktopHeight));
    ASSERT_TRUE(desktop.set());
    Game game(c.width, c.height, settingsFor(c.windowed));
    ASSERT_TRUE(game.ready());
    ASSERT_TRUE(game.start3D());
    ASSERT_EQ(game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0), DD_OK);
    ASSERT_TRUE(drawFrame(game, c.width));
    // The window's own painting done first (the bench's window is a STATIC
    // control, which paints its background; the game's paints nothing).
    pumpMessages(200);
    ASSERT_EQ(game.primary()->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    Sleep(100);
    Screen screen = captureScreen(c.desktopWidth, c.desktopHeight);

    const int midY = (c.top + c.bottom) / 2, midX = (c.left + c.right) / 2;
    const int whiteStarts = c.left + (c.right - c.left) * 3 / 4;
    EXPECT_TRUE(closeTo(screen.at(c.left + 3, midY), clearColour)) << std::hex << screen.at(c.left + 3, midY);
    EXPECT_TRUE(closeTo(screen.at(midX, c.top + 3), clearColour)) << std::hex << screen.at(midX, c.top + 3);
    EXPECT_TRUE(closeTo(screen.at(midX, c.bottom - 4), clearColour)) << std::hex << screen.at(midX, c.bottom - 4);
    EXPECT_TRUE(closeTo(screen.at(whiteStarts - 4, midY), clearColour)) << std::hex << screen.at(whiteStarts - 4, midY);
    EXPECT_TRUE(closeTo(screen.at(whiteStarts + 4, midY), 0xF8FCF8)) << std::hex << screen.at(whiteStarts + 4, midY);
    EXPECT_TRUE(closeTo(screen.at(c.right - 4, midY), 0xF8FCF8)) << std::hex << screen.at(c.right - 4, midY);
    if (c.left > 0 && c.windowed == 1) {
        EXPECT_EQ(screen.at(c.left / 2, midY), 0u) << "left bar";
        EXPECT_EQ(screen.at(c.left - 2, midY), 0u) << "left bar";
        EXPECT_EQ(screen.at(c.right + 1, midY), 0u) << "right bar";
        EXPECT_EQ(screen.at(c.desktopWidth - 1, midY), 0u) << "right bar";
    }
    if (c.top > 0 && c.windowed == 1) {
        EXPECT_EQ(screen.at(midX, c.top - 2), 0u) << "top bar";
        EXPECT_EQ(screen.at(midX, 0), 0u) << "top bar";
        EXPECT_EQ(screen.at(midX, c.bottom + 1), 0u) << "bottom bar";
        EXPECT_EQ(screen.at(midX, c.desktopHeight - 1), 0u) << "bottom bar";
    }
    if (c.windowed == 2) {
        // Outside the window: not the game's picture.
        EXPECT_FALSE(closeTo(screen.at(c.left - 40, midY), clearColour)) << std::hex << screen.at(c.left - 40, midY);
        EXPECT_FALSE(closeTo(screen.at(midX, c.bottom + 40), clearColour)) << std::hex << screen.at(midX, c.bottom + 40);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowedScreen,
    testing::Values(
        // 4:3 on a 16:9 screen: pillar-boxed, full height.
        ScreenCase{"Pillars", 1, 1280, 720, 800, 600, 160, 0, 1120, 720},
        // 16:9 on 5:4: letter-boxed, full width.
        ScreenCase{"Letterbox", 1, 1280, 1024, 1280, 720, 0, 152, 1280, 872},
        // A window of the game's own size in the middle: the picture as it is.
        ScreenCase{"Window", 2, 1280, 1024, 800, 600, 240, 212, 1040, 812}),
    [](const auto& info) { return std::string(info.param.name); });

// The menus in a window: each picture the game unlocks reaches the window at once.
TEST(WindowedMenus, EachMenuPictureReachesTheWindow)
{
    DesktopAt desktop(1280, 720);
    ASSERT_TRUE(desktop.set());
    Game game(800, 600, settingsFor(1));
    ASSERT_TRUE(game.ready());
    ASSERT_EQ(game.draw([](DWORD, DWORD) { return std::uint16_t(0x07E0); }), DD_OK);
    pumpMessages(100);
    Screen screen = captureScreen(1280, 720);
    EXPECT_TRUE(closeTo(screen.at(640, 360), 0x00FC00)) << std::hex << screen.at(640, 360);
    EXPECT_TRUE(closeTo(screen.at(164, 4), 0x00FC00)) << std::hex << screen.at(164, 4);
    EXPECT_EQ(screen.at(80, 360), 0u) << "left bar";
    EXPECT_EQ(screen.at(1200, 360), 0u) << "right bar";
}

// The game's gamma ramp in a window: its picture on the screen is as the ramp
// shows it, the screenshot is the frame as rendered, and the game reads back
// the ramp it set. (Wine under Xvfb keeps no display ramp, so that the desktop's
// own is untouched is checked on the recording fakes.)
TEST(WindowedGamma, TheGamesRampReachesItsPictureOnly)
{
    DesktopAt desktop(1280, 720);
    ASSERT_TRUE(desktop.set());
    constexpr int width = 800, height = 600;
    Game game(width, height, settingsFor(1));
    ASSERT_TRUE(game.ready());
    ASSERT_TRUE(game.start3D());
    ASSERT_EQ(game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0), DD_OK);
    IDirectDrawGammaControl* gamma = nullptr;
    ASSERT_EQ(game.primary()->QueryInterface(IID_IDirectDrawGammaControl, reinterpret_cast<void**>(&gamma)), DD_OK);
    DDGAMMARAMP ramp{};
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(i * 128);  // every channel halved
    EXPECT_EQ(gamma->SetGammaRamp(0, &ramp), DD_OK);
    DDGAMMARAMP read{};
    EXPECT_EQ(gamma->GetGammaRamp(0, &read), DD_OK);
    EXPECT_EQ(std::memcmp(&read, &ramp, sizeof ramp), 0) << "what the game set";
    gamma->Release();

    ASSERT_TRUE(drawFrame(game, width));
    pumpMessages(200);
    ASSERT_EQ(game.primary()->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    Sleep(100);
    Screen screen = captureScreen(1280, 720);
    // Pillar-boxed: the picture spans 160..1120, its white quarter from 880.
    EXPECT_TRUE(closeTo(screen.at(400, 360), 0x102018)) << std::hex << screen.at(400, 360);
    EXPECT_TRUE(closeTo(screen.at(1000, 360), 0x7C7E7C)) << std::hex << screen.at(1000, 360);
    EXPECT_EQ(screen.at(80, 360), 0u) << "the bars stay black";

    ASSERT_TRUE(drawFrame(game, width));
    const std::string shot = game.flipWithScreenshot();
    ASSERT_EQ(shot.size(), 54u + width * 3 * height);
    EXPECT_EQ(bmpPixel(shot, width, height, 100, 300), clearColour) << "the screenshot as rendered";
}

}  // namespace

namespace {

// Alt+Enter from the keyboard, as the player presses it, through the built
// DLL: the key reaches the game's window as Wine delivers it, the switch comes
// with the game's next Flip, and back again with the next press.
void pressAltEnter()
{
    sendKey(VK_MENU, false);
    sendKey(VK_RETURN, false);
    sendKey(VK_RETURN, true);
    sendKey(VK_MENU, true);
    pumpMessages(200);
}

std::pair<DWORD, DWORD> displaySize(DWORD which = ENUM_CURRENT_SETTINGS)
{
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    EnumDisplaySettingsA(nullptr, which, &mode);
    return {mode.dmPelsWidth, mode.dmPelsHeight};
}

TEST(AltEnter, TheKeySwitchesToAWindowAndBackAtTheNextFlip)
{
    constexpr int width = 800, height = 600;
    Game game(width, height);
    ASSERT_TRUE(game.ready());
    ASSERT_TRUE(game.start3D());
    ASSERT_EQ(game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0), DD_OK);
    const std::pair<DWORD, DWORD> gamesMode{width, height};
    ASSERT_EQ(displaySize(), gamesMode);
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        SetForegroundWindow(game.window());
        pumpMessages(100);
        pressAltEnter();
        EXPECT_EQ(displaySize(), press == 1 ? gamesMode : displaySize(ENUM_REGISTRY_SETTINGS)) << "not before the Flip";
        ASSERT_TRUE(drawFrame(game, width));
        EXPECT_EQ(game.primary()->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        pumpMessages(200);
        const bool inWindow = press == 1;
        EXPECT_EQ(displaySize(), inWindow ? displaySize(ENUM_REGISTRY_SETTINGS) : gamesMode);
        const LONG style = GetWindowLongA(game.window(), GWL_STYLE);
        EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, inWindow) << std::hex << style;
        ASSERT_TRUE(drawFrame(game, width));
        EXPECT_EQ(game.primary()->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    }
}

}  // namespace
