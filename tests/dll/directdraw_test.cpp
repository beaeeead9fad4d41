// The game's DirectDraw object and primary, through the built DLL loaded in this
// process, on Wine's real DirectDraw. The object is one per process, so the
// cases run in order on the same object, as the game would use it.
#include "test_folder.h"

#include <ddraw.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);

// The library, the window and the DirectDraw object are static because gtest builds a new fixture
// for each test, while these must last for the whole suite. What one test sets, such as the
// display mode or the cooperative level, is therefore still in force in the next, and moving a
// test can change its result.
class DirectDrawObject : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new TestFolder;
        library = loadBuiltDdraw(*folder, "gWidth=1280\ngHeight=720\n");
        // Starts small, framed and away from the corner, so that a later test can see it being
        // moved, resized and stripped of its frame.
        window = CreateWindowExA(0, "STATIC", "game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 320, 240, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    static void TearDownTestSuite()
    {
        // The object goes before the library is unloaded, since its Release is code in that DLL.
        // It is null if no test got as far as creating it.
        if (directDraw)
            directDraw->Release();
        DestroyWindow(window);
        FreeLibrary(library);
        delete folder;
    }
    void SetUp() override
    {
        ASSERT_NE(library, nullptr);
        // Only the first test creates the object; the later ones find it here and share its
        // references and state.
        if (!directDraw) {
            auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreate")));
            ASSERT_EQ(create(nullptr, &directDraw, nullptr), DD_OK);
            // The query adds a second reference, dropped at once. dd4 stays usable because
            // directDraw keeps the object alive, so it must not be released again.
            ASSERT_EQ(directDraw->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4)), DD_OK);
            dd4->Release();  // the same object: keep the game's first reference only
        }
    }
    // Reads the reference count without changing it: with 2 references AddRef makes 3, and Release
    // returns the 2 that are left.
    static ULONG count(IUnknown* object)
    {
        object->AddRef();
        return object->Release();
    }

    static TestFolder* folder;
    static HMODULE library;
    static HWND window;
    static IDirectDraw* directDraw;
    static IDirectDraw4* dd4;
};
TestFolder* DirectDrawObject::folder;
HMODULE DirectDrawObject::library;
HWND DirectDrawObject::window;
IDirectDraw* DirectDrawObject::directDraw;
IDirectDraw4* DirectDrawObject::dd4;

// Tells an output set to null from one never written. Refused QueryInterface calls must null it,
// while refused CreateSurface and GetAttachedSurface calls must leave it as it was.
void* const untouched = reinterpret_cast<void*>(0x5A5A5A5A);

TEST_F(DirectDrawObject, IsOneObjectForEveryCreate)
{
    ASSERT_EQ(reinterpret_cast<void*>(dd4), reinterpret_cast<void*>(directDraw));
    EXPECT_EQ(count(directDraw), 2u) << "the game's reference and the library's";
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreate")));
    IDirectDraw* again = nullptr;
    ASSERT_EQ(create(nullptr, &again, nullptr), DD_OK);
    EXPECT_EQ(again, directDraw);
    EXPECT_EQ(count(directDraw), 3u);
    // Gives back the reference the second create added, so the following tests start from the same
    // count.
    EXPECT_EQ(again->Release(), 2u);
}

TEST_F(DirectDrawObject, AnswersOnlyItsOwnInterfaces)
{
    for (const GUID* iid : {&IID_IUnknown, &IID_IDirectDraw, &IID_IDirectDraw2, &IID_IDirectDraw7}) {
        void* out = untouched;
        EXPECT_EQ(dd4->QueryInterface(*iid, &out), E_FAIL);
        EXPECT_EQ(out, nullptr) << "a refusal leaves the output null, as COM asks";
    }
}

TEST_F(DirectDrawObject, RefusesUnsupportedMethodsWithoutTouchingArguments)
{
    // The 7 must survive the refused call, which shows that the count was not written.
    DWORD codes = 7;
    EXPECT_EQ(dd4->GetFourCCCodes(&codes, nullptr), E_FAIL);
    EXPECT_EQ(codes, 7u);
    EXPECT_EQ(dd4->Compact(), E_FAIL);
    EXPECT_EQ(dd4->RestoreDisplayMode(), DD_OK);
}

// Must stay ahead of the test that calls SetCooperativeLevel: the object is shared, and once the
// level is set this request would no longer be made without one.
TEST_F(DirectDrawObject, NoPrimaryBeforeTheCooperativeLevel)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface4* out = static_cast<IDirectDrawSurface4*>(untouched);
    EXPECT_TRUE(FAILED(dd4->CreateSurface(&desc, &out, nullptr)));
    EXPECT_EQ(out, untouched);
}

struct ModesSeen {
    std::vector<DDSURFACEDESC2> modes;
};

// Asks to stop after the first mode. An enumeration that obeyed would leave one entry, so finding
// two shows that the answer is ignored.
HRESULT WINAPI cancelAtOnce(DDSURFACEDESC2* desc, void* context)
{
    static_cast<ModesSeen*>(context)->modes.push_back(*desc);
    return DDENUMRET_CANCEL;
}

TEST_F(DirectDrawObject, ReportsTheMenuModeAndTheConfiguredModeAlways)
{
    ModesSeen seen;
    EXPECT_EQ(dd4->EnumDisplayModes(0, nullptr, &seen, cancelAtOnce), DD_OK);
    ASSERT_EQ(seen.modes.size(), 2u);
    EXPECT_EQ(seen.modes[0].dwWidth, 640u);
    EXPECT_EQ(seen.modes[0].dwHeight, 480u);
    EXPECT_EQ(seen.modes[1].dwWidth, 1280u);
    EXPECT_EQ(seen.modes[1].dwHeight, 720u);
    for (const DDSURFACEDESC2& mode : seen.modes) {
        EXPECT_EQ(mode.dwSize, 124u);
        EXPECT_EQ(mode.dwFlags, 0x41006u);
        EXPECT_EQ(mode.dwRefreshRate, 50u);
        EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 16u);
        EXPECT_EQ(mode.ddpfPixelFormat.dwRBitMask, 0xF800u);
        EXPECT_EQ(mode.ddpfPixelFormat.dwGBitMask, 0x07E0u);
        EXPECT_EQ(mode.ddpfPixelFormat.dwBBitMask, 0x001Fu);
    }
}

TEST_F(DirectDrawObject, VideoMemoryShrinksByOneKiBPerQuestionUntilTheNextMode)
{
    // Setting a mode starts the count afresh, so the first answer is the full 268435456 bytes;
    // each further question takes off 1024, giving 268434432 and then 268433408.
    ASSERT_EQ(dd4->SetDisplayMode(800, 600, 16, 0, 0), DD_OK);
    DDSCAPS2 caps{};
    DWORD expected[] = {268435456, 268434432, 268433408};
    for (DWORD want : expected) {
        DWORD total = 0, free = 0;
        EXPECT_EQ(dd4->GetAvailableVidMem(&caps, &total, &free), DD_OK);
        EXPECT_EQ(total, 268435456u);
        EXPECT_EQ(free, want);
    }
    DWORD free = 0;
    // The total may be null. This question lowers the figure once more, to 268432384, so the full
    // amount seen after the next SetDisplayMode can only come from a reset.
    EXPECT_EQ(dd4->GetAvailableVidMem(&caps, nullptr, &free), DD_OK);
    ASSERT_EQ(dd4->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
    EXPECT_EQ(dd4->GetAvailableVidMem(&caps, nullptr, &free), DD_OK);
    EXPECT_EQ(free, 268435456u);
}

TEST_F(DirectDrawObject, ShowsTheGameItsOwnModeWhileTheDisplayStaysAtTheConfiguredOne)
{
    // The level set here stays in force for the tests below, which create surfaces.
    ASSERT_EQ(dd4->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    ASSERT_EQ(dd4->SetDisplayMode(1024, 768, 16, 0, 0), DD_OK);
    DDSURFACEDESC2 desc{};
    desc.dwSize = 0x77;  // not written
    ASSERT_EQ(dd4->GetDisplayMode(&desc), DD_OK);
    EXPECT_EQ(desc.dwSize, 0x77u);
    EXPECT_EQ(desc.dwFlags, 0x1006u);
    EXPECT_EQ(desc.dwWidth, 1024u);
    EXPECT_EQ(desc.dwHeight, 768u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 16u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, 0x07E0u);

    // Asks Windows and not the library: the screen is at the configured 1280x720 in 32 bits while
    // the game has just been told 1024x768 in 16.
    DEVMODEA screen{};
    screen.dmSize = sizeof screen;
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &screen));
    EXPECT_EQ(screen.dmPelsWidth, 1280u);
    EXPECT_EQ(screen.dmPelsHeight, 720u);
    EXPECT_EQ(screen.dmBitsPerPel, 32u);

    // The window was made 320x240 at (100, 100) and now covers the whole screen from its corner.
    // The style check below shows that the caption and borders are gone.
    RECT placed{};
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.top, 0);
    EXPECT_EQ(placed.right - placed.left, 1280);
    EXPECT_EQ(placed.bottom - placed.top, 720);
    // The system keeps WS_CLIPSIBLINGS on every top-level window.
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & ~(WS_VISIBLE | WS_CLIPSIBLINGS), 0);
}

TEST_F(DirectDrawObject, ZBufferRequestsBecomeThirtyTwoBitInTheCallersDescription)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = 1280;
    desc.dwHeight = 720;
    desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
    desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
    desc.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
    desc.ddpfPixelFormat.dwZBufferBitDepth = 16;
    desc.ddpfPixelFormat.dwZBitMask = 0xFFFF;
    IDirectDrawSurface4* zbuffer = nullptr;
    // The result is kept and asserted only after the description is checked, so a failed creation
    // still shows whether the request was rewritten.
    HRESULT result = dd4->CreateSurface(&desc, &zbuffer, nullptr);
    EXPECT_EQ(desc.ddpfPixelFormat.dwZBufferBitDepth, 32u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwZBitMask, 0xFFFFFF00u);
    ASSERT_EQ(result, DD_OK);
    DDSURFACEDESC2 real{};
    // This is a real surface, so the size must be filled in before the call, unlike with the
    // composite primary below.
    real.dwSize = sizeof real;
    ASSERT_EQ(zbuffer->GetSurfaceDesc(&real), DD_OK);  // a real surface: it answers
    EXPECT_TRUE(real.ddsCaps.dwCaps & DDSCAPS_ZBUFFER);
    zbuffer->Release();
}

TEST_F(DirectDrawObject, EveryPrimaryRequestGivesTheOneCompositePrimary)
{
    ASSERT_EQ(dd4->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
    DDSURFACEDESC2 request{};
    request.dwSize = sizeof request;
    request.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    request.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    request.dwBackBufferCount = 1;
    IDirectDrawSurface4 *first = nullptr, *second = nullptr;
    // Both requests succeed with the same pointer, and each is matched by a Release at the end of
    // the test.
    ASSERT_EQ(dd4->CreateSurface(&request, &first, nullptr), DD_OK);
    ASSERT_EQ(dd4->CreateSurface(&request, &second, nullptr), DD_OK);
    EXPECT_EQ(first, second);

    // The primary is its own back buffer: the call returns the same pointer with one more
    // reference, which has to be released.
    DDSCAPS2 backCaps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
    IDirectDrawSurface4* back = nullptr;
    ULONG before = count(first);
    ASSERT_EQ(first->GetAttachedSurface(&backCaps, &back), DD_OK);
    EXPECT_EQ(back, first);
    EXPECT_EQ(count(first), before + 1);
    back->Release();

    // No depth buffer has been attached, so the request is refused, and here the output is left
    // alone instead of being set to null.
    DDSCAPS2 zCaps{DDSCAPS_ZBUFFER, 0, 0, {0}};
    IDirectDrawSurface4* z = static_cast<IDirectDrawSurface4*>(untouched);
    EXPECT_EQ(first->GetAttachedSurface(&zCaps, &z), E_FAIL);
    EXPECT_EQ(z, untouched);

    // Even the primary's own interface is refused; the gamma control is answered, and by a
    // different object.
    void* out = untouched;
    EXPECT_EQ(first->QueryInterface(IID_IDirectDrawSurface4, &out), E_FAIL);
    EXPECT_EQ(out, nullptr) << "a refusal leaves the output null, as COM asks";
    IDirectDrawGammaControl* gamma = nullptr;
    EXPECT_EQ(first->QueryInterface(IID_IDirectDrawGammaControl, reinterpret_cast<void**>(&gamma)), DD_OK);
    if (gamma) {
        EXPECT_NE(reinterpret_cast<void*>(gamma), reinterpret_cast<void*>(first)) << "the real gamma control";
        gamma->Release();
    }

    // Menu mode: 640x480; game mode: the configured size; both the 565 primary the game expects.
    struct { DWORD width, height; } modes[] = {{640, 480}, {1280, 720}};
    for (auto mode : modes) {
        // In game mode the request is for 1024x768, yet the primary describes itself as 1280x720.
        // In menu mode, request and description are both 640x480.
        ASSERT_EQ(dd4->SetDisplayMode(mode.width == 640 ? 640 : 1024, mode.width == 640 ? 480 : 768, 16, 0, 0), DD_OK);
        // The size is left at zero on purpose: the composite primary fills in the whole
        // description, dwSize included.
        DDSURFACEDESC2 desc{};
        ASSERT_EQ(first->GetSurfaceDesc(&desc), DD_OK);
        EXPECT_EQ(desc.dwSize, 124u);
        EXPECT_EQ(desc.dwWidth, mode.width);
        EXPECT_EQ(desc.dwHeight, mode.height);
        EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 16u);
        EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, 0xF800u);
        EXPECT_EQ(desc.ddsCaps.dwCaps & 0x4218u, 0x4218u);
        EXPECT_TRUE(desc.dwFlags & DDSD_BACKBUFFERCOUNT);
        EXPECT_EQ(desc.dwBackBufferCount, 1u);
    }
    // Relies on the loop having ended in game mode. The switch back to 640x480 then makes the same
    // Flip fail.
    EXPECT_EQ(first->Flip(nullptr, DDFLIP_WAIT), DD_OK) << "game mode";
    ASSERT_EQ(dd4->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
    EXPECT_EQ(first->Flip(nullptr, DDFLIP_WAIT), E_FAIL) << "menu mode";
    second->Release();
    first->Release();
}

}  // namespace
