// The Direct3D, device, material and texture proxies against recording fakes:
// what reaches the real objects, with which arguments, and what the game gets back.
#include "present/primary_surface_proxy.h"
#include "proxies/direct3d_proxies.h"
#include "startup/settings.h"
#include "textures/texture_proxies.h"

#include "fake_com.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using Words = std::vector<std::uintptr_t>;
using States = std::vector<StageState>;

// Any interface id: the proxies answer every QueryInterface the same way.
constexpr GUID someInterface = {0x6d6f7276, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
// The interface macros pass ids by reference in C++, so the test can compare addresses and prove
// that this very object arrives.
constexpr GUID someDevice = {0x6d6f7276, 0x0003, 0x0004, {8, 7, 6, 5, 4, 3, 2, 1}};

// Gives a pointer the integer form in which the fakes log arguments, so pointers, counts and flags
// can be compared in one Words list.
template <typename T>
std::uintptr_t word(T* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// All four interfaces start with IUnknown's three slots.
IUnknown* unknown(void* object)
{
    // A cast from void* adjusts nothing, so the argument must point at the start of the object,
    // where the vtable pointer lies.
    return static_cast<IUnknown*>(object);
}

// The game's pre-transformed vertex: XYZRHW, diffuse, specular, one texture coordinate set.
struct Vertex {
    // The order of the fields is fixed by the flexible vertex format: position first, then
    // diffuse, specular and the texture coordinates. It has to stay in step with vertexFormat.
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};
constexpr DWORD vertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
// Four floats, two DWORDs and two floats: 16 + 8 + 8 = 32 bytes, with no padding that would shift
// the fields.
static_assert(sizeof(Vertex) == 32);

// Each test works through these members: whatever a call hands out is stored in one of them, so
// that releaseAll can let it go even when an assertion ends the test early.
class Direct3DSequence : public testing::Test {
protected:
    void SetUp() override
    {
        // The settings are global and shared by all tests, so each test starts with these three
        // off and turns on just what it checks.
        settings.AnisotropicFiltering = 0;
        settings.Thief2Extensions = 0;
        settings.UseSysMemOverlay = 0;
        reset();
    }
    void TearDown() override
    {
        // The proxies go while the fakes still exist and before the settings are put back.
        releaseAll();
        settings = saved;
    }

    // Fresh fakes and a Direct3D proxy on them, for the next case of a table.
    void reset()
    {
        // The old proxies must go first: their last Release calls into the fakes, which the next
        // line destroys.
        releaseAll();
        fakes = std::make_unique<FakeDirectX>();
        d3d = reinterpret_cast<IDirect3D3*>(wrapReal<Direct3D3Proxy>(fakes->direct3D.com()));
        ASSERT_NE(d3d, nullptr);
    }
    void releaseAll()
    {
        // One loop serves five interface types through void**. The Direct3D proxy comes last,
        // after the objects made from it or used with it.
        for (void** held : {reinterpret_cast<void**>(&texture), reinterpret_cast<void**>(&material),
                            reinterpret_cast<void**>(&device), reinterpret_cast<void**>(&primary),
                            reinterpret_cast<void**>(&d3d)}) {
            // Releases until the count reaches zero, so references left by a failed test go too. A
            // null member is skipped and a released one is set to null, which lets reset and
            // TearDown both call this without a double release.
            while (*held && IUnknown_Release(unknown(*held)) != 0) {
            }
            *held = nullptr;
        }
    }

    // The composite primary on the same fakes, its construction left out of the log.
    PrimarySurfaceProxy* makePrimary()
    {
        // The proxy is returned in its own type so that a test can ask for RealBackBuffer, and
        // also kept in primary, which owns the reference for releaseAll. An object comes back even
        // when the real surfaces were refused.
        PrimarySurfaceProxy* made = createPrimarySurfaceProxy(fakes->directDraw4.com());
        primary = reinterpret_cast<IDirectDrawSurface4*>(made);
        fakes->clearLog();
        return made;
    }
    // The device proxy on the fake device, as CreateDevice would hand it out, without its creation states.
    void wrapDevice()
    {
        // The fake device starts with a count of zero, because a real CreateDevice would add the
        // first reference. It is added by hand here, and the proxy gives it back with its own last
        // Release.
        ++fakes->device.refCount;
        device = reinterpret_cast<IDirect3DDevice3*>(wrapReal<Device3Proxy>(fakes->device.com()));
        ASSERT_NE(device, nullptr);
    }
    void wrapTexture()
    {
        // Unlike the device, the fake texture already has its one reference, which the proxy takes
        // over without adding another.
        texture = reinterpret_cast<IDirect3DTexture2*>(wrapReal<Texture2Proxy>(fakes->texture.com()));
        ASSERT_NE(texture, nullptr);
    }

    // Copied when the fixture is constructed, before SetUp changes anything.
    Settings saved = settings;
    // Held by pointer so that reset can replace the whole set between the cases of a table.
    std::unique_ptr<FakeDirectX> fakes;
    // This and the four members below start as null, so the releaseAll inside the first reset
    // finds nothing to release.
    IDirect3D3* d3d = nullptr;
    IDirectDrawSurface4* primary = nullptr;
    IDirect3DDevice3* device = nullptr;
    IDirect3DMaterial3* material = nullptr;
    IDirect3DTexture2* texture = nullptr;
};

TEST_F(Direct3DSequence, CreateDeviceOnThePrimaryRendersIntoTheRealBackBufferWithTheFilters)
{
    // Without anisotropic filtering only the mip filter of stage 0 is set. With it, six states
    // follow in this exact order: the mip filter, the anisotropy limit of 16, then the magnifying
    // and minifying filters of stages 0 and 1.
    struct { int anisotropic; States construction; } cases[] = {
        {0, {{0, D3DTSS_MIPFILTER, D3DTFP_LINEAR}}},
        {1,
         {{0, D3DTSS_MIPFILTER, D3DTFP_LINEAR},
          {0, D3DTSS_MAXANISOTROPY, 16},
          {0, D3DTSS_MAGFILTER, D3DTFG_ANISOTROPIC},
          {0, D3DTSS_MINFILTER, D3DTFN_ANISOTROPIC},
          {1, D3DTSS_MAGFILTER, D3DTFG_ANISOTROPIC},
          {1, D3DTSS_MINFILTER, D3DTFN_ANISOTROPIC}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("AnisotropicFiltering=" + std::to_string(c.anisotropic));
        reset();
        // Has to be set before CreateDevice, because the construction states are sent during that
        // call.
        settings.AnisotropicFiltering = c.anisotropic;
        PrimarySurfaceProxy* proxy = makePrimary();
        ASSERT_NE(proxy, nullptr);
        // Makes sure the proxy has a real back buffer, so that the surface comparison below cannot
        // pass on two nulls.
        ASSERT_EQ(fakes->nameOf(proxy->RealBackBuffer()), "back");

        ASSERT_EQ(IDirect3D3_CreateDevice(d3d, someDevice, primary, &device, nullptr), DD_OK);

        // The device's texture formats are asked once, for the compressed replacements.
        Calls expected = {"d3d.CreateDevice", "device.EnumTextureFormats"};
        // The log holds names only, so the call is repeated once per state: three calls in all for
        // the first case, eight for the second. The values are compared further down through
        // stageStates.
        expected.insert(expected.end(), c.construction.size(), "device.SetTextureStageState");
        EXPECT_EQ(fakes->calls, expected);
        // The game passed the composite primary, but the real device must get the surface behind
        // it.
        EXPECT_EQ(fakes->direct3D.deviceSurfaces, std::vector<const void*>{proxy->RealBackBuffer()});
        // The arguments are the id, the surface, the output and the outer object. The surface was
        // checked above, and the output address is not compared.
        Words passed = fakes->argumentsOf("d3d.CreateDevice");
        ASSERT_EQ(passed.size(), 4u);
        EXPECT_EQ(passed[0], word(&someDevice)) << "the device id goes on as it is";
        EXPECT_EQ(passed[3], 0u) << "no outer object";

        Device3Proxy* wrapped = unwrapProxy<Device3Proxy>(device);
        ASSERT_NE(wrapped, nullptr) << "the game gets the proxy, not " << fakes->nameOf(device);
        EXPECT_EQ(wrapped->real, fakes->device.com());
        // The one reference belongs to the proxy; a second would keep the real device alive after
        // the game lets go.
        EXPECT_EQ(fakes->device.refCount, 1u);
        EXPECT_EQ(fakes->device.stageStates, c.construction);
        // A window whose back buffer is made again points this device at the new one.
        EXPECT_EQ(backBufferDevice, fakes->device.com()) << "the device on the back buffer is known";
        // Released by hand to watch backBufferDevice change, then set to null so that releaseAll
        // does not release it again.
        IDirect3DDevice3_Release(device);
        device = nullptr;
        EXPECT_EQ(backBufferDevice, nullptr) << "and forgotten with its last release";
    }
}

// The primary has a real back buffer here, so the request does reach the fake, and the error comes
// from there.
TEST_F(Direct3DSequence, FailedCreateDeviceReturnsTheRealResultAndWrapsNothing)
{
    makePrimary();
    fakes->results["d3d.CreateDevice"] = D3DERR_INVALID_DEVICE;

    EXPECT_EQ(IDirect3D3_CreateDevice(d3d, someDevice, primary, &device, nullptr), D3DERR_INVALID_DEVICE);

    // The failure ends the work at once: no texture formats are asked and no stage states are set
    // on a device that does not exist.
    EXPECT_EQ(fakes->calls, Calls{"d3d.CreateDevice"});
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(fakes->device.refCount, 0u);
}

TEST_F(Direct3DSequence, CreateDeviceWithoutASurfaceIsRefusedBeforeTheRealCall)
{
    struct { const char* how; bool primaryWithoutChain; } cases[] = {
        {"null", false},
        {"a primary whose real chain could not be made", true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.how);
        reset();
        IDirectDrawSurface4* surface = nullptr;
        if (c.primaryWithoutChain) {
            // The proxy object is still made when its real surface is refused, but it has no back
            // buffer for a device to render into.
            fakes->refusedSurfaces["primary"] = DDERR_OUTOFVIDEOMEMORY;
            ASSERT_EQ(makePrimary()->RealBackBuffer(), nullptr);
            surface = primary;
        }

        // Only failure is required; the exact code is left open.
        EXPECT_TRUE(FAILED(IDirect3D3_CreateDevice(d3d, someDevice, surface, &device, nullptr)));

        // The log was empty before the call, through fresh fakes or the clearing in makePrimary,
        // so an entry could only come from CreateDevice.
        EXPECT_EQ(fakes->calls, Calls{});
        EXPECT_EQ(device, nullptr);
    }
}

TEST_F(Direct3DSequence, StageStatesPassExceptTheFiltersKeptByAnisotropicFiltering)
{
    wrapDevice();
    // An error that tells the two paths apart: it comes back when the call was forwarded, while a
    // state kept by the proxy answers DD_OK.
    const HRESULT realResult = D3DERR_UNSUPPORTEDCOLOROPERATION;
    fakes->results["device.SetTextureStageState"] = realResult;
    const D3DTEXTURESTAGESTATETYPE filters[] = {D3DTSS_MAGFILTER, D3DTSS_MINFILTER, D3DTSS_MAXANISOTROPY};
    // The mip filter is among these although it is set at creation: the game may still change it
    // with anisotropic filtering on.
    const D3DTEXTURESTAGESTATETYPE others[] = {D3DTSS_MIPFILTER, D3DTSS_COLOROP, D3DTSS_ADDRESS};

    // The device was wrapped before this loop, so the proxy has to read the setting at each call
    // instead of remembering it from its construction.
    for (int anisotropic : {1, 0}) {
        settings.AnisotropicFiltering = anisotropic;
        // Creation sets filters on stages 0 and 1 only, but the game's filter states are held back
        // on the higher stages too.
        for (DWORD stage : {0u, 1u, 2u, 7u}) {
            auto check = [&](D3DTEXTURESTAGESTATETYPE state, bool kept) {
                SCOPED_TRACE("AnisotropicFiltering=" + std::to_string(anisotropic) + " stage " +
                             std::to_string(stage) + " state " + std::to_string(state));
                fakes->clearLog();
                fakes->device.stageStates.clear();
                // Differs from the stage in every round, 2 for stage 0 and 9 for stage 7, so
                // exchanged arguments would show.
                const DWORD value = 2 + stage;

                HRESULT result = IDirect3DDevice3_SetTextureStageState(device, stage, state, value);

                if (kept) {
                    EXPECT_EQ(result, DD_OK);
                    EXPECT_EQ(fakes->calls, Calls{});
                } else {
                    EXPECT_EQ(result, realResult);
                    EXPECT_EQ(fakes->calls, Calls{"device.SetTextureStageState"});
                    EXPECT_EQ(fakes->device.stageStates, (States{{stage, DWORD(state), value}}));
                }
            };
            for (auto state : filters)
                check(state, anisotropic != 0);
            for (auto state : others)
                check(state, false);
        }
    }
}

TEST_F(Direct3DSequence, SetTextureUnwrapsOurTexturesOnlyWithTheExtensions)
{
    wrapDevice();
    wrapTexture();
    // It shares the vtable of the wrapped fake but is no proxy, so the unwrapping must recognise
    // our own objects and pass any other pointer on.
    FakeTexture plain{fakes->texture.lpVtbl, fakes.get(), "plain", 1};  // a real texture the game made itself
    fakes->results["device.SetTexture"] = D3DERR_TEXTURE_BADSIZE;
    const void* fakeTexture = fakes->texture.com();

    // With the extensions off the proxy's own pointer goes through untouched; with 2 the real
    // texture behind it arrives. Null stays null in both modes, which still lets the game unbind a
    // stage.
    struct { int extensions; const char* passing; IDirect3DTexture2* passed; const void* arrives; } cases[] = {
        {0, "our texture", texture, texture},
        {0, "null", nullptr, nullptr},
        {2, "our texture", texture, fakeTexture},
        {2, "null", nullptr, nullptr},
        {2, "a real texture", plain.com(), plain.com()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Thief2Extensions=" + std::to_string(c.extensions) + ", " + c.passing);
        settings.Thief2Extensions = c.extensions;
        fakes->clearLog();
        fakes->device.textures.clear();

        // The forced error shows that the real result is returned in each case, whether or not the
        // pointer was exchanged.
        EXPECT_EQ(IDirect3DDevice3_SetTexture(device, 1, c.passed), D3DERR_TEXTURE_BADSIZE);

        EXPECT_EQ(fakes->calls, Calls{"device.SetTexture"});
        EXPECT_EQ(fakes->device.textures, (std::vector<TextureBinding>{{1, c.arrives}}));
    }
    EXPECT_EQ(fakes->texture.refCount, 1u) << "binding takes no reference";
}

TEST_F(Direct3DSequence, SceneAndDrawsReachTheRealDevice)
{
    wrapDevice();
    fakes->results["device.BeginScene"] = D3DERR_SCENE_IN_SCENE;
    EXPECT_EQ(IDirect3DDevice3_BeginScene(device), D3DERR_SCENE_IN_SCENE);
    EXPECT_EQ(fakes->calls, Calls{"device.BeginScene"});

    // The depths lie on both sides of the limit: 1.5 is beyond 1 and 0.25 is within it. Both draws
    // share this array, and the indexed one must come first because DrawPrimitive changes it.
    Vertex vertices[3] = {{0, 0, 1.5f, 1, 0, 0, 0, 0}, {8, 0, 0.25f, 1, 0, 0, 1, 0}, {0, 8, 1.5f, 1, 0, 0, 0, 1}};
    WORD indices[3] = {0, 1, 2};
    fakes->clearLog();
    EXPECT_EQ(IDirect3DDevice3_DrawIndexedPrimitive(device, D3DPT_TRIANGLELIST, vertexFormat, vertices, 3, indices,
                                                    3, D3DDP_WAIT),
              DD_OK);
    EXPECT_EQ(fakes->calls, Calls{"device.DrawIndexedPrimitive"});
    EXPECT_EQ(fakes->argumentsOf("device.DrawIndexedPrimitive"),
              (Words{D3DPT_TRIANGLELIST, vertexFormat, word(vertices), 3, word(indices), 3, D3DDP_WAIT}));
    EXPECT_EQ(vertices[0].z, 1.5f) << "indexed draws are not clamped";

    fakes->clearLog();
    // A failing result shows that it is passed back and that the clamping does not depend on
    // success.
    fakes->results["device.DrawPrimitive"] = D3DERR_INVALIDPRIMITIVETYPE;
    EXPECT_EQ(IDirect3DDevice3_DrawPrimitive(device, D3DPT_TRIANGLEFAN, vertexFormat, vertices, 3, D3DDP_WAIT),
              D3DERR_INVALIDPRIMITIVETYPE);
    EXPECT_EQ(fakes->calls, Calls{"device.DrawPrimitive"});
    ASSERT_EQ(fakes->device.draws.size(), 1u);
    const DrawCall& drawn = fakes->device.draws[0];
    EXPECT_EQ(drawn.type, DWORD(D3DPT_TRIANGLEFAN));
    EXPECT_EQ(drawn.vertexFormat, vertexFormat);
    EXPECT_EQ(drawn.vertices, vertices) << "the caller's buffer, clamped in place";
    EXPECT_EQ(drawn.count, 3u);
    EXPECT_EQ(drawn.flags, DWORD(D3DDP_WAIT));
    ASSERT_EQ(drawn.vertexBytes.size(), sizeof vertices);
    // The fake kept the bytes as they were during the call, so this proves the clamping came
    // before the real draw: 1.5 arrives as 1.0, and 0.25 is unchanged.
    Vertex seen[3];
    std::memcpy(seen, drawn.vertexBytes.data(), sizeof seen);
    EXPECT_EQ(seen[0].z, 1.0f);
    EXPECT_EQ(seen[1].z, 0.25f);
}

TEST_F(Direct3DSequence, MaterialHandleIsAskedOfTheRealDevice)
{
    ASSERT_EQ(IDirect3D3_CreateMaterial(d3d, &material, nullptr), DD_OK);
    Material3Proxy* wrapped = unwrapProxy<Material3Proxy>(material);
    ASSERT_NE(wrapped, nullptr) << "the game gets the proxy, not " << fakes->nameOf(material);
    EXPECT_EQ(wrapped->real, fakes->material.com());
    wrapDevice();
    // A second fake device with the same vtable and no proxy around it, to show that a foreign
    // device goes on as it is.
    FakeDevice otherDevice{fakes->device.lpVtbl, fakes.get(), "other", 1, {}, {}, {}, {}, {}, {}, {}, nullptr, nullptr, {}, {}};  // not one of ours

    struct { const char* passing; IDirect3DDevice3* passed; const void* arrives; } cases[] = {
        {"our device", device, fakes->device.com()},
        {"a real device", otherDevice.com(), otherDevice.com()},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.passing);
        fakes->clearLog();
        fakes->material.handleDevices.clear();
        D3DMATERIALHANDLE handle = 0;

        EXPECT_EQ(IDirect3DMaterial3_GetHandle(material, c.passed, &handle), DD_OK);

        EXPECT_EQ(fakes->calls, Calls{"material.GetHandle"});
        EXPECT_EQ(fakes->material.handleDevices, std::vector<const void*>{c.arrives});
        // Argument 0 is the device, already compared through handleDevices; argument 1 is the
        // game's own output address, so the real material writes the handle straight to the
        // caller.
        EXPECT_EQ(fakes->argumentsOf("material.GetHandle")[1], word(&handle));
        EXPECT_EQ(handle, fakes->material.handle);
    }

    fakes->clearLog();
    fakes->results["material.GetHandle"] = D3DERR_MATERIAL_GETDATA_FAILED;
    D3DMATERIALHANDLE handle = 0;
    EXPECT_EQ(IDirect3DMaterial3_GetHandle(material, device, &handle), D3DERR_MATERIAL_GETDATA_FAILED);
    // A marker value: the refusal of a null device must leave the caller's handle alone.
    D3DMATERIALHANDLE untouched = 0x77;
    EXPECT_TRUE(FAILED(IDirect3DMaterial3_GetHandle(material, nullptr, &untouched)));
    // The log is not cleared between the two calls, so its single entry belongs to the first one.
    EXPECT_EQ(fakes->calls, Calls{"material.GetHandle"}) << "no real call without a device";
    EXPECT_EQ(untouched, 0x77u);
}

// Each proxy with its fake: the counts the game sees, the one real Release at the
// end, and the slots it does not support refusing without a real call.
TEST_F(Direct3DSequence, ReferencesQueriesAndUnsupportedSlots)
{
    ASSERT_EQ(IDirect3D3_CreateMaterial(d3d, &material, nullptr), DD_OK);
    wrapDevice();
    wrapTexture();
    // Holds the address of the fixture's member, not the pointer in it, so that the loop can set
    // the member to null after the last release.
    struct Case {
        const char* fakeName;
        void** proxy;
        const ULONG* fakeCount;
        std::function<HRESULT()> unsupported;  // null: no such slot checked
    };
    D3DSTATS stats{};
    D3DFINDDEVICESEARCH search{};
    D3DFINDDEVICERESULT found{};
    D3DMATERIAL properties{};
    // The lambdas capture by reference and use the members when called, so each must run before
    // its own proxy is released. The texture has no such slot listed and therefore skips the
    // QueryInterface check as well.
    Case cases[] = {
        {"d3d", reinterpret_cast<void**>(&d3d), &fakes->direct3D.refCount,
         [&] { return IDirect3D3_FindDevice(d3d, &search, &found); }},
        {"device", reinterpret_cast<void**>(&device), &fakes->device.refCount,
         [&] { return IDirect3DDevice3_GetStats(device, &stats); }},
        {"material", reinterpret_cast<void**>(&material), &fakes->material.refCount,
         [&] { return IDirect3DMaterial3_GetMaterial(material, &properties); }},
        {"texture", reinterpret_cast<void**>(&texture), &fakes->texture.refCount, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fakeName);
        IUnknown* object = unknown(*c.proxy);
        fakes->clearLog();

        if (c.unsupported) {
            EXPECT_EQ(c.unsupported(), E_FAIL);
            // Starts as a non-null pointer, so a null afterwards proves that the proxy wrote it.
            void* out = &stats;
            EXPECT_EQ(IUnknown_QueryInterface(object, someInterface, &out), E_FAIL);
            EXPECT_EQ(out, nullptr) << "a refusal leaves the output null, as COM asks";
        }
        // The proxy counts for itself: it goes 1, 2, 3, 2, 1 while the real object stays at one
        // reference and sees no call.
        EXPECT_EQ(IUnknown_AddRef(object), 2u);
        EXPECT_EQ(IUnknown_AddRef(object), 3u);
        EXPECT_EQ(IUnknown_Release(object), 2u);
        EXPECT_EQ(IUnknown_Release(object), 1u);
        EXPECT_EQ(fakes->calls, Calls{});
        EXPECT_EQ(*c.fakeCount, 1u);

        // Only the step to zero reaches the real object, once. The proxy must not be used after
        // it, so the member is cleared for releaseAll.
        EXPECT_EQ(IUnknown_Release(object), 0u);
        *c.proxy = nullptr;
        EXPECT_EQ(fakes->calls, Calls{std::string(c.fakeName) + ".Release"});
        EXPECT_EQ(*c.fakeCount, 0u);
    }
}

}  // namespace
