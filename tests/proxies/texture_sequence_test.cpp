// Game textures while the extensions are installed: the CreateSurface route,
// the shared surface per replacement, Load copying the replacement in, and what
// happens to proxies the game still holds across a mission reset.
#include "proxies/directdraw4_proxy.h"
#include "startup/settings.h"
#include "textures/registry.h"
#include "textures/texture_proxies.h"

#include "fake_com.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Each test gets fresh fakes and a DirectDraw proxy built over them, then calls the proxy through
// the same interface macros the game would use and checks what reached the fakes. The settings and
// the replacement registry are globals shared by all tests, so TearDown has to put both back.
class TextureRoute : public testing::Test {
protected:
    void SetUp() override
    {
        settings.Thief2Extensions = 2;
        proxy = createDirectDraw4Proxy(fakes.directDraw.com());
        // A fatal failure here skips the test body but still runs TearDown, which is why the
        // release loop there checks for a null proxy.
        ASSERT_NE(proxy, nullptr);
        fakes.clearLog();
    }
    void TearDown() override
    {
        // The reset runs while the fakes are still alive, because it releases the texture
        // reference that each record from replacement() holds on them. It also clears
        // currentReplacement, so the next test starts without one.
        missionReset();
        // Releasing until the count reaches zero frees the proxy even when a failed test left
        // extra references on it.
        while (proxy && IDirectDraw4_Release(directDraw()) != 0) {
        }
        settings = saved;
    }

    IDirectDraw4* directDraw() { return reinterpret_cast<IDirectDraw4*>(proxy); }

    // The defaults describe a 16x16 texture that takes the route. Leaving out DDSCAPS_VIDEOMEMORY,
    // or asking for system memory instead, keeps a texture off it.
    static DDSURFACEDESC2 gameTexture(DWORD caps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, DWORD size = 16)
    {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = desc.dwHeight = size;
        desc.ddsCaps.dwCaps = caps;
        return desc;
    }

    // A loaded replacement as the loaders leave it: a 64x32 description and a source texture.
    ReplacementTexture* replacement()
    {
        ReplacementTexture* record = newReplacement();
        // The size differs from the game's 16x16 on purpose, so a recorded request shows which
        // description was used.
        record->desc = gameTexture(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_ALLOCONLOAD, 64);
        record->desc.dwHeight = 32;
        ++fakes.texture.refCount;  // the record's own reference, released by the reset
        record->texture = fakes.texture.com();
        // The list hands the record over to missionReset, so a test must not use the returned
        // pointer after a reset.
        allReplacements.push_back(record);
        return record;
    }

    // The caller owns one reference to the result. A failure is only recorded, so null can come
    // back.
    IDirectDrawSurface4* create(DDSURFACEDESC2 desc)
    {
        IDirectDrawSurface4* surface = nullptr;
        EXPECT_EQ(IDirectDraw4_CreateSurface(directDraw(), &desc, &surface, nullptr), DD_OK);
        return surface;
    }

    IDirect3DTexture2* textureOf(IDirectDrawSurface4* surface)
    {
        IDirect3DTexture2* texture = nullptr;
        EXPECT_EQ(IDirectDrawSurface4_QueryInterface(surface, IID_IDirect3DTexture2, reinterpret_cast<void**>(&texture)),
                  DD_OK);
        return texture;
    }

    // Clear the log before the Load under test, so that the argument read belongs to that call and
    // not to an earlier one.
    std::uintptr_t loadSource() { return fakes.argumentsOf("texture.Load").at(0); }

    // Copied when the fixture is constructed, before SetUp changes the setting.
    Settings saved = settings;
    FakeDirectX fakes;
    DirectDraw4Proxy* proxy = nullptr;
};

TEST_F(TextureRoute, TexturesOutsideTheRouteStayReal)
{
    for (DWORD caps : {DWORD(DDSCAPS_TEXTURE), DWORD(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY)}) {
        IDirectDrawSurface4* surface = create(gameTexture(caps));
        EXPECT_EQ(unwrapProxy<TextureSurfaceProxy>(surface), nullptr);
        EXPECT_NE(fakes.nameOf(surface), "?") << "a fake, handed out unwrapped";
        IDirectDrawSurface4_Release(surface);
    }
    // The proxy already exists here, so the setting has to be consulted at CreateSurface and not
    // only when the proxy is made.
    settings.Thief2Extensions = 0;
    IDirectDrawSurface4* surface = create(gameTexture());
    EXPECT_EQ(unwrapProxy<TextureSurfaceProxy>(surface), nullptr);
    IDirectDrawSurface4_Release(surface);
}

TEST_F(TextureRoute, OrdinaryTexturesAreWrappedAndLoadTheGamesImage)
{
    IDirectDrawSurface4* surface = create(gameTexture());
    TextureSurfaceProxy* wrapped = unwrapProxy<TextureSurfaceProxy>(surface);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->replacement, nullptr);
    EXPECT_EQ(fakes.requests.back().desc.dwWidth, 16u) << "the game's own description";

    IDirect3DTexture2* texture = textureOf(surface);
    ASSERT_NE(unwrapProxy<Texture2Proxy>(texture), nullptr);
    // A made-up address that is only compared, so nothing on the way to the fake's Load may
    // dereference it.
    auto* gameSource = reinterpret_cast<IDirect3DTexture2*>(0x50000);
    fakes.clearLog();
    EXPECT_EQ(IDirect3DTexture2_Load(texture, gameSource), DD_OK);
    EXPECT_EQ(loadSource(), std::uintptr_t(gameSource));

    // Only the texture interface is answered; the rest of the surface is refused.
    for (const GUID* iid : {&IID_IDirectDrawSurface4, &IID_IUnknown}) {
        // Starting from a non-null value proves that the refusal itself wrote the null.
        void* out = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(IDirectDrawSurface4_QueryInterface(surface, *iid, &out), E_FAIL);
        EXPECT_EQ(out, nullptr) << "a refusal leaves the output null, as COM asks";
    }
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    fakes.clearLog();
    EXPECT_EQ(IDirectDrawSurface4_Lock(surface, nullptr, &desc, 0, nullptr), E_FAIL);
    EXPECT_EQ(IDirectDrawSurface4_GetSurfaceDesc(surface, &desc), E_FAIL);
    EXPECT_EQ(IDirectDrawSurface4_Blt(surface, nullptr, nullptr, nullptr, 0, nullptr), E_FAIL);
    EXPECT_TRUE(fakes.calls.empty());
    // The result is planted on the real surface, so getting it back shows that IsLost is passed
    // through, unlike the refused calls above.
    fakes.results[fakes.nameOf(wrapped->real) + ".IsLost"] = DDERR_SURFACELOST;
    EXPECT_EQ(IDirectDrawSurface4_IsLost(surface), DDERR_SURFACELOST);
    EXPECT_EQ(IDirectDrawSurface4_Restore(surface), DD_OK);

    EXPECT_EQ(IDirect3DTexture2_Release(texture), 0u);
    EXPECT_EQ(IDirectDrawSurface4_Release(surface), 0u);
}

TEST_F(TextureRoute, OneSurfacePerReplacementWhileItLives)
{
    ReplacementTexture* record = replacement();
    currentReplacement = record;
    IDirectDrawSurface4* first = create(gameTexture());
    ASSERT_NE(unwrapProxy<TextureSurfaceProxy>(first), nullptr);
    EXPECT_EQ(fakes.requests.back().desc.dwWidth, 64u) << "made from the replacement's description";
    EXPECT_EQ(fakes.requests.back().desc.dwHeight, 32u);
    EXPECT_EQ(findProxy(record), unwrapProxy<TextureSurfaceProxy>(first));

    // The second create must add no request. It returns the same pointer with one more reference,
    // so releasing it leaves 1 for the first holder.
    std::size_t made = fakes.requests.size();
    IDirectDrawSurface4* second = create(gameTexture());
    EXPECT_EQ(second, first);
    EXPECT_EQ(fakes.requests.size(), made) << "no second real surface";
    EXPECT_EQ(IDirectDrawSurface4_Release(second), 1u);

    // Two texture interfaces: each its own proxy and reference; the surface's count is untouched.
    ULONG before = fakes.texture.refCount;
    IDirect3DTexture2* a = textureOf(first);
    IDirect3DTexture2* b = textureOf(first);
    EXPECT_NE(a, b);
    EXPECT_EQ(fakes.texture.refCount, before + 2);
    EXPECT_EQ(unwrapProxy<TextureSurfaceProxy>(first)->refCount, 1u);
    fakes.clearLog();
    EXPECT_EQ(IDirect3DTexture2_Load(a, reinterpret_cast<IDirect3DTexture2*>(0x50000)), DD_OK);
    EXPECT_EQ(loadSource(), std::uintptr_t(record->texture)) << "the replacement, not the game's image";

    // The last reference takes the registration with it; a texture proxy outlives its surface.
    EXPECT_EQ(IDirectDrawSurface4_Release(first), 0u);
    EXPECT_EQ(findProxy(record), nullptr);
    fakes.clearLog();
    // A null source is harmless here because the record's texture takes its place, even though the
    // surface proxy is already gone.
    EXPECT_EQ(IDirect3DTexture2_Load(b, nullptr), DD_OK);
    EXPECT_EQ(loadSource(), std::uintptr_t(record->texture));
    IDirect3DTexture2_Release(a);
    IDirect3DTexture2_Release(b);
    EXPECT_EQ(fakes.texture.refCount, before);

    IDirectDrawSurface4* again = create(gameTexture());
    EXPECT_NE(findProxy(record), nullptr) << "a new surface and proxy for the next game texture";
    IDirectDrawSurface4_Release(again);
}

TEST_F(TextureRoute, ProxiesHeldAcrossAMissionResetNeverTouchTheFreedRecord)
{
    ReplacementTexture* old = replacement();
    currentReplacement = old;
    IDirectDrawSurface4* held = create(gameTexture());
    IDirect3DTexture2* heldTexture = textureOf(held);

    // Both proxies are still held while their record is freed, so from here on they must not read
    // it.
    missionReset();
    EXPECT_EQ(currentReplacement, nullptr);

    // A new record, wherever it lands, registered with a proxy of its own.
    ReplacementTexture* fresh = replacement();
    // The allocator may give the new record the old one's address. A check by address alone would
    // then take the held proxies for owners of the new record.
    currentReplacement = fresh;
    IDirectDrawSurface4* current = create(gameTexture());
    TextureSurfaceProxy* currentProxy = unwrapProxy<TextureSurfaceProxy>(current);

    // The old texture loads the game's own image: its record is gone.
    auto* gameSource = reinterpret_cast<IDirect3DTexture2*>(0x50000);
    fakes.clearLog();
    EXPECT_EQ(IDirect3DTexture2_Load(heldTexture, gameSource), DD_OK);
    EXPECT_EQ(loadSource(), std::uintptr_t(gameSource));

    // Its final Release leaves the new registration alone, even at the same address.
    EXPECT_EQ(IDirectDrawSurface4_Release(held), 0u);
    // Comparing with the exact proxy, not just with non-null, shows that the old surface's release
    // neither removed nor replaced the new registration.
    EXPECT_EQ(findProxy(fresh), currentProxy);
    IDirect3DTexture2_Release(heldTexture);
    IDirectDrawSurface4_Release(current);
}

}  // namespace
