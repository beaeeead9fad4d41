// Every proxy's QueryInterface when it gives no interface: the output is null
// afterwards, as COM requires and callers assume (they go on to use what the
// pointer holds), whether the library refuses the identifier itself or the
// real object it asked refused.
#include "present/primary_surface_proxy.h"
#include "proxies/direct3d_proxies.h"
#include "proxies/directdraw4_proxy.h"
#include "startup/settings.h"
#include "textures/texture_proxies.h"

#include "fake_com.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

void* const garbage = reinterpret_cast<void*>(0x5A5A5A5A);

// Identifiers no proxy answers, IUnknown among them.
const GUID* const refusedIids[] = {&IID_IUnknown,          &IID_IDirectDraw,        &IID_IDirectDraw2,
                                   &IID_IDirectDraw7,      &IID_IDirectDrawSurface, &IID_IDirectDrawSurface7,
                                   &IID_IDirect3D,         &IID_IDirect3D7,         &IID_IDirect3DDevice7,
                                   &IID_IDirectDrawClipper, &IID_IDirectDrawPalette};

using QueryFunction = HRESULT(STDMETHODCALLTYPE*)(void*, REFIID, void**);

struct Made {
    void* object;                  // the proxy as the game holds it
    std::function<void()> release;  // lets go of it
};

struct ProxyCase {
    const char* name;
    std::function<Made(FakeDirectX&)> make;
    // Identifiers it answers through its real object; empty: answers none.
    std::vector<const GUID*> forwarded;
    const char* realQuery;  // the fake's QueryInterface those reach
};

template <typename Proxy>
Made made(Proxy* proxy)
{
    return {proxy, [proxy] {
                auto* com = reinterpret_cast<IUnknown*>(proxy);
                while (com->lpVtbl->Release(com) != 0) {
                }
            }};
}

const ProxyCase proxyCases[] = {
    {"DirectDraw4Proxy", [](FakeDirectX& f) { return made(createDirectDraw4Proxy(f.directDraw.com())); },
     {&IID_IDirect3D3}, "dd4.QueryInterface"},
    {"PrimarySurfaceProxy", [](FakeDirectX& f) { return made(createPrimarySurfaceProxy(f.directDraw4.com())); },
     {&IID_IDirectDrawGammaControl}, "primary.QueryInterface"},
    {"TextureSurfaceProxy",
     [](FakeDirectX& f) {
         DDSURFACEDESC2 desc{};
         desc.dwSize = sizeof desc;
         desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
         desc.dwWidth = desc.dwHeight = 16;
         desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
         return made(createTextureSurfaceProxy(f.makeSurface("surface", desc)->com(), nullptr));
     },
     {&IID_IDirect3DTexture2}, "surface.QueryInterface"},
    {"Texture2Proxy", [](FakeDirectX& f) { return made(wrapReal<Texture2Proxy>(f.texture.com())); }, {}, ""},
    {"Direct3D3Proxy", [](FakeDirectX& f) { return made(wrapReal<Direct3D3Proxy>(f.direct3D.com())); }, {}, ""},
    {"Device3Proxy",
     [](FakeDirectX& f) {
         ++f.device.refCount;
         return made(wrapReal<Device3Proxy>(f.device.com()));
     },
     {}, ""},
    {"Material3Proxy",
     [](FakeDirectX& f) {
         ++f.material.refCount;
         return made(wrapReal<Material3Proxy>(f.material.com()));
     },
     {}, ""},
};

class QueryInterfaceRefusal : public testing::TestWithParam<ProxyCase> {
protected:
    void SetUp() override
    {
        settings.gWidth = 800;
        settings.gHeight = 600;
    }
    void TearDown() override { settings = saved; }

    static HRESULT query(void* object, const GUID& iid, void** out)
    {
        auto* com = static_cast<IUnknown*>(object);
        return com->lpVtbl->QueryInterface(com, iid, out);
    }

    Settings saved = settings;
};

TEST_P(QueryInterfaceRefusal, RefusedIdentifiersLeaveTheOutputNull)
{
    const ProxyCase& c = GetParam();
    FakeDirectX fakes;
    Made proxy = c.make(fakes);
    ASSERT_NE(proxy.object, nullptr);
    fakes.clearLog();
    for (const GUID* iid : refusedIids) {
        void* out = garbage;
        EXPECT_EQ(query(proxy.object, *iid, &out), E_FAIL) << "identifier " << iid->Data1;
        EXPECT_EQ(out, nullptr) << "identifier " << iid->Data1;
    }
    EXPECT_EQ(fakes.calls, std::vector<std::string>{}) << "the library refuses them itself";
    proxy.release();
}

// The fake refuses without clearing the output: it stands for any real
// object that breaks COM's rule; Windows' DirectDraw clears it. Its code
// reaches the caller unchanged.
class ForwardedQueryRefusal : public QueryInterfaceRefusal {};

TEST_P(ForwardedQueryRefusal, LeavesTheOutputNull)
{
    const ProxyCase& c = GetParam();
    ASSERT_FALSE(c.forwarded.empty());
    FakeDirectX fakes;
    Made proxy = c.make(fakes);
    ASSERT_NE(proxy.object, nullptr);
    fakes.results[c.realQuery] = E_NOINTERFACE;
    for (const GUID* iid : c.forwarded) {
        void* out = garbage;
        EXPECT_EQ(query(proxy.object, *iid, &out), E_NOINTERFACE) << "identifier " << iid->Data1;
        EXPECT_EQ(out, nullptr) << "identifier " << iid->Data1;
    }
    proxy.release();
}

const auto caseName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(EveryProxy, QueryInterfaceRefusal, testing::ValuesIn(proxyCases), caseName);
// The first three answer some identifiers through their real object.
INSTANTIATE_TEST_SUITE_P(Forwarding, ForwardedQueryRefusal, testing::ValuesIn(proxyCases, proxyCases + 3), caseName);

}  // namespace
