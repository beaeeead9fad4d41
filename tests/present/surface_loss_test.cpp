// Losing the screen and coming back, on Wine's real DirectDraw and Direct3D:
// a game in full screen with a replaced texture and a playing video draws a
// frame; another DirectDraw object in the process takes the screen
// exclusively in a mode of its own, then gives it back; the game restores its
// primary as a game does (or only goes on flipping), draws again, and the
// screen shows the same picture: the 3D view, the texture, the video and the
// 2D layer, with nothing left over from before. The library's objects run
// in-process so the test can reach the replacements' surfaces.
//
// Wine keeps a lost surface's pixels, where Windows may not: before each loss
// the test scribbles over the surfaces the library fills (the replacement's
// and the video's game-side textures, the overlay), so a picture that comes
// back whole shows that the library filled them again.
#include "present/primary_surface_proxy.h"
#include "present/windowed.h"
#include "proxies/directdraw4_proxy.h"
#include "startup/settings.h"
#include "textures/registry.h"
#include "textures/texture_proxies.h"
#include "textures/video_textures.h"

#include "game_3d.h"
#include "input.h"
#include "screen.h"
#include "test_folder.h"
#include "texture_pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int width = 800, height = 600;
constexpr std::uint32_t stoneColour = 0x3060C0;  // the replacement texture, one colour
constexpr std::uint32_t backgroundColour = 0x204020;
constexpr std::uint16_t hudWhite = 0xFFFF, scribble565 = 0xF81F;

// The video fixtures' frame f at (x, y), top row first (make-fixtures.sh).
std::uint32_t videoPattern(std::uint32_t x, std::uint32_t y, std::uint32_t f)
{
    std::uint32_t u = x + f;
    std::uint32_t r = (37 * u + 11 * y + 5) & 255, g = (13 * u + 29 * y + 7) & 255, b = (5 * u + 3 * y + 200) & 255;
    return r << 16 | g << 8 | b;
}

bool nearColour(std::uint32_t pixel, std::uint32_t want, int slack = 12)
{
    for (int shift : {0, 8, 16}) {
        int got = int(pixel >> shift & 255), expected = int(want >> shift & 255);
        if (std::abs(got - expected) > slack)
            return false;
    }
    return true;
}

// A 64x64 32-bit top-down TGA of one colour.
void writeStone(const std::string& path, std::uint32_t colour = stoneColour)
{
    std::ofstream(path, std::ios::binary) << oneColourTga(64, 64, colour);
}

std::string marker(const std::string& name)
{
    std::string text("\1\2\3\4\1\2\3\4\1\1\2\3\4morva\1");
    text += name;
    text += '\1';
    text.resize(256, '\0');
    return text;
}

void fillSurface(IDirectDrawSurface4* surface, std::uint32_t value)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(IDirectDrawSurface4_Lock(surface, nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr), DD_OK);
    const DWORD bytes = desc.ddpfPixelFormat.dwRGBBitCount / 8;
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
        auto* row = static_cast<std::uint8_t*>(desc.lpSurface) + y * desc.lPitch;
        for (DWORD x = 0; x < desc.dwWidth; ++x)
            std::memcpy(row + x * bytes, &value, bytes);
    }
    IDirectDrawSurface4_Unlock(surface, nullptr);
}

// The references a COM object holds, read by an AddRef and Release pair.
ULONG references(IDirectDrawSurface4* surface)
{
    if (!surface)
        return 0;
    IDirectDrawSurface4_AddRef(surface);
    return IDirectDrawSurface4_Release(surface);
}

HWND makeWindow(const char* title)
{
    return CreateWindowExA(0, "STATIC", title, WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// Another program's DirectDraw object in the same process: it takes the screen
// exclusively in 1024x768 at 16 bits, which loses every video-memory surface
// of a game in full screen, and then gives the screen back as a program
// ending does.
class OtherProgram {
public:
    OtherProgram()
    {
        window_ = makeWindow("other");
        char path[MAX_PATH];
        GetSystemDirectoryA(path, MAX_PATH);
        std::strcat(path, "\\ddraw.dll");
        using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
        auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(path), "DirectDrawCreate")));
        IDirectDraw* first = nullptr;
        if (!create || FAILED(create(nullptr, &first, nullptr)))
            return;
        IDirectDraw_QueryInterface(first, IID_IDirectDraw4, reinterpret_cast<void**>(&object_));
        IDirectDraw_Release(first);
        SetForegroundWindow(window_);
        if (object_ && SUCCEEDED(IDirectDraw4_SetCooperativeLevel(object_, window_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)))
            took_ = SUCCEEDED(IDirectDraw4_SetDisplayMode(object_, 1024, 768, 16, 0, 0));
        pumpMessages(200);
    }
    ~OtherProgram() { leave(); }
    bool tookTheScreen() const { return took_; }
    void leave()
    {
        if (object_) {
            IDirectDraw4_RestoreDisplayMode(object_);
            IDirectDraw4_SetCooperativeLevel(object_, window_, DDSCL_NORMAL);
            IDirectDraw4_Release(object_);
            object_ = nullptr;
        }
        if (window_)
            DestroyWindow(window_);
        window_ = nullptr;
    }

private:
    HWND window_ = nullptr;
    IDirectDraw4* object_ = nullptr;
    bool took_ = false;
};

struct Vertex {
    float x, y, z, rhw;
    DWORD colour, specular;
    float u, v;
};

// 0: full screen; 2: in a window of the game's size, where switching away loses nothing.
class SurfaceLossOnWine : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        settings.Windowed = GetParam();
        // In a window: a desktop that the bench's display shows whole, so the
        // window can be read back.
        if (GetParam() != 0)
            desktop.emplace(1024, 768);
        settings.gWidth = width;
        settings.gHeight = height;
        settings.Thief2Extensions = 2;
        settings.UseSysMemOverlay = 0;
        settings.OverlayColourKey = 0x0841;  // not 0: an overlay the platform emptied is not transparent
        std::strcpy(settings.TexturePath, (folder.path() + "\\").c_str());
        writeStone(folder.file("stone.tga"));
        ASSERT_TRUE(copySharedFile(MORVA_TEXTURE_FIXTURE("avi-raw32.avi"), folder.file("movie.avi")));

        window = makeWindow("game");
        char path[MAX_PATH];
        GetSystemDirectoryA(path, MAX_PATH);
        std::strcat(path, "\\ddraw.dll");
        using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
        auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(path), "DirectDrawCreate")));
        ASSERT_NE(create, nullptr);
        IDirectDraw* real = nullptr;
        ASSERT_EQ(create(nullptr, &real, nullptr), DD_OK);
        library = createDirectDraw4Proxy(real);
        ASSERT_NE(library, nullptr);

        // The game's start, as it makes its calls.
        IDirectDraw4* dd = game();
        ASSERT_EQ(IDirectDraw4_SetCooperativeLevel(dd, window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
        ASSERT_EQ(IDirectDraw4_SetDisplayMode(dd, width, height, 16, 0, 0), DD_OK);
        DDSURFACEDESC2 request{};
        request.dwSize = sizeof request;
        request.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        request.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
        request.dwBackBufferCount = 1;
        ASSERT_EQ(IDirectDraw4_CreateSurface(dd, &request, &primary, nullptr), DD_OK);
        SetForegroundWindow(window);
        pumpMessages(100);
        start3D();
        if (HasFatalFailure())
            return;
        stone = gameTexture("stone");
        video = gameTexture("movie");
        ASSERT_NE(stone.record, nullptr);
        ASSERT_NE(video.record, nullptr);
        ASSERT_NE(video.record->aviFile, nullptr);
        // A rate of 0 frames a second shows frame 0 for ever: the frame due
        // never changes, so only the library's own redraw can bring it back.
        video.record->fileInfo.dwRate = 0;
        video.record->fileInfo.dwScale = 1;
    }

    void TearDown() override
    {
        for (GameTexture* texture : {&stone, &video}) {
            if (texture->texture)
                IDirect3DTexture2_Release(texture->texture);
            if (texture->surface)
                IDirectDrawSurface4_Release(texture->surface);
        }
        objects3D.release();
        if (primary)
            IDirectDrawSurface4_Release(primary);
        if (library)
            IDirectDraw4_Release(game());
        missionReset();
        realDirectDraw4 = nullptr;
        if (window)
            DestroyWindow(window);
        settings = saved;
    }

    IDirectDraw4* game() { return reinterpret_cast<IDirectDraw4*>(library); }
    PrimarySurfaceProxy* composite() { return reinterpret_cast<PrimarySurfaceProxy*>(primary); }

    void start3D()
    {
        ASSERT_EQ(objects3D.start(game(), primary, width, height), DD_OK) << objects3D.failedStep;
    }

    struct GameTexture {
        ReplacementTexture* record = nullptr;
        IDirectDrawSurface4* surface = nullptr;  // the game's: the library's shared surface proxy
        IDirect3DTexture2* texture = nullptr;
        IDirectDrawSurface4* real() const { return reinterpret_cast<TextureSurfaceProxy*>(surface)->real; }
    };

    // A marked texture as the game loads it: the marker check, then its
    // video-memory surface and the Load of its texture.
    GameTexture gameTexture(const std::string& name)
    {
        GameTexture made;
        std::string pixels = marker(name);
        made.record = checkMarker(pixels.data());
        if (!made.record)
            return made;
        currentReplacement = made.record;
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = desc.dwHeight = 64;
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
        EXPECT_EQ(IDirectDraw4_CreateSurface(game(), &desc, &made.surface, nullptr), DD_OK);
        currentReplacement = nullptr;
        if (!made.surface)
            return made;
        EXPECT_EQ(IDirectDrawSurface4_QueryInterface(made.surface, IID_IDirect3DTexture2,
                                                     reinterpret_cast<void**>(&made.texture)),
                  DD_OK);
        if (made.texture) {
            EXPECT_EQ(IDirect3DTexture2_Load(made.texture, made.texture), DD_OK);
        }
        return made;
    }

    void quad(IDirect3DTexture2* texture, float left, float top, float right, float bottom)
    {
        Vertex v[4] = {
            {left, top, 0.5f, 1.0f, 0xFFFFFFFF, 0, 0.0f, 0.0f},
            {right, top, 0.5f, 1.0f, 0xFFFFFFFF, 0, 1.0f, 0.0f},
            {left, bottom, 0.5f, 1.0f, 0xFFFFFFFF, 0, 0.0f, 1.0f},
            {right, bottom, 0.5f, 1.0f, 0xFFFFFFFF, 0, 1.0f, 1.0f},
        };
        IDirect3DDevice3_SetTexture(objects3D.device, 0, texture);
        IDirect3DDevice3_DrawPrimitive(objects3D.device, D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, v, 4, 0);
    }

    // One frame of the game: the 3D view (background, the stone quad, the
    // video quad four times its size), the 2D layer (a white box, drawn alone:
    // the rest of the layer is left as the library cleared it) and the flip.
    HRESULT frame()
    {
        IDirect3DDevice3_BeginScene(objects3D.device);
        D3DRECT all{{0}, {0}, {width}, {height}};
        IDirect3DViewport3_Clear2(objects3D.viewport, 1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, backgroundColour,
                                  1.0f, 0);
        IDirect3DDevice3_SetTextureStageState(objects3D.device, 0, D3DTSS_MAGFILTER, D3DTFG_POINT);
        IDirect3DDevice3_SetTextureStageState(objects3D.device, 0, D3DTSS_MINFILTER, D3DTFN_POINT);
        quad(stone.texture, 100, 200, 228, 328);
        quad(video.texture, 400, 200, 656, 328);
        IDirect3DDevice3_SetTexture(objects3D.device, 0, nullptr);
        IDirect3DDevice3_EndScene(objects3D.device);

        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (SUCCEEDED(IDirectDrawSurface4_Lock(primary, nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
            for (DWORD y = 20; y < 70; ++y) {
                auto* row = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(desc.lpSurface) + y * desc.lPitch);
                for (DWORD x = 20; x < 120; ++x)
                    row[x] = hudWhite;
            }
            IDirectDrawSurface4_Unlock(primary, nullptr);
        }
        HRESULT flipped = IDirectDrawSurface4_Flip(primary, nullptr, DDFLIP_WAIT);
        pumpMessages(150);
        return flipped;
    }

    // Each of the library's surfaces with its references.
    std::map<std::string, ULONG> libraryReferences()
    {
        return {{"primary", references(composite()->realPrimary)},
                {"overlay", references(composite()->overlay)},
                {"menu", references(composite()->menuSurface)},
                {"zbuffer", references(objects3D.zbuffer)},
                {"stone", references(stone.real())},
                {"video", references(video.real())}};
    }

    // What the platform may leave in a restored surface, on Windows at least.
    void scribbleOverTheLibrarysSurfaces()
    {
        fillSurface(stone.real(), 0x00FF00FF);
        fillSurface(video.real(), 0x0000FF00);
        fillSurface(composite()->overlay, scribble565);
    }

    bool fullScreen() const { return GetParam() == 0; }

    // The game's picture on the screen: the whole screen, or the window's client
    // area; top-down 0x00RRGGBB.
    std::vector<std::uint32_t> shown()
    {
        POINT origin{0, 0};
        if (windowedMode() != 0)  // the mode played now, which Alt+Enter changes
            ClientToScreen(window, &origin);
        std::vector<std::uint32_t> pixels = captureScreen(width, height, origin).pixels;
        for (std::uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }

    void expectSamePicture(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after)
    {
        ASSERT_EQ(after.size(), before.size());
        struct Place { const char* what; int x, y; } places[] = {
            {"3D background", 300, 100}, {"3D background, bottom", 700, 550},
            {"stone texture", 164, 264}, {"stone texture, corner", 102, 202},
            {"video", 402, 202},         {"video, middle", 530, 262},
            {"video, far corner", 653, 325}, {"2D layer", 60, 40},
        };
        for (const Place& place : places) {
            std::size_t at = std::size_t(place.y) * width + place.x;
            EXPECT_EQ(after[at], before[at]) << place.what << std::hex << " " << after[at] << " was " << before[at];
        }
        int differing = 0;
        for (std::size_t i = 0; i < before.size(); ++i)
            differing += before[i] != after[i];
        EXPECT_EQ(differing, 0) << "pixels that changed";
    }

    // The game coming back after a loss: its window in front again, then its
    // Restore until the platform lets it (as a game's loop retries).
    HRESULT restoreAsTheGameDoes()
    {
        SetForegroundWindow(window);
        pumpMessages(200);
        HRESULT restored = E_FAIL;
        for (int i = 0; i < 20 && restored != DD_OK; ++i) {
            restored = IDirectDrawSurface4_Restore(primary);
            if (restored != DD_OK)
                pumpMessages(50);
        }
        return restored;
    }

    Settings saved = settings;
    std::optional<DesktopAt> desktop;
    TestFolder folder;
    HWND window = nullptr;
    DirectDraw4Proxy* library = nullptr;
    IDirectDrawSurface4* primary = nullptr;
    Game3D objects3D;
    GameTexture stone, video;
};

TEST_P(SurfaceLossOnWine, TheGameComesBackWithItsPictureTexturesAndVideo)
{
    ASSERT_EQ(frame(), DD_OK);
    const std::vector<std::uint32_t> before = shown();
    // The picture itself, before anything is lost.
    EXPECT_TRUE(nearColour(before[100 * width + 300], backgroundColour)) << std::hex << before[100 * width + 300];
    EXPECT_TRUE(nearColour(before[264 * width + 164], stoneColour)) << std::hex << before[264 * width + 164];
    EXPECT_TRUE(nearColour(before[202 * width + 402], videoPattern(0, 0, 0))) << std::hex << before[202 * width + 402];
    EXPECT_TRUE(nearColour(before[262 * width + 530], videoPattern(32, 15, 0))) << std::hex << before[262 * width + 530];
    EXPECT_TRUE(nearColour(before[40 * width + 60], 0xFFFFFF, 7)) << std::hex << before[40 * width + 60];
    const auto referencesBefore = libraryReferences();

    for (const char* way : {"the game's Restore", "flipping alone"}) {
        SCOPED_TRACE(way);
        if (fullScreen())
            scribbleOverTheLibrarysSurfaces();
        {
            OtherProgram other;
            ASSERT_TRUE(other.tookTheScreen());
            if (!fullScreen()) {
                // In a window the game shares the desktop and has nothing to lose.
                for (IDirectDrawSurface4* surface : {primary, objects3D.zbuffer, stone.real(), video.real()})
                    EXPECT_EQ(IDirectDrawSurface4_IsLost(surface), DD_OK);
                other.leave();
                SetForegroundWindow(window);
                pumpMessages(200);
                ASSERT_EQ(frame(), DD_OK);
                expectSamePicture(before, shown());
                EXPECT_EQ(libraryReferences(), referencesBefore) << "no reference gained or lost";
                continue;
            }
            EXPECT_EQ(IDirectDrawSurface4_IsLost(primary), DDERR_SURFACELOST) << "the loss is real";
            EXPECT_EQ(IDirectDrawSurface4_IsLost(objects3D.zbuffer), DDERR_SURFACELOST);
            EXPECT_EQ(IDirectDrawSurface4_IsLost(stone.real()), DDERR_SURFACELOST);
            // While another program has the screen the game is told, and nothing is taken from it.
            EXPECT_NE(IDirectDrawSurface4_Restore(primary), DD_OK);
            // (Wine fills a lost overlay all the same, which would hide a
            // missing clear: the first round flips only once back.)
            if (std::string(way) == "flipping alone") {
                EXPECT_EQ(IDirectDrawSurface4_Flip(primary, nullptr, DDFLIP_WAIT), DD_OK);
            }
            other.leave();
        }
        if (std::string(way) == "the game's Restore") {
            ASSERT_EQ(restoreAsTheGameDoes(), DD_OK) << "the game's mode is set again and its primary restored";
        } else {
            SetForegroundWindow(window);
            pumpMessages(200);
            // The frame that finds the chain lost: its Flip restores everything and shows it.
            EXPECT_EQ(frame(), DD_OK);
        }
        EXPECT_EQ(IDirectDrawSurface4_IsLost(primary), DD_OK);
        EXPECT_EQ(IDirectDrawSurface4_IsLost(objects3D.zbuffer), DD_OK) << "the Z-buffer restored with the chain";
        EXPECT_EQ(IDirectDrawSurface4_IsLost(stone.real()), DD_OK);
        EXPECT_EQ(IDirectDrawSurface4_IsLost(video.real()), DD_OK);

        ASSERT_EQ(frame(), DD_OK);
        expectSamePicture(before, shown());
        EXPECT_EQ(libraryReferences(), referencesBefore) << "no reference gained or lost";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SurfaceLossOnWine, testing::Values(0, 2),
                         [](const auto& info) { return info.param == 0 ? "FullScreen" : "Windowed"; });

// The reload key, pressed as a player does while the game runs: the stone's
// file changed on disk, and the frames after the press show the new picture
// (the press is seen at the Flip, which loads the file into the game's own
// texture for the next frame). Before the press the old picture stays.
using ReloadKeyOnWine = SurfaceLossOnWine;

TEST_P(ReloadKeyOnWine, AChangedFileShowsAfterThePress)
{
    constexpr std::uint32_t newStone = 0xC04020;
    settings.ReloadKey = VK_F5;
    ASSERT_EQ(frame(), DD_OK);
    ASSERT_TRUE(nearColour(shown()[264 * width + 164], stoneColour)) << std::hex << shown()[264 * width + 164];

    writeStone(folder.file("stone.tga"), newStone);
    ASSERT_TRUE(touchLater(folder.file("stone.tga")));

    ASSERT_EQ(frame(), DD_OK);
    EXPECT_TRUE(nearColour(shown()[264 * width + 164], stoneColour)) << "reloaded without the key";

    sendKey(VK_F5, false);
    ASSERT_TRUE(waitForKeyDown(VK_F5, 2000)) << "F5 never reached the key state";
    std::vector<std::uint32_t> after;
    for (int frames = 0; frames < 2; ++frames) {
        ASSERT_EQ(frame(), DD_OK);
        after = shown();
        if (nearColour(after[264 * width + 164], newStone))
            break;
    }
    sendKey(VK_F5, true);
    waitForKeyUp(VK_F5, 2000);
    EXPECT_TRUE(nearColour(after[264 * width + 164], newStone)) << std::hex << after[264 * width + 164];
    EXPECT_TRUE(nearColour(after[202 * width + 102], newStone)) << "the stone's corner";
    EXPECT_TRUE(nearColour(after[100 * width + 300], backgroundColour)) << "the rest of the picture as before";
    EXPECT_TRUE(nearColour(after[40 * width + 60], 0xFFFFFF, 7)) << "the 2D layer";
}

INSTANTIATE_TEST_SUITE_P(Modes, ReloadKeyOnWine, testing::Values(0, 2),
                         [](const auto& info) { return info.param == 0 ? "FullScreen" : "Windowed"; });
// Alt+Enter while the game plays, as often as the player presses it: full
// screen and a window of the game's size in turn, from either side. After
// each switch the same picture (3D view, replaced texture, video, 2D layer) is
// on the screen, the desktop is in the game's mode in full screen and in its
// own in the window, the game's objects are the ones it had, and at the end no
// real object is left behind.
class AltEnterOnWine : public SurfaceLossOnWine {
protected:
    void SetUp() override
    {
        SurfaceLossOnWine::SetUp();
        if (library && library->real) {
            realObject = library->real;
            IDirectDraw4_AddRef(realObject);
        }
    }
    void TearDown() override
    {
        SurfaceLossOnWine::TearDown();
        // Every real surface holds the real object: only the test's reference is left.
        if (realObject) {
            EXPECT_EQ(IDirectDraw4_Release(realObject), 0u) << "real objects left behind";
        }
    }

    // The display's mode now, or (ENUM_REGISTRY_SETTINGS) the desktop's own,
    // which leaving full screen puts back.
    static std::pair<DWORD, DWORD> displayMode(DWORD which = ENUM_CURRENT_SETTINGS)
    {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        EnumDisplaySettingsA(nullptr, which, &mode);
        return {mode.dmPelsWidth, mode.dmPelsHeight};
    }

    // The key as the player's keyboard sends it to the focused window.
    void pressAltEnter()
    {
        PostMessageA(window, WM_SYSKEYDOWN, VK_RETURN, LPARAM(1) | LPARAM(1) << 29);
        PostMessageA(window, WM_SYSCHAR, '\r', LPARAM(1) | LPARAM(1) << 29);
        PostMessageA(window, WM_SYSKEYUP, VK_RETURN, LPARAM(1) | LPARAM(1) << 29 | LPARAM(3) << 30);
        pumpMessages(50);
    }

    // Four presses, each followed by the picture read back and compared with
    // the first, the display's mode, the game's objects and the references.
    void switchBackAndForth();

    IDirectDraw4* realObject = nullptr;
};

void AltEnterOnWine::switchBackAndForth()
{
    ASSERT_EQ(frame(), DD_OK);
    const std::vector<std::uint32_t> before = shown();
    EXPECT_TRUE(nearColour(before[264 * width + 164], stoneColour)) << std::hex << before[264 * width + 164];
    EXPECT_TRUE(nearColour(before[202 * width + 402], videoPattern(0, 0, 0))) << std::hex << before[202 * width + 402];
    const auto referencesBefore = libraryReferences();
    IDirectDrawSurface4* const gamesPrimary = primary;
    DDSURFACEDESC2 descBefore{};
    descBefore.dwSize = sizeof descBefore;
    ASSERT_EQ(IDirectDrawSurface4_GetSurfaceDesc(primary, &descBefore), DD_OK);

    bool inWindow = !fullScreen();
    for (int press = 1; press <= 4; ++press) {
        SCOPED_TRACE(press);
        // What the platform may leave in a surface the change of mode went
        // through, on Windows at least: the switch must fill them again.
        scribbleOverTheLibrarysSurfaces();
        pressAltEnter();
        // The frame in play when the key came still goes out as it was drawn;
        // the switch follows its Flip.
        ASSERT_EQ(frame(), DD_OK);
        inWindow = !inWindow;
        SetForegroundWindow(window);
        pumpMessages(200);
        const std::pair<DWORD, DWORD> gamesMode{DWORD(width), DWORD(height)};
        EXPECT_EQ(displayMode(), inWindow ? displayMode(ENUM_REGISTRY_SETTINGS) : gamesMode)
            << (inWindow ? "in a window" : "full screen");
        if (inWindow) {
            RECT client{};
            ASSERT_TRUE(GetClientRect(window, &client));
            EXPECT_EQ(client.right, width);
            EXPECT_EQ(client.bottom, height);
            EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_CAPTION, WS_CAPTION) << "a normal window";
            // The desktop's own mode is larger than the bench's display shows:
            // the player moves the window where it can be read back.
            SetWindowPos(window, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            pumpMessages(100);
        } else {
            EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & (WS_CAPTION | WS_POPUP), 0) << "no frame";
        }
        ASSERT_EQ(frame(), DD_OK);
        expectSamePicture(before, shown());
        // The game's objects are the ones it had, and answer as they did.
        EXPECT_EQ(primary, gamesPrimary);
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        ASSERT_EQ(IDirectDrawSurface4_GetSurfaceDesc(primary, &desc), DD_OK);
        EXPECT_EQ(std::memcmp(&desc, &descBefore, sizeof desc), 0);
        DDSURFACEDESC2 mode{};
        mode.dwSize = sizeof mode;
        ASSERT_EQ(IDirectDraw4_GetDisplayMode(game(), &mode), DD_OK);
        EXPECT_EQ(mode.dwWidth, DWORD(width));
        EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 16u);
        EXPECT_EQ(IDirectDrawSurface4_IsLost(primary), DD_OK);
        for (IDirectDrawSurface4* surface : {objects3D.zbuffer, stone.real(), video.real()})
            EXPECT_EQ(IDirectDrawSurface4_IsLost(surface), DD_OK);
        if (press % 2 == 0) {
            EXPECT_EQ(libraryReferences(), referencesBefore) << "no reference gained or lost";
        }
    }
}

TEST_P(AltEnterOnWine, SwitchesBothWaysWithThePictureTexturesAndVideo) { switchBackAndForth(); }

// The same with the 3D view drawn at twice the size and filtered down: the
// big surfaces stay the device's across the switches.
class AltEnterWithRenderScaleOnWine : public AltEnterOnWine {
protected:
    void SetUp() override
    {
        settings.RenderScale = 2;
        AltEnterOnWine::SetUp();
        ASSERT_NE(composite()->bigSurface, nullptr);
    }
};

TEST_P(AltEnterWithRenderScaleOnWine, SwitchesBothWaysWithTheBigPicture) { switchBackAndForth(); }

INSTANTIATE_TEST_SUITE_P(Modes, AltEnterWithRenderScaleOnWine, testing::Values(0, 2),
                         [](const auto& info) { return info.param == 0 ? "FromFullScreen" : "FromAWindow"; });

INSTANTIATE_TEST_SUITE_P(Modes, AltEnterOnWine, testing::Values(0, 2),
                         [](const auto& info) { return info.param == 0 ? "FromFullScreen" : "FromAWindow"; });

}  // namespace
