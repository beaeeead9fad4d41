// RenderScale on the recording fakes: the game's whole 3D frame (Z-buffer,
// device, viewport, clears, draws, the Flip) played at k = 1 and at k = 2, 3, 4
// gives the game the same bytes back; the platform gets the big surfaces and
// every pixel rectangle and screen position times k, and the back buffer gets
// the box filter of the big picture.
#include "present/primary_surface_proxy.h"
#include "proxies/direct3d_proxies.h"
#include "proxies/proxy.h"
#include "startup/settings.h"

#include "fake_com.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr GUID someDevice = {0x6d6f7276, 0x0005, 0x0006, {8, 7, 6, 5, 4, 3, 2, 1}};

struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};
constexpr DWORD vertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
static_assert(sizeof(Vertex) == 32);

template <typename T>
void keep(Bytes& seen, const T& value)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    seen.insert(seen.end(), bytes, bytes + sizeof value);
}

// One frame of the game on fresh fakes; `seen` is every result and every
// byte the game is handed back, in order.
class GameFrame {
public:
    explicit GameFrame(int scale, std::map<std::string, HRESULT> refused = {}, HWND window = nullptr)
    {
        fakes->refusedSurfaces = std::move(refused);
        settings.gWidth = 800;
        settings.gHeight = 600;
        settings.UseSysMemOverlay = 0;
        settings.AnisotropicFiltering = 0;
        settings.Thief2Extensions = 0;
        settings.RenderScale = scale;
        fakes->screenWidth = 800;
        fakes->screenHeight = 600;
        primary = createPrimarySurfaceProxy(fakes->directDraw4.com(), window);
        d3d = reinterpret_cast<IDirect3D3*>(wrapReal<Direct3D3Proxy>(fakes->direct3D.com()));
    }

    void play()
    {
        IDirectDrawSurface4* back = com(primary);
        primary->setMenuMode(false);
        DDSURFACEDESC2 z{};
        z.dwSize = sizeof z;
        z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        z.dwWidth = 800;
        z.dwHeight = 600;
        z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        z.ddpfPixelFormat.dwSize = sizeof z.ddpfPixelFormat;
        z.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
        z.ddpfPixelFormat.dwZBufferBitDepth = 32;
        z.ddpfPixelFormat.dwZBitMask = 0xFFFFFF00;
        keep(seen, IDirectDraw4_CreateSurface(fakes->directDraw4.com(), &z, &zbuffer, nullptr));
        keep(seen, IDirectDrawSurface4_AddAttachedSurface(back, zbuffer));
        keep(seen, IDirect3D3_CreateDevice(d3d, someDevice, back, &device, nullptr));
        keep(seen, IDirect3D3_CreateViewport(d3d, &viewport, nullptr));
        keep(seen, IDirect3DDevice3_AddViewport(device, viewport));

        D3DVIEWPORT2 view{};
        view.dwSize = sizeof view;
        view.dwX = 10;
        view.dwY = 20;
        view.dwWidth = 780;
        view.dwHeight = 560;
        view.dvClipX = -1.0f;
        view.dvClipY = 1.0f;
        view.dvClipWidth = 2.0f;
        view.dvClipHeight = 2.0f;
        view.dvMinZ = 0.0f;
        view.dvMaxZ = 1.0f;
        keep(seen, IDirect3DViewport3_SetViewport2(viewport, &view));
        keep(seen, view);
        keep(seen, IDirect3DDevice3_SetCurrentViewport(device, viewport));
        D3DVIEWPORT2 readBack{};
        readBack.dwSize = sizeof readBack;
        keep(seen, IDirect3DViewport3_GetViewport2(viewport, &readBack));
        keep(seen, readBack);

        // A version-1 viewport whose scales a third of three times would not give back.
        D3DVIEWPORT old{};
        old.dwSize = sizeof old;
        old.dwX = 1;
        old.dwY = 2;
        old.dwWidth = 797;
        old.dwHeight = 597;
        old.dvScaleX = 398.7f;
        old.dvScaleY = 0.1f;
        old.dvMaxX = 1.0f;
        old.dvMaxY = 1.0f;
        old.dvMaxZ = 1.0f;
        keep(seen, IDirect3DViewport3_SetViewport(viewport, &old));
        D3DVIEWPORT oldBack{};
        oldBack.dwSize = sizeof oldBack;
        keep(seen, IDirect3DViewport3_GetViewport(viewport, &oldBack));
        keep(seen, oldBack);

        D3DRECT clears[2] = {{0, 0, 800, 600}, {5, 6, 795, 594}};
        keep(seen, IDirect3DViewport3_Clear2(viewport, 2, clears, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x182030,
                                             1.0f, 0));
        keep(seen, IDirect3DViewport3_Clear(viewport, 1, clears + 1, D3DCLEAR_TARGET));
        keep(seen, clears);

        keep(seen, IDirect3DDevice3_BeginScene(device));
        keep(seen, IDirect3DDevice3_DrawPrimitive(device, D3DPT_TRIANGLELIST, vertexFormat, vertices, 3, D3DDP_WAIT));
        WORD indices[3] = {2, 1, 0};
        keep(seen, IDirect3DDevice3_DrawIndexedPrimitive(device, D3DPT_TRIANGLELIST, vertexFormat, vertices, 3,
                                                         indices, 3, D3DDP_WAIT));
        keep(seen, vertices);
        keep(seen, IDirect3DDevice3_EndScene(device));

        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        keep(seen, IDirectDrawSurface4_GetSurfaceDesc(back, &desc));
        keep(seen, desc);
        keep(seen, IDirectDrawSurface4_Flip(back, nullptr, DDFLIP_WAIT));
    }

    void releaseAll()
    {
        keep(seen, IDirect3DViewport3_Release(viewport));
        keep(seen, IDirect3DDevice3_Release(device));
        keep(seen, IDirectDrawSurface4_Release(zbuffer));
        keep(seen, IDirect3D3_Release(d3d));
        keep(seen, IDirectDrawSurface4_Release(com(primary)));
    }

    static IDirectDrawSurface4* com(PrimarySurfaceProxy* proxy) { return reinterpret_cast<IDirectDrawSurface4*>(proxy); }

    std::unique_ptr<FakeDirectX> fakes = std::make_unique<FakeDirectX>();
    PrimarySurfaceProxy* primary = nullptr;
    IDirect3D3* d3d = nullptr;
    IDirectDrawSurface4* zbuffer = nullptr;
    IDirect3DDevice3* device = nullptr;
    IDirect3DViewport3* viewport = nullptr;
    Vertex vertices[3] = {{0.5f, 0.25f, 1.5f, 1, 0xFF00FF00, 0, 0, 0},
                          {799.0f, 12.75f, 0.5f, 0.5f, 0xFFFF0000, 0, 1, 0},
                          {400.0f, 599.5f, 0.25f, 1, 0xFF0000FF, 0, 0, 1}};
    Bytes seen;
};

class RenderScaleSequence : public testing::TestWithParam<int> {
protected:
    void TearDown() override { settings = saved; }
    Settings saved = settings;
};

// The k x k mean of each block, rounded, per byte: the picture a box filter gives.
std::uint32_t boxOf(const FakeSurface& big, DWORD x, DWORD y, DWORD k)
{
    std::uint32_t out = 0;
    for (int channel = 0; channel < 4; ++channel) {
        std::uint32_t sum = 0;
        for (DWORD dy = 0; dy < k; ++dy)
            for (DWORD dx = 0; dx < k; ++dx)
                sum += (big.pixel(x * k + dx, y * k + dy) >> (8 * channel)) & 0xFF;
        out |= ((sum + k * k / 2) / (k * k)) << (8 * channel);
    }
    return out;
}

TEST_P(RenderScaleSequence, TheGameSeesWhatItSeesAtScaleOne)
{
    const DWORD k = DWORD(GetParam());
    GameFrame plain(1);
    plain.play();
    GameFrame scaled(GetParam());
    ASSERT_NE(scaled.primary->bigSurface, nullptr);
    FakeSurface* big = scaled.fakes->surface(scaled.fakes->nameOf(scaled.primary->bigSurface));
    ASSERT_NE(big, nullptr);
    for (DWORD y = 0; y < big->description.dwHeight; ++y)
        for (DWORD x = 0; x < big->description.dwWidth; ++x)
            big->setPixel(x, y, (x * 2654435761u) ^ (y * 40503u) ^ (x * y));
    scaled.play();

    EXPECT_EQ(scaled.seen, plain.seen) << "results, descriptions, the viewport read back, the game's vertices";

    // The platform: the device on the big surface, with a big Z-buffer of the
    // game's format attached to it; the game's own stays on the back buffer.
    EXPECT_EQ(big->description.dwWidth, 800 * k);
    EXPECT_EQ(big->description.dwHeight, 600 * k);
    EXPECT_EQ(big->description.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_TRUE(big->description.ddsCaps.dwCaps & DDSCAPS_3DDEVICE);
    EXPECT_EQ(scaled.fakes->direct3D.deviceSurfaces, std::vector<const void*>{big});
    EXPECT_EQ(plain.fakes->direct3D.deviceSurfaces, std::vector<const void*>{plain.fakes->surface("back")});
    ASSERT_EQ(big->attachments.size(), 1u);
    const FakeSurface& bigDepth = *big->attachments[0];
    EXPECT_EQ(bigDepth.description.dwWidth, 800 * k);
    EXPECT_EQ(bigDepth.description.dwHeight, 600 * k);
    const SurfaceRequest* depthAsked = scaled.fakes->request(bigDepth.name);
    ASSERT_NE(depthAsked, nullptr);
    EXPECT_EQ(depthAsked->desc.ddpfPixelFormat.dwZBufferBitDepth, 32u);
    EXPECT_EQ(depthAsked->desc.ddpfPixelFormat.dwZBitMask, 0xFFFFFF00u);
    ASSERT_EQ(scaled.fakes->surface("back")->attachments.size(), 1u);
    EXPECT_EQ(scaled.fakes->surface("back")->attachments[0]->name, "zbuffer");

    // Every pixel rectangle times k; clip space as it was.
    const FakeViewport& view = scaled.fakes->viewport;
    ASSERT_TRUE(view.set2 && view.set1);
    EXPECT_EQ(view.set2->dwX, 10 * k);
    EXPECT_EQ(view.set2->dwY, 20 * k);
    EXPECT_EQ(view.set2->dwWidth, 780 * k);
    EXPECT_EQ(view.set2->dwHeight, 560 * k);
    EXPECT_EQ(view.set2->dvClipX, -1.0f);
    EXPECT_EQ(view.set2->dvClipWidth, 2.0f);
    EXPECT_EQ(view.set1->dwWidth, 797 * k);
    volatile float scaledX = 398.7f;  // rounded to a float, as the proxy's copy is
    scaledX = scaledX * float(k);
    EXPECT_EQ(view.set1->dvScaleX, scaledX);
    EXPECT_EQ(view.set1->dvMaxX, 1.0f);
    const LONG s = LONG(k);
    ASSERT_EQ(view.clears.size(), 2u);
    EXPECT_EQ(view.clears[0], (std::vector<FakeRect>{{0, 0, 800 * s, 600 * s}, {5 * s, 6 * s, 795 * s, 594 * s}}));
    EXPECT_EQ(view.clears[1], (std::vector<FakeRect>{{5 * s, 6 * s, 795 * s, 594 * s}}));

    // Screen positions times k in a copy; depth clamped as always, the rest as the game gave it.
    for (const auto* draws : {&scaled.fakes->device.draws, &scaled.fakes->device.indexedDraws}) {
        ASSERT_EQ(draws->size(), 1u);
        const DrawCall& drawn = draws->front();
        EXPECT_NE(drawn.vertices, scaled.vertices) << "never the game's own buffer";
        ASSERT_EQ(drawn.vertexBytes.size(), sizeof scaled.vertices);
        Vertex sent[3];
        std::memcpy(sent, drawn.vertexBytes.data(), sizeof sent);
        for (int i = 0; i < 3; ++i) {
            Vertex want = plain.vertices[i];
            want.x *= float(k);
            want.y *= float(k);
            EXPECT_EQ(0, std::memcmp(&sent[i], &want, sizeof want)) << i;
        }
    }

    // The back buffer holds the big picture box-filtered, before the composite.
    const FakeSurface& back = *scaled.fakes->surface("back");
    for (DWORD y = 0; y < 600; y += 37)
        for (DWORD x = 0; x < 800; x += 13)
            ASSERT_EQ(back.pixel(x, y), boxOf(*big, x, y, k)) << x << "," << y;
    ASSERT_EQ(back.pixel(799, 599), boxOf(*big, 799, 599, k));
    EXPECT_EQ(big->locks.size(), 1u);
    EXPECT_EQ(big->locksHeld, 0);
    EXPECT_EQ(back.locksHeld, 0);

    plain.releaseAll();
    scaled.releaseAll();
    EXPECT_EQ(scaled.seen, plain.seen) << "the releases' counts";
    EXPECT_EQ(scaled.fakes->references()[big->name], 0u);
    EXPECT_EQ(scaled.fakes->references()[bigDepth.name], 0u);
    EXPECT_EQ(scaled.fakes->references()["viewport"], 0u);
    EXPECT_EQ(scaled.fakes->overReleases, (std::map<std::string, int>{}));
}

// A device that filters textures bilinearly and blends by source alpha, as
// the cards of the time and Wine's report in D3DDEVICEDESC.
D3DDEVICEDESC filteringDevice()
{
    D3DDEVICEDESC caps{};
    caps.dwSize = sizeof caps;
    caps.dwFlags = D3DDD_TRICAPS;
    caps.dpcTriCaps.dwSize = sizeof caps.dpcTriCaps;
    caps.dpcTriCaps.dwTextureFilterCaps = D3DPTFILTERCAPS_LINEAR | D3DPTFILTERCAPS_MINFLINEAR |
                                          D3DPTFILTERCAPS_MAGFLINEAR;
    caps.dpcTriCaps.dwSrcBlendCaps = D3DPBLENDCAPS_SRCALPHA;
    caps.dpcTriCaps.dwDestBlendCaps = D3DPBLENDCAPS_INVSRCALPHA;
    caps.dwMaxTextureWidth = caps.dwMaxTextureHeight = 4096;
    return caps;
}

// The game's own states before its frame: a value of its own in every render
// state and every stage state of the first two stages, so one the filter
// changed and did not set back shows.
void seedGameStates(FakeDevice& device)
{
    for (DWORD state = 1; state < 160; ++state)
        device.renderState(state) = 0x5A00 + state;
    for (DWORD stage = 0; stage < 2; ++stage)
        for (DWORD state = 1; state < 30; ++state)
            device.stageValue(stage, state) = 0x7100 + stage * 0x40 + state;
    device.boundTexture(0) = nullptr;
}

// With a device that can, the Flip filters on the device: the big surface as
// a texture drawn into the back buffer (one pass for 2, four for 3 and 4),
// and nothing locked. Afterwards the device holds exactly what it held with
// the processor's filter: the game's render target (the big surface), its
// viewport, its texture and every state.
TEST_P(RenderScaleSequence, TheDeviceFiltersAndLeavesTheGamesDeviceAsItWas)
{
    const int k = GetParam();
    GameFrame processor(k);
    seedGameStates(processor.fakes->device);
    processor.play();
    GameFrame onDevice(k);
    onDevice.fakes->device.caps = filteringDevice();
    seedGameStates(onDevice.fakes->device);
    onDevice.play();
    EXPECT_EQ(onDevice.seen, processor.seen);

    FakeDevice& device = onDevice.fakes->device;
    FakeSurface& big = *onDevice.fakes->surface(onDevice.fakes->nameOf(onDevice.primary->bigSurface));
    EXPECT_TRUE(big.description.ddsCaps.dwCaps & DDSCAPS_TEXTURE);
    EXPECT_EQ(big.locks.size(), 0u) << "the big picture stays on the device";
    EXPECT_EQ(processor.fakes->surface(processor.fakes->nameOf(processor.primary->bigSurface))->locks.size(), 1u);
    // The game's two draws, then the filter's passes into the back buffer.
    const std::size_t passes = k == 2 ? 1 : 4;
    ASSERT_EQ(device.draws.size(), 1 + passes);
    EXPECT_EQ(device.drawTargets[0], big.name);
    for (std::size_t n = 1; n <= passes; ++n) {
        EXPECT_EQ(device.drawTargets[n], "back") << n;
        EXPECT_EQ(device.draws[n].vertexFormat, DWORD(D3DFVF_TLVERTEX));
        EXPECT_EQ(device.draws[n].count, 4u);
    }
    EXPECT_NE(std::find(device.textures.begin(), device.textures.end(),
                        TextureBinding{0, onDevice.primary->bigTexture}),
              device.textures.end());

    const FakeDevice& left = processor.fakes->device;
    EXPECT_EQ(device.renderStates, left.renderStates);
    EXPECT_EQ(device.stageValues, left.stageValues);
    EXPECT_EQ(device.boundTextures, left.boundTextures);
    EXPECT_EQ(device.renderTarget, onDevice.primary->bigSurface);
    EXPECT_EQ(device.currentViewport, onDevice.fakes->viewport.com());
    processor.releaseAll();
    onDevice.releaseAll();
    EXPECT_EQ(onDevice.seen, processor.seen);
    auto references = onDevice.fakes->references();
    for (const auto& viewport : onDevice.fakes->moreViewports) {
        EXPECT_EQ(viewport->refCount, 0u) << "the filter's own viewport, let go";
        references.erase(viewport->name);
    }
    EXPECT_EQ(references, processor.fakes->references());
    EXPECT_EQ(onDevice.fakes->overReleases, (std::map<std::string, int>{}));
}

const char* const scaleNames[] = {"", "", "k2", "k3", "k4"};
INSTANTIATE_TEST_SUITE_P(Scales, RenderScaleSequence, testing::Values(2, 3, 4),
                         [](const auto& info) { return std::string(scaleNames[info.param]); });

class RenderScaleFallback : public testing::Test {
protected:
    void TearDown() override { settings = saved; }
    Settings saved = settings;
};

// Any other value is 1: no big surface, real viewports, the back buffer drawn into.
TEST_F(RenderScaleFallback, OtherValuesAreScaleOne)
{
    for (int value : {0, 1, 5, -2}) {
        SCOPED_TRACE(value);
        GameFrame frame(value);
        frame.play();
        EXPECT_EQ(frame.primary->bigSurface, nullptr);
        EXPECT_EQ(frame.viewport, frame.fakes->viewport.com()) << "the real viewport";
        EXPECT_EQ(frame.fakes->direct3D.deviceSurfaces, std::vector<const void*>{frame.fakes->surface("back")});
        EXPECT_EQ(frame.fakes->viewport.set2->dwWidth, 780u);
        frame.releaseAll();
    }
}

// Windows answers DDERR_OUTOFVIDEOMEMORY for a surface the card has no room
// for: without its big surface (made with the primary), or its big Z-buffer
// (made when the game attaches its own), the 3D view is drawn at the screen's
// size as at k = 1, and the game sees the same.
TEST_F(RenderScaleFallback, NoRoomForTheBigSurfacesIsScaleOne)
{
    GameFrame plain(1);
    plain.play();
    plain.releaseAll();
    // The big surface asked for as a texture the device draws into ("back2")
    // and then as a plain off-screen one ("back3"), both refused; or its Z-buffer.
    const std::vector<std::vector<const char*>> refusals = {{"back2", "back3"}, {"zbuffer2"}};
    for (const auto& names : refusals) {
        const char* refused = names.back();
        SCOPED_TRACE(refused);
        std::map<std::string, HRESULT> refusing;
        for (const char* name : names)
            refusing[name] = DDERR_OUTOFVIDEOMEMORY;
        GameFrame frame(2, refusing);
        frame.play();
        for (const char* name : names)
            EXPECT_NE(frame.fakes->request(name), nullptr) << name << " asked for";
        EXPECT_EQ(frame.primary->bigSurface, nullptr);
        EXPECT_EQ(frame.primary->renderScale, 1);
        EXPECT_EQ(frame.viewport, frame.fakes->viewport.com()) << "the real viewport";
        EXPECT_EQ(frame.fakes->direct3D.deviceSurfaces, std::vector<const void*>{frame.fakes->surface("back")});
        EXPECT_EQ(frame.fakes->viewport.set2->dwWidth, 780u);
        frame.releaseAll();
        EXPECT_EQ(frame.seen, plain.seen);
        for (const auto& [name, count] : frame.fakes->references())
            EXPECT_EQ(count, name == "dd" || name == "texture" ? 1u : 0u) << name;
    }
}

// After a loss the big surfaces come back with everything else the library owns.
TEST_F(RenderScaleFallback, ALossRestoresTheBigSurfaces)
{
    GameFrame frame(2);
    frame.play();
    frame.primary->surfacesLost = true;
    frame.fakes->clearLog();
    EXPECT_EQ(IDirectDrawSurface4_Restore(GameFrame::com(frame.primary)), DD_OK);
    const auto& calls = frame.fakes->calls;
    for (const char* restored : {"back2.Restore", "zbuffer2.Restore", "primary.Restore", "zbuffer.Restore"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), restored), calls.end()) << restored;
    frame.releaseAll();
}

// In a window the big picture is filtered into the window's own back buffer,
// which is what the window shows. When the desktop's mode changed (Windows
// answers DDERR_WRONGMODE to Restore then) the big surfaces are made again and
// the device is pointed at the new big one, not at the window's new back buffer.
class RenderScaleWindow : public RenderScaleFallback {
protected:
    void SetUp() override
    {
        settings.Windowed = 2;
        window = CreateWindowExA(0, "STATIC", "game", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(window);
        backBufferDevice = nullptr;
        RenderScaleFallback::TearDown();
    }
    HWND window = nullptr;
};

TEST_F(RenderScaleWindow, TheWindowShowsTheFilteredPictureAndARemadeDesktopRemakesTheBigSurfaces)
{
    GameFrame frame(2, {}, window);
    ASSERT_NE(frame.primary->bigSurface, nullptr);
    FakeSurface& big = *frame.fakes->surface("back2");
    ASSERT_EQ(big.com(), frame.primary->bigSurface);
    for (DWORD y = 0; y < 1200; ++y)
        for (DWORD x = 0; x < 1600; ++x)
            big.setPixel(x, y, x * 0x10203u + y * 0x30201u);
    frame.play();
    FakeSurface& back = *frame.fakes->surface("back");
    EXPECT_EQ(frame.fakes->direct3D.deviceSurfaces, std::vector<const void*>{&big});
    for (DWORD y = 0; y < 600; y += 41)
        for (DWORD x = 0; x < 800; x += 17)
            ASSERT_EQ(back.pixel(x, y), boxOf(big, x, y, 2)) << x << "," << y;
    const auto& shown = frame.fakes->surface("primary")->blts;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().source, "back") << "the window shows its back buffer";

    for (const char* name : {"primary", "back", "back2", "zbuffer", "zbuffer2"})
        frame.fakes->surface(name)->lost = DDERR_WRONGMODE;
    frame.fakes->clearLog();
    EXPECT_EQ(IDirectDrawSurface4_Flip(GameFrame::com(frame.primary), nullptr, DDFLIP_WAIT), DD_OK);
    FakeSurface* remadeBig = frame.fakes->surface(frame.fakes->nameOf(frame.primary->bigSurface));
    ASSERT_NE(remadeBig, nullptr);
    EXPECT_NE(remadeBig, &big);
    EXPECT_EQ(remadeBig->description.dwWidth, 1600u);
    EXPECT_NE(remadeBig->com(), frame.primary->RealBackBuffer());
    ASSERT_EQ(remadeBig->attachments.size(), 1u);
    EXPECT_EQ(remadeBig->attachments[0]->description.dwWidth, 1600u);
    EXPECT_EQ(frame.fakes->argumentsOf("device.SetRenderTarget"), (std::vector<std::uintptr_t>{
                  reinterpret_cast<std::uintptr_t>(remadeBig), 0}))
        << "the device draws into the new big surface";
    EXPECT_EQ(std::count(frame.fakes->calls.begin(), frame.fakes->calls.end(), "device.SetRenderTarget"), 1)
        << "and never into the window's back buffer";
    frame.releaseAll();
    for (const auto& [name, count] : frame.fakes->references())
        EXPECT_EQ(count, name == "dd" || name == "texture" ? 1u : 0u) << name;
}

}  // namespace
