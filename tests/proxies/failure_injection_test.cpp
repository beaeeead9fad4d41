// Every operation that calls the platform more than once, against the
// recording fakes: a plain run counts its N platform calls, then one case per
// k in 1..N runs it again with call k failing. Each case checks that nothing
// crashes, that no surface is left locked, that the caller is not told of a
// success the failure took away, that the result is the one the game relies on
// for that failure, and that every fake ends with the references it started
// with once everything is released.
//
// The cases are counted when the test program starts (GoogleTest evaluates
// the parameter lists then), so each failing call is a case of its own, named
// after the call: PrimaryConstructionTest.SurvivesEachFailingCall/Overlay2_k04_primaryGetAttachedSurface.
#include "present/primary_surface_proxy.h"
#include "present/screenshot.h"
#include "present/screenshot_layout.h"
#include "present/window_switch.h"
#include "present/windowed.h"
#include "proxies/direct3d_proxies.h"
#include "proxies/directdraw4_proxy.h"
#include "startup/lifecycle.h"
#include "startup/settings.h"
#include "textures/formats/formats.h"
#include "textures/registry.h"
#include "textures/texture_proxies.h"
#include "textures/video_textures.h"

#include "fake_com.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using Counts = std::map<std::string, ULONG>;

constexpr std::int32_t screenWidth = 320, screenHeight = 240;

DDSURFACEDESC2 emptyDesc()
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    return desc;
}

std::string methodOf(const std::string& call) { return call.substr(call.find('.') + 1); }

// The failure the fake gave that call; DD_OK for no call.
HRESULT failureOf(const std::string& call)
{
    return call.empty() ? HRESULT(DD_OK) : FakeDirectX::failureFor(methodOf(call));
}

// Without the surface or its texture interface a replacement cannot be loaded.
bool failsALoad(const std::string& call)
{
    return methodOf(call) == "CreateSurface" || methodOf(call) == "QueryInterface";
}

// One operation over a fresh set of fakes. prepare() makes what the operation
// needs (not counted), operate() is the operation whose calls are counted,
// check() holds the expectations for the call that failed ("" for none), and
// letGo() releases everything the case made. Settings and the registry are
// put back as they were.
class Operation {
public:
    Operation()
    {
        settings.gWidth = screenWidth;
        settings.gHeight = screenHeight;
        settings.OverlayColourKey = 0x1234;
        settings.UseSysMemOverlay = 0;
        settings.Thief2Extensions = 0;
        fakes.screenWidth = DWORD(screenWidth);
        fakes.screenHeight = DWORD(screenHeight);
    }
    virtual ~Operation()
    {
        missionReset();
        currentReplacement = nullptr;
        realDirectDraw4 = nullptr;
        settings = saved_;
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    virtual void prepare() {}
    virtual void operate() = 0;
    virtual void check(const std::string& failed, const Calls& counted) = 0;
    virtual void letGo() {}
    // References that belong elsewhere once the case is over, with the count they end at.
    virtual Counts handedOver() const { return {}; }

    FakeDirectX fakes;

protected:
    bool made(const std::string& surface) { return fakes.surface(surface) != nullptr; }

    // The composite primary on the fakes, as the first SetCooperativeLevel builds it.
    PrimarySurfaceProxy* buildPrimary(int sysMemOverlay, bool gameMode)
    {
        settings.UseSysMemOverlay = sysMemOverlay;
        PrimarySurfaceProxy* primary = createPrimarySurfaceProxy(fakes.directDraw4.com());
        if (!primary)
            throw std::runtime_error("no primary proxy");
        if (gameMode)
            primary->setMenuMode(false);
        return primary;
    }
    static void releaseAll(IUnknown* object)
    {
        while (object && object->lpVtbl->Release(object) != 0) {
        }
    }
    static IDirectDrawSurface4* com(PrimarySurfaceProxy* primary)
    {
        return reinterpret_cast<IDirectDrawSurface4*>(primary);
    }

private:
    Settings saved_ = settings;
};

// What one run of an operation did: its counted calls and the one that failed.
struct Run {
    Calls counted;
    std::string failed;
};

Run runOperation(Operation& operation, std::size_t failing)
{
    operation.prepare();
    FakeDirectX& fakes = operation.fakes;
    const std::size_t before = fakes.calls.size();
    fakes.markCalls();
    fakes.failingCall = failing;
    operation.operate();
    fakes.failingCall = 0;
    Run run;
    run.counted.assign(fakes.calls.begin() + std::ptrdiff_t(before), fakes.calls.end());
    if (failing > 0 && failing <= run.counted.size())
        run.failed = run.counted[failing - 1];
    return run;
}

// One case: a variant of an operation with call k failing (0: the plain run).
struct Injection {
    int variant;
    std::size_t failing;
    std::string call;  // the call the plain run made at that place
};

// A call as part of a test name: "surface:3.Blt" (a mip level) gives "surfaceMip3Blt".
std::string identifier(const std::string& call)
{
    std::string name;
    for (char c : call) {
        if (c == ':')
            name += "Mip";
        else if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    }
    return name;
}

// The plain run of each variant, counted, and one case per call.
template <class Op>
std::vector<Injection> injections(std::vector<int> variants)
{
    std::vector<Injection> cases;
    for (int variant : variants) {
        cases.push_back({variant, 0, ""});
        Calls calls;
        try {
            Op operation(variant);
            calls = runOperation(operation, 0).counted;
            operation.letGo();
        } catch (const std::exception&) {
            continue;  // the plain case reports it
        }
        for (std::size_t k = 1; k <= calls.size(); ++k)
            cases.push_back({variant, k, calls[k - 1]});
    }
    return cases;
}

template <class Op>
std::string caseName(const testing::TestParamInfo<Injection>& info)
{
    const Injection& c = info.param;
    if (c.failing == 0)
        return Op::variantName(c.variant) + "_plain";
    std::string k = std::to_string(c.failing);
    return Op::variantName(c.variant) + "_k" + std::string(k.size() < 2 ? 1 : 0, '0') + k + "_" +
           identifier(c.call);
}

// Every fake whose count is not what it should be, as "name: now N, expected M".
std::vector<std::string> unbalanced(const Counts& start, const Counts& end, const Counts& handedOver)
{
    std::vector<std::string> wrong;
    for (const auto& [name, count] : end) {
        ULONG expected = 0;  // what did not exist at the start is gone again
        if (auto given = handedOver.find(name); given != handedOver.end())
            expected = given->second;
        else if (auto first = start.find(name); first != start.end())
            expected = first->second;
        if (count != expected)
            wrong.push_back(name + ": now " + std::to_string(count) + ", expected " + std::to_string(expected));
    }
    return wrong;
}

// The surfaces still locked, and the mip levels still referenced while their chain lives.
std::vector<std::string> heldSurfaces(FakeDirectX& fakes)
{
    std::vector<std::string> held;
    for (const auto& [name, count] : fakes.references()) {
        FakeSurface* surface = fakes.surface(name);
        if (!surface)
            continue;
        if (surface->locksHeld != 0)
            held.push_back(name + " locked " + std::to_string(surface->locksHeld) + " times");
        if (name.find(':') != std::string::npos && count != 0)
            held.push_back(name + " (a mip level) still has " + std::to_string(count) + " references");
    }
    return held;
}

// The case itself: the same calls as the plain run up to the failing one, then
// the operation's own checks, then nothing held and nothing leaked.
template <class Op>
void runCase(const Injection& injection)
{
    Op operation(injection.variant);
    const Counts start = operation.fakes.references();
    Run run = runOperation(operation, injection.failing);
    if (injection.failing == 0) {
        EXPECT_FALSE(run.counted.empty()) << "the operation reaches the platform";
    } else {
        ASSERT_GE(run.counted.size(), injection.failing);
        ASSERT_EQ(run.failed, injection.call) << "the calls up to the failing one are the plain run's";
    }
    operation.check(run.failed, run.counted);
    EXPECT_EQ(heldSurfaces(operation.fakes), std::vector<std::string>{});
    operation.letGo();
    EXPECT_EQ(unbalanced(start, operation.fakes.references(), operation.handedOver()), std::vector<std::string>{});
    EXPECT_EQ(operation.fakes.overReleases, (std::map<std::string, int>{})) << "released past their last reference";
}

// An operation's suite: each of its variants (the values after Op) plain, then
// with each of its platform calls failing in turn, a case for each.
#define MORVA_FAILURE_SUITE(Suite, Op, ...)                                                                     \
    using Suite = testing::TestWithParam<Injection>;                                                           \
    TEST_P(Suite, SurvivesEachFailingCall) { runCase<Op>(GetParam()); }                                        \
    INSTANTIATE_TEST_SUITE_P(FailureInjection, Suite, testing::ValuesIn(injections<Op>({__VA_ARGS__})), caseName<Op>)

// ---- 1. The primary's construction, in the first SetCooperativeLevel.

class PrimaryConstruction : public Operation {
public:
    explicit PrimaryConstruction(int sysMemOverlay) : sysMemOverlay_(sysMemOverlay) {}
    static std::string variantName(int v) { return "Overlay" + std::to_string(v); }

    void prepare() override
    {
        settings.UseSysMemOverlay = sysMemOverlay_;
        // Message-only: showing it never takes the foreground from a full-screen test beside this one.
        window_ = CreateWindowExA(0, "STATIC", "game", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, HWND_MESSAGE, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        directDraw_ = createDirectDraw4Proxy(fakes.directDraw.com());
        if (!window_ || !directDraw_)
            throw std::runtime_error("no window or DirectDraw proxy");
    }
    void operate() override
    {
        result_ = IDirectDraw4_SetCooperativeLevel(directDraw(), window_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    }
    void check(const std::string&, const Calls&) override
    {
        EXPECT_EQ(result_, DD_OK) << "the game is told nothing of the real calls";
        ASSERT_NE(directDraw_->primary, nullptr);
        // The game's own use of what was built: a step reports success only
        // when the surface behind it was made, and nothing crashes on the rest.
        DDSURFACEDESC2 request = emptyDesc();
        request.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        request.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        request.dwBackBufferCount = 1;
        ASSERT_EQ(IDirectDraw4_CreateSurface(directDraw(), &request, &primary_, nullptr), DD_OK);

        DDSURFACEDESC2 desc = emptyDesc();
        const HRESULT menuLock = IDirectDrawSurface4_Lock(primary_, nullptr, &desc, DDLOCK_WAIT, nullptr);
        EXPECT_EQ(SUCCEEDED(menuLock), made("menu")) << "menu Lock: " << std::hex << menuLock;
        if (SUCCEEDED(menuLock)) {
            EXPECT_EQ(IDirectDrawSurface4_Unlock(primary_, nullptr), DD_OK);
        }

        IDirectDraw4_SetDisplayMode(directDraw(), screenWidth, screenHeight, 16, 0, 0);
        desc = emptyDesc();
        const HRESULT gameLock = IDirectDrawSurface4_Lock(primary_, nullptr, &desc, DDLOCK_WAIT, nullptr);
        EXPECT_EQ(SUCCEEDED(gameLock), made("overlay")) << "game Lock: " << std::hex << gameLock;
        if (SUCCEEDED(gameLock)) {
            EXPECT_EQ(IDirectDrawSurface4_Unlock(primary_, nullptr), DD_OK);
        }
        EXPECT_EQ(IDirectDrawSurface4_Flip(primary_, nullptr, DDFLIP_WAIT), DD_OK);
        EXPECT_EQ(SUCCEEDED(IDirectDrawSurface4_Restore(primary_)), made("primary"));
    }
    void letGo() override
    {
        if (primary_)
            IDirectDrawSurface4_Release(primary_);
        releaseAll(reinterpret_cast<IUnknown*>(directDraw_));
        if (window_)
            DestroyWindow(window_);
    }
    // The system's reference to its DirectDraw object: the proxy takes it over and releases it.
    Counts handedOver() const override { return {{"dd", 0}}; }

private:
    IDirectDraw4* directDraw() { return reinterpret_cast<IDirectDraw4*>(directDraw_); }

    int sysMemOverlay_;
    HWND window_ = nullptr;
    DirectDraw4Proxy* directDraw_ = nullptr;
    IDirectDrawSurface4* primary_ = nullptr;
    HRESULT result_ = E_PENDING;
};

MORVA_FAILURE_SUITE(PrimaryConstructionTest, PrimaryConstruction, 0, 1, 2);

// ---- 2. Flip in game mode.

class GameFlip : public Operation {
public:
    explicit GameFlip(int sysMemOverlay) : sysMemOverlay_(sysMemOverlay) {}
    static std::string variantName(int v) { return "Overlay" + std::to_string(v); }

    void prepare() override
    {
        primary_ = buildPrimary(sysMemOverlay_, true);
        fakes.surface("overlay")->fill(0xF800);  // drawn everywhere, so the composite writes
    }
    void operate() override { result_ = IDirectDrawSurface4_Flip(com(primary_), nullptr, DDFLIP_WAIT); }
    void check(const std::string& failed, const Calls& counted) override
    {
        EXPECT_EQ(result_, DD_OK) << "whatever the real calls return";
        // A step whose lock failed is skipped; the clear and the flip still come.
        // The processor composite over both locked surfaces clears the overlay
        // itself, and no fill follows it.
        const bool bothLocked = failed.empty() || methodOf(failed) != "Lock";
        const bool clearedByComposite = sysMemOverlay_ == 2 && bothLocked;
        ASSERT_GE(counted.size(), 2u);
        EXPECT_EQ(counted[counted.size() - 2] == "overlay.Blt", !clearedByComposite);
        EXPECT_EQ(counted.back(), "primary.Flip");
        if (sysMemOverlay_ == 2) {
            EXPECT_EQ(fake("back").pixel(0, 0) != 0, bothLocked) << "composited exactly when both surfaces locked";
            EXPECT_EQ(fake("overlay").pixel(0, 0) == std::uint32_t(settings.OverlayColourKey), bothLocked)
                << "cleared by the composite exactly when it ran";
        }
    }
    void letGo() override { releaseAll(reinterpret_cast<IUnknown*>(primary_)); }

private:
    FakeSurface& fake(const std::string& name) { return *fakes.surface(name); }

    int sysMemOverlay_;
    PrimarySurfaceProxy* primary_ = nullptr;
    HRESULT result_ = E_PENDING;
};

MORVA_FAILURE_SUITE(GameFlipTest, GameFlip, 0, 1, 2);

// ---- 2b. RenderScale: the primary with its big surface, the game's Z-buffer
// attached (and the big one with it), and a game-mode Flip that filters the
// big picture down.

class RenderScaleFrame : public Operation {
public:
    explicit RenderScaleFrame(int scale) : scale_(scale) {}
    static std::string variantName(int v) { return "RenderScale" + std::to_string(v); }

    void operate() override
    {
        settings.RenderScale = scale_;
        primary_ = createPrimarySurfaceProxy(fakes.directDraw4.com());
        if (!primary_)
            return;
        primary_->setMenuMode(false);
        DDSURFACEDESC2 z{};
        z.dwSize = sizeof z;
        z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        z.dwWidth = DWORD(screenWidth);
        z.dwHeight = DWORD(screenHeight);
        z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        if (FAILED(IDirectDraw4_CreateSurface(fakes.directDraw4.com(), &z, &zbuffer_, nullptr)))
            zbuffer_ = nullptr;
        if (zbuffer_)
            IDirectDrawSurface4_AddAttachedSurface(com(primary_), zbuffer_);
        flipped_ = IDirectDrawSurface4_Flip(com(primary_), nullptr, DDFLIP_WAIT);
    }
    void check(const std::string& failed, const Calls&) override
    {
        ASSERT_NE(primary_, nullptr);
        EXPECT_EQ(flipped_, DD_OK) << "whatever the real calls return";
        // A big surface is there with a big Z-buffer exactly when the game's
        // own is attached, or neither is and the scale is 1.
        const bool gameDepthAttached = zbuffer_ && failed != "back.AddAttachedSurface";
        if (primary_->bigSurface) {
            EXPECT_EQ(primary_->renderScale, scale_);
            EXPECT_EQ(primary_->bigDepth != nullptr, gameDepthAttached) << failed;
        } else {
            EXPECT_EQ(primary_->renderScale, 1) << failed;
            EXPECT_EQ(primary_->bigDepth, nullptr);
        }
    }
    void letGo() override
    {
        if (zbuffer_)
            releaseAll(reinterpret_cast<IUnknown*>(zbuffer_));
        releaseAll(reinterpret_cast<IUnknown*>(primary_));
    }

private:
    int scale_;
    PrimarySurfaceProxy* primary_ = nullptr;
    IDirectDrawSurface4* zbuffer_ = nullptr;
    HRESULT flipped_ = E_PENDING;
};

MORVA_FAILURE_SUITE(RenderScaleFrameTest, RenderScaleFrame, 2, 3);

// ---- 2c. RenderScale on a device that filters (bilinear, blending, as
// Wine's and the cards of the time report): whichever of the device
// filter's calls fails, the big picture still reaches the back buffer (the
// device drew every pass, or the processor filtered it), and the game's
// device is left with its render target, viewport, texture and states.

class DeviceFilterFlip : public Operation {
public:
    explicit DeviceFilterFlip(int scale) : scale_(scale) {}
    static std::string variantName(int v) { return "RenderScale" + std::to_string(v); }

    void prepare() override
    {
        settings.RenderScale = scale_;
        primary_ = buildPrimary(0, true);
        DDSURFACEDESC2 z = emptyDesc();
        z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        z.dwWidth = DWORD(screenWidth);
        z.dwHeight = DWORD(screenHeight);
        z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        if (FAILED(IDirectDraw4_CreateSurface(fakes.directDraw4.com(), &z, &zbuffer_, nullptr)) ||
            FAILED(IDirectDrawSurface4_AddAttachedSurface(com(primary_), zbuffer_)) || !primary_->bigSurface)
            throw std::runtime_error("no big surface");
        if (FAILED(IDirect3D3_CreateViewport(fakes.direct3D.com(), &gameViewport_, nullptr)))
            throw std::runtime_error("no viewport");
        FakeDevice& device = fakes.device;
        device.caps.dwFlags = D3DDD_TRICAPS;
        device.caps.dpcTriCaps.dwTextureFilterCaps = D3DPTFILTERCAPS_LINEAR;
        device.caps.dpcTriCaps.dwSrcBlendCaps = D3DPBLENDCAPS_SRCALPHA;
        device.caps.dpcTriCaps.dwDestBlendCaps = D3DPBLENDCAPS_INVSRCALPHA;
        device.renderTarget = primary_->bigSurface;
        device.currentViewport = gameViewport_;
        for (DWORD state = 1; state < 160; ++state)
            device.renderState(state) = 0x5A00 + state;
        for (DWORD stage = 0; stage < 2; ++stage)
            for (DWORD state = 1; state < 30; ++state)
                device.stageValue(stage, state) = 0x7100 + stage * 0x40 + state;
        device.boundTexture(0) = nullptr;
        renderStates_ = device.renderStates;
        stageValues_ = device.stageValues;
        backBufferDevice = device.com();
    }
    void operate() override { flipped_ = IDirectDrawSurface4_Flip(com(primary_), nullptr, DDFLIP_WAIT); }
    void check(const std::string& failed, const Calls&) override
    {
        EXPECT_EQ(flipped_, DD_OK) << "whatever the real calls return";
        const FakeDevice& device = fakes.device;
        const auto passes = std::count(device.drawTargets.begin(), device.drawTargets.end(), "back");
        const bool deviceDrew = passes == (scale_ == 2 ? 1 : 4);
        const FakeSurface& big = *fakes.surface(fakes.nameOf(primary_->bigSurface));
        EXPECT_TRUE(deviceDrew || !big.locks.empty()) << failed << ": filtered neither way";
        // Everything the game had, but for the one setting whose setting back
        // the device refused, when that was the call that failed.
        int changed = (device.renderTarget != primary_->bigSurface) + (device.currentViewport != gameViewport_) +
                      (device.boundTextures != std::vector<TextureBinding>{{0, nullptr}});
        for (std::size_t i = 0; i < renderStates_.size(); ++i)
            changed += !(device.renderStates.at(i) == renderStates_[i]);
        for (std::size_t i = 0; i < stageValues_.size(); ++i)
            changed += !(device.stageValues.at(i) == stageValues_[i]);
        EXPECT_EQ(device.renderStates.size(), renderStates_.size());
        EXPECT_EQ(device.stageValues.size(), stageValues_.size());
        const bool aSet = failed.starts_with("device.Set");
        EXPECT_LE(changed, aSet ? 1 : 0) << failed;
    }
    void letGo() override
    {
        backBufferDevice = nullptr;
        if (gameViewport_)
            releaseAll(reinterpret_cast<IUnknown*>(gameViewport_));
        if (zbuffer_)
            releaseAll(reinterpret_cast<IUnknown*>(zbuffer_));
        releaseAll(reinterpret_cast<IUnknown*>(primary_));
    }

private:
    int scale_;
    PrimarySurfaceProxy* primary_ = nullptr;
    IDirectDrawSurface4* zbuffer_ = nullptr;
    IDirect3DViewport3* gameViewport_ = nullptr;
    std::vector<StageState> renderStates_, stageValues_;
    HRESULT flipped_ = E_PENDING;
};

MORVA_FAILURE_SUITE(DeviceFilterFlipTest, DeviceFilterFlip, 2, 3);

// ---- 3. The menu present: Unlock in menu mode.

class MenuPresent : public Operation {
public:
    explicit MenuPresent(int sysMemOverlay) : sysMemOverlay_(sysMemOverlay) {}
    static std::string variantName(int v) { return "Overlay" + std::to_string(v); }

    void prepare() override
    {
        primary_ = buildPrimary(sysMemOverlay_, false);
        DDSURFACEDESC2 desc = emptyDesc();
        if (FAILED(IDirectDrawSurface4_Lock(com(primary_), nullptr, &desc, DDLOCK_WAIT, nullptr)))
            throw std::runtime_error("the menu does not lock");
    }
    void operate() override { result_ = IDirectDrawSurface4_Unlock(com(primary_), nullptr); }
    void check(const std::string& failed, const Calls& counted) override
    {
        if (failed == "menu.Unlock") {
            EXPECT_EQ(result_, failureOf(failed)) << "the real Unlock's failure, unchanged";
            EXPECT_EQ(counted, Calls{"menu.Unlock"}) << "nothing presented";
            return;
        }
        EXPECT_EQ(result_, DD_OK) << "the presentation's blit results are ignored";
        EXPECT_EQ(counted.back(), "primary.BltFast");
    }
    void letGo() override { releaseAll(reinterpret_cast<IUnknown*>(primary_)); }

private:
    int sysMemOverlay_;
    PrimarySurfaceProxy* primary_ = nullptr;
    HRESULT result_ = E_PENDING;
};

MORVA_FAILURE_SUITE(MenuPresentTest, MenuPresent, 0, 1);

// ---- 4. The screenshot step, into a fresh folder.

class ScreenshotStep : public Operation {
public:
    explicit ScreenshotStep(int) {}
    static std::string variantName(int) { return "BackBuffer"; }

    void prepare() override
    {
        auto bytes = screenshotBufferBytes(screenWidth, screenHeight);
        screenshotBuffer = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, bytes.value_or(0)));
        screenshotBufferSize = screenshotBuffer ? *bytes : 0;
        folder_ = std::make_unique<TestFolder>();
        current_ = std::make_unique<CurrentDirectory>(folder_->path());
        primary_ = buildPrimary(0, true);
        fakes.surface("back")->fill(0x00336699);
    }
    void operate() override
    {
        primary_->takeScreenshot();
        waitForScreenshots();  // the writer thread's file
    }
    void check(const std::string& failed, const Calls&) override
    {
        EXPECT_EQ(folder_->exists("screenshot1.bmp"), failed != "back.Lock")
            << "a screenshot exactly when the back buffer could be read";
    }
    void letGo() override
    {
        releaseAll(reinterpret_cast<IUnknown*>(primary_));
        current_.reset();
        folder_.reset();
        freeScreenshotBuffers();
    }

private:
    std::unique_ptr<TestFolder> folder_;
    std::unique_ptr<CurrentDirectory> current_;
    PrimarySurfaceProxy* primary_ = nullptr;
};

MORVA_FAILURE_SUITE(ScreenshotTest, ScreenshotStep, 0);

// ---- 5. The loaders, from fixture files, creating their surfaces on the fakes.

struct LoaderKind {
    const char* name;
    const char* fixture;  // without its extension
    const char* extension;
    ReplacementLoader load;
};
const LoaderKind loaderKinds[] = {
    {"Tga", "tga32-64x32", ".tga", loadTga},   // 6 levels
    {"Bmp", "bmp24-256x64", ".bmp", loadBmp},  // 8 levels
    {"Dds", "dds32-mips", ".dds", loadDds},    // its levels read one by one
    {"Avi", "avi-256x64", ".avi", loadAvi},    // 6 levels
};

// The base path a loader is given for this program's own copy of a fixture.
std::string fixtureBase(const std::string& stem, const std::string& extension)
{
    std::string copy = privateTextureFixture(stem + extension);
    return copy.substr(0, copy.size() - extension.size());
}

class Loader : public Operation {
public:
    explicit Loader(int kind) : kind_(loaderKinds[kind]) {}
    static std::string variantName(int kind) { return loaderKinds[kind].name; }

    void prepare() override
    {
        realDirectDraw4 = fakes.directDraw4.com();
        record_ = newReplacement();
        if (!record_)
            throw std::runtime_error("no record");
    }
    void operate() override
    {
        LoadReport report;
        loaded_ = kind_.load(fixtureBase(kind_.fixture, kind_.extension).c_str(), *record_, report);
    }
    void check(const std::string& failed, const Calls&) override
    {
        EXPECT_EQ(loaded_, !failsALoad(failed)) << "only the surface and its texture interface are needed";
        if (!loaded_)
            return;
        EXPECT_NE(record_->surface, nullptr);
        EXPECT_NE(record_->texture, nullptr);
        EXPECT_EQ(record_->desc.dwSize, sizeof(DDSURFACEDESC2));
    }
    void letGo() override
    {
        freeReplacement(record_);
        record_ = nullptr;
    }

private:
    LoaderKind kind_;
    ReplacementTexture* record_ = nullptr;
    bool loaded_ = false;
};

MORVA_FAILURE_SUITE(LoaderTest, Loader, 0, 1, 2, 3);

// loadReplacement over a texture folder holding the same name in several
// formats: when the first format's load fails after its surface was made, the
// next format loads, and nothing of the failed one may stay behind.
struct FolderKind {
    const char* name;
    std::vector<const char*> fixtures;  // copied in as brick.<extension>, the first tried first
};
const FolderKind folderKinds[] = {
    {"TgaBmpDdsAvi", {"tga32-64x32.tga", "bmp24-256x64.bmp", "dds32-mips.dds", "avi-256x64.avi"}},
    {"BmpDdsAvi", {"bmp24-256x64.bmp", "dds32-mips.dds", "avi-256x64.avi"}},
    {"DdsAvi", {"dds32-mips.dds", "avi-256x64.avi"}},
    {"AviAlone", {"avi-256x64.avi"}},
};

class ReplacementLoad : public Operation {
public:
    explicit ReplacementLoad(int kind) : kind_(folderKinds[kind]) {}
    static std::string variantName(int kind) { return folderKinds[kind].name; }

    void prepare() override
    {
        folder_ = std::make_unique<TestFolder>();
        for (const char* fixture : kind_.fixtures) {
            std::string name(fixture);
            std::string as = "brick" + name.substr(name.find_last_of('.'));
            if (!copySharedFile(MORVA_TEXTURE_FIXTURE(name), folder_->file(as)))
                throw std::runtime_error("no fixture " + name);
        }
        const std::string path = folder_->path() + "\\";
        if (path.size() >= sizeof settings.TexturePath)
            throw std::runtime_error("texture folder path too long");
        std::strcpy(settings.TexturePath, path.c_str());
        realDirectDraw4 = fakes.directDraw4.com();
    }
    void operate() override { record_ = loadReplacement(reinterpret_cast<const std::uint8_t*>("brick\1")); }
    void check(const std::string& failed, const Calls&) override
    {
        const bool anotherFormat = kind_.fixtures.size() > 1;
        EXPECT_EQ(record_ != nullptr, !failsALoad(failed) || anotherFormat);
        // While the record lives, the only surface with a reference is its own.
        std::vector<std::string> leftOver;
        for (const auto& [name, count] : fakes.references()) {
            FakeSurface* surface = fakes.surface(name);
            if (surface && !surface->chainRoot && count != 0 && (!record_ || surface->com() != record_->surface))
                leftOver.push_back(name);
        }
        EXPECT_EQ(leftOver, std::vector<std::string>{}) << "surfaces a failed loader left behind";
    }
    void letGo() override
    {
        freeReplacement(record_);
        record_ = nullptr;
        folder_.reset();
    }

private:
    FolderKind kind_;
    std::unique_ptr<TestFolder> folder_;
    ReplacementTexture* record_ = nullptr;
};

MORVA_FAILURE_SUITE(ReplacementLoadTest, ReplacementLoad, 0, 1, 2, 3);

// ---- 6. The video tick: a loaded video and its game-side surface on the fakes.

class VideoTick : public Operation {
public:
    explicit VideoTick(int) {}
    static std::string variantName(int) { return "Avi256x64"; }

    void prepare() override
    {
        realDirectDraw4 = fakes.directDraw4.com();
        record_ = newReplacement();
        LoadReport report;
        if (!record_ || !loadAvi(fixtureBase("avi-256x64", ".avi").c_str(), *record_, report))
            throw std::runtime_error("the video does not load");
        allReplacements.push_back(record_);
        animatedReplacements.push_back(record_);
        IDirectDrawSurface4* real = nullptr;
        if (FAILED(IDirectDraw4_CreateSurface(fakes.directDraw4.com(), &record_->desc, &real, nullptr)))
            throw std::runtime_error("no game-side surface");
        surface_ = createTextureSurfaceProxy(real, record_);
        gameSide_ = fakes.nameOf(real);
        animationStart = 0;  // the clock starts at this tick: frame 0 is due
    }
    void operate() override { advanceVideoTextures(); }
    void check(const std::string& failed, const Calls&) override
    {
        EXPECT_EQ(record_->currentFrame, 0) << "the frame due is taken, shown or not";
        const bool shown = fakes.surface(gameSide_)->pixel(0, 0) != 0;
        EXPECT_EQ(shown, failed != gameSide_ + ".Lock") << "a failed lock skips the frame";
    }
    void letGo() override
    {
        releaseAll(reinterpret_cast<IUnknown*>(surface_));
        missionReset();
    }

private:
    ReplacementTexture* record_ = nullptr;
    TextureSurfaceProxy* surface_ = nullptr;
    std::string gameSide_;
};

MORVA_FAILURE_SUITE(VideoTickTest, VideoTick, 0);

// ---- 7. The texture route: a game texture made for the replacement being
// loaded, its texture interface, and the Load that copies the replacement in.

class TextureRoute : public Operation {
public:
    explicit TextureRoute(int) {}
    static std::string variantName(int) { return "Replacement"; }

    void prepare() override
    {
        settings.Thief2Extensions = 2;
        directDraw_ = createDirectDraw4Proxy(fakes.directDraw.com());
        replacement_ = newReplacement();
        if (!directDraw_ || !replacement_)
            throw std::runtime_error("no DirectDraw proxy or record");
        replacement_->desc = emptyDesc();
        replacement_->desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        replacement_->desc.dwWidth = 64;
        replacement_->desc.dwHeight = 32;
        replacement_->desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_ALLOCONLOAD;
        IDirect3DTexture2_AddRef(fakes.texture.com());  // the record's own, released with it
        replacement_->texture = fakes.texture.com();
        allReplacements.push_back(replacement_);
        currentReplacement = replacement_;
    }
    void operate() override
    {
        DDSURFACEDESC2 game = emptyDesc();
        game.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        game.dwWidth = game.dwHeight = 16;
        game.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
        IDirectDrawSurface4* surface = nullptr;
        created_ = IDirectDraw4_CreateSurface(directDraw(), &game, &surface, nullptr);
        createdSurface_ = surface != nullptr;
        if (FAILED(created_) || !surface)
            return;
        IDirect3DTexture2* texture = nullptr;
        queried_ = IDirectDrawSurface4_QueryInterface(surface, IID_IDirect3DTexture2, reinterpret_cast<void**>(&texture));
        if (SUCCEEDED(queried_)) {
            loaded_ = IDirect3DTexture2_Load(texture, nullptr);
            IDirect3DTexture2_Release(texture);
        }
        IDirectDrawSurface4_Release(surface);
    }
    void check(const std::string& failed, const Calls&) override
    {
        EXPECT_EQ(created_, failed == "dd4.CreateSurface" ? failureOf(failed) : DD_OK) << "the real code, unchanged";
        EXPECT_EQ(createdSurface_, SUCCEEDED(created_)) << "a surface exactly when success is reported";
        if (FAILED(created_))
            return;
        EXPECT_EQ(queried_, failed == "surface.QueryInterface" ? failureOf(failed) : DD_OK);
        if (SUCCEEDED(queried_)) {
            EXPECT_EQ(loaded_, failed == "texture.Load" ? failureOf(failed) : DD_OK);
            EXPECT_EQ(fakes.argumentsOf("texture.Load").at(0), reinterpret_cast<std::uintptr_t>(fakes.texture.com()))
                << "the replacement is what loads";
        }
        EXPECT_EQ(findProxy(replacement_), nullptr) << "the registration goes with the surface";
    }
    void letGo() override
    {
        missionReset();
        releaseAll(reinterpret_cast<IUnknown*>(directDraw_));
    }
    Counts handedOver() const override { return {{"dd", 0}}; }

private:
    IDirectDraw4* directDraw() { return reinterpret_cast<IDirectDraw4*>(directDraw_); }

    DirectDraw4Proxy* directDraw_ = nullptr;
    ReplacementTexture* replacement_ = nullptr;
    HRESULT created_ = E_PENDING, queried_ = E_PENDING, loaded_ = E_PENDING;
    bool createdSurface_ = false;
};

MORVA_FAILURE_SUITE(TextureRouteTest, TextureRoute, 0);

// ---- 8. Restore after a lost surface: the primary for each overlay kind, and a game texture.

constexpr int gameTextureSurface = 3;

class LostSurfaceRestore : public Operation {
public:
    explicit LostSurfaceRestore(int variant) : variant_(variant) {}
    static std::string variantName(int v)
    {
        return v == gameTextureSurface ? "GameTexture" : "PrimaryOverlay" + std::to_string(v);
    }

    void prepare() override
    {
        if (variant_ == gameTextureSurface) {
            settings.Thief2Extensions = 2;
            DDSURFACEDESC2 desc = emptyDesc();
            desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
            desc.dwWidth = desc.dwHeight = 16;
            desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
            IDirectDrawSurface4* real = nullptr;
            if (FAILED(IDirectDraw4_CreateSurface(fakes.directDraw4.com(), &desc, &real, nullptr)))
                throw std::runtime_error("no texture surface");
            front_ = fakes.nameOf(real);
            surface_ = reinterpret_cast<IDirectDrawSurface4*>(createTextureSurfaceProxy(real, nullptr));
        } else {
            primary_ = buildPrimary(variant_, true);
            surface_ = com(primary_);
            front_ = "primary";
        }
        fakes.results[front_ + ".IsLost"] = DDERR_SURFACELOST;
        lost_ = IDirectDrawSurface4_IsLost(surface_);
        fakes.results.erase(front_ + ".IsLost");
    }
    void operate() override { restored_ = IDirectDrawSurface4_Restore(surface_); }
    void check(const std::string& failed, const Calls&) override
    {
        EXPECT_EQ(lost_, DDERR_SURFACELOST) << "the loss reaches the game";
        const std::string front = front_ + ".Restore";
        EXPECT_EQ(restored_, failed == front ? failureOf(failed) : DD_OK) << "the front surface's Restore decides";
        if (primary_) {
            EXPECT_EQ(IDirectDrawSurface4_Flip(surface_, nullptr, DDFLIP_WAIT), DD_OK);
        }
    }
    void letGo() override { releaseAll(reinterpret_cast<IUnknown*>(surface_)); }

private:
    int variant_;
    PrimarySurfaceProxy* primary_ = nullptr;
    IDirectDrawSurface4* surface_ = nullptr;
    std::string front_;
    HRESULT lost_ = E_PENDING, restored_ = E_PENDING;
};

MORVA_FAILURE_SUITE(LostSurfaceRestoreTest, LostSurfaceRestore, 0, 1, 2, gameTextureSurface);

// ---- 9. A Flip that meets a lost chain: the library restores what it owns
// (the chain, the off-screen surfaces, the game's Z-buffer, a replacement's
// game-side texture) and flips again.

class LostChainAtFlip : public Operation {
public:
    explicit LostChainAtFlip(int sysMemOverlay) : sysMemOverlay_(sysMemOverlay) {}
    static std::string variantName(int v) { return "Overlay" + std::to_string(v); }

    void prepare() override
    {
        settings.Thief2Extensions = 2;
        primary_ = buildPrimary(sysMemOverlay_, true);
        DDSURFACEDESC2 desc = emptyDesc();
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = DWORD(screenWidth);
        desc.dwHeight = DWORD(screenHeight);
        desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        if (FAILED(IDirectDraw4_CreateSurface(fakes.directDraw4.com(), &desc, &zbuffer_, nullptr)) ||
            FAILED(IDirectDrawSurface4_AddAttachedSurface(com(primary_), zbuffer_)))
            throw std::runtime_error("no Z-buffer");
        record_ = newReplacement();
        if (!record_)
            throw std::runtime_error("no record");
        ++fakes.texture.refCount;  // the record's own, as a loader holds it
        record_->texture = fakes.texture.com();
        desc.dwWidth = desc.dwHeight = 16;
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
        IDirectDrawSurface4* real = nullptr;
        if (FAILED(IDirectDraw4_CreateSurface(fakes.directDraw4.com(), &desc, &real, nullptr)))
            throw std::runtime_error("no texture surface");
        texture_ = createTextureSurfaceProxy(real, record_);
        fakes.results["primary.Flip"] = DDERR_SURFACELOST;
    }
    void operate() override { result_ = IDirectDrawSurface4_Flip(com(primary_), nullptr, DDFLIP_WAIT); }
    void check(const std::string& failed, const Calls& counted) override
    {
        // Only a primary that cannot be restored keeps the chain lost; the game's
        // Flip gives DD_OK either way.
        EXPECT_EQ(result_, DD_OK);
        EXPECT_EQ(std::count(counted.begin(), counted.end(), "primary.Flip"), failed == "primary.Restore" ? 1 : 2);
    }
    void letGo() override
    {
        if (texture_)
            IDirectDrawSurface4_Release(reinterpret_cast<IDirectDrawSurface4*>(texture_));
        if (record_) {
            IDirect3DTexture2_Release(record_->texture);
            record_->texture = nullptr;
            freeReplacement(record_);
        }
        if (zbuffer_)
            IDirectDrawSurface4_Release(zbuffer_);
        releaseAll(reinterpret_cast<IUnknown*>(primary_));
    }

private:
    int sysMemOverlay_;
    PrimarySurfaceProxy* primary_ = nullptr;
    IDirectDrawSurface4* zbuffer_ = nullptr;
    ReplacementTexture* record_ = nullptr;
    TextureSurfaceProxy* texture_ = nullptr;
    HRESULT result_ = E_PENDING;
};

MORVA_FAILURE_SUITE(LostChainAtFlipTest, LostChainAtFlip, 0, 2);

// ---- 10. Alt+Enter at a Flip: from full screen to the window, and from the
// window (Windowed=2) to full screen. Whatever fails, the game's Flip answers
// as always, the game plays on in one mode or the other with the device on a
// back buffer, and nothing is leaked.

class AltEnterSwitch : public Operation {
public:
    explicit AltEnterSwitch(int windowed) : windowed_(windowed) {}
    static std::string variantName(int v) { return v ? "FromAWindow" : "FromFullScreen"; }

    void prepare() override
    {
        settings.Windowed = windowed_;
        window_ = CreateWindowExA(0, "STATIC", "game", WS_POPUP, 0, 0, 320, 240, HWND_MESSAGE, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        primary_ = createPrimarySurfaceProxy(fakes.directDraw4.com(), windowed_ ? window_ : nullptr);
        if (!window_ || !primary_)
            throw std::runtime_error("no window or primary");
        if (!windowed_)
            primary_->fullScreenWindow = window_;
        primary_->setMenuMode(false);
        DDSURFACEDESC2 z = emptyDesc();
        z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        z.dwWidth = DWORD(screenWidth);
        z.dwHeight = DWORD(screenHeight);
        z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        if (FAILED(IDirectDraw4_CreateSurface(fakes.directDraw4.com(), &z, &zbuffer_, nullptr)) ||
            FAILED(IDirectDrawSurface4_AddAttachedSurface(com(primary_), zbuffer_)))
            throw std::runtime_error("no Z-buffer");
        backBufferDevice = fakes.device.com();
        takeWindowSwitchRequest();
        askForWindowSwitch();
    }
    void operate() override { flipped_ = IDirectDrawSurface4_Flip(com(primary_), nullptr, DDFLIP_WAIT); }
    void check(const std::string& failed, const Calls&) override
    {
        EXPECT_EQ(flipped_, DD_OK) << "whatever the real calls return";
        EXPECT_FALSE(windowSwitchWanted());
        // One mode or the other, as windowedMode() says, on the game's window.
        EXPECT_EQ(primary_->window ? primary_->window : primary_->fullScreenWindow, window_) << failed;
        EXPECT_TRUE(!primary_->window || !primary_->fullScreenWindow);
        EXPECT_EQ(primary_->window != nullptr, windowedMode() != 0) << failed;
        ASSERT_NE(primary_->RealBackBuffer(), nullptr) << "the device always has a back buffer";
        // And the game's next frames go on, recovering what the failure left.
        EXPECT_EQ(IDirectDrawSurface4_Flip(com(primary_), nullptr, DDFLIP_WAIT), DD_OK);
    }
    void letGo() override
    {
        if (zbuffer_)
            releaseAll(reinterpret_cast<IUnknown*>(zbuffer_));
        releaseAll(reinterpret_cast<IUnknown*>(primary_));
        backBufferDevice = nullptr;
        followTheWindowSetting();
        if (window_)
            DestroyWindow(window_);
    }

private:
    int windowed_;
    HWND window_ = nullptr;
    PrimarySurfaceProxy* primary_ = nullptr;
    IDirectDrawSurface4* zbuffer_ = nullptr;
    HRESULT flipped_ = E_PENDING;
};

MORVA_FAILURE_SUITE(AltEnterSwitchTest, AltEnterSwitch, 0, 2);

}  // namespace
