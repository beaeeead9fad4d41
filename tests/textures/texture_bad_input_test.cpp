// Careless callers' arguments to the texture proxies' own methods, on Wine's
// real DirectDraw: a proxy around one real video-memory texture, and a second
// real texture made alike, unwrapped, as Wine's own answer. Where Wine's own
// method writes or reads through the pointer unchecked (it would fault), the
// row holds the code the library gives for that argument error, as for every
// other null pointer, and only the proxy is called.
#include "same_answers.h"
#include "system_directdraw.h"
#include "textures/texture_proxies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Side {
    IDirectDrawSurface4* surface = nullptr;
    IDirect3DTexture2* texture = nullptr;
};

using Row = AnswerRow<Side>;

class TextureBadInput : public testing::Test {
protected:
    void SetUp() override
    {
        IDirectDraw4* directDraw = systemDirectDraw4();
        ASSERT_NE(directDraw, nullptr);
        for (Side* side : {&ours, &wine}) {
            DDSURFACEDESC2 desc{};
            desc.dwSize = sizeof desc;
            desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
            desc.dwWidth = desc.dwHeight = 64;
            desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
            desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
            desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
            desc.ddpfPixelFormat.dwRGBBitCount = 16;
            desc.ddpfPixelFormat.dwRBitMask = 0xF800;
            desc.ddpfPixelFormat.dwGBitMask = 0x07E0;
            desc.ddpfPixelFormat.dwBBitMask = 0x001F;
            ASSERT_EQ(IDirectDraw4_CreateSurface(directDraw, &desc, &side->surface, nullptr), DD_OK);
        }
        // An ordinary game texture: no replacement.
        ours.surface = reinterpret_cast<IDirectDrawSurface4*>(createTextureSurfaceProxy(ours.surface, nullptr));
        ASSERT_NE(ours.surface, nullptr);
        for (Side* side : {&ours, &wine})
            ASSERT_EQ(IDirectDrawSurface4_QueryInterface(side->surface, IID_IDirect3DTexture2,
                                                         reinterpret_cast<void**>(&side->texture)),
                      DD_OK);
        ASSERT_TRUE(unwrapProxy<Texture2Proxy>(ours.texture));
    }
    void TearDown() override
    {
        for (Side* side : {&ours, &wine}) {
            if (side->texture)
                IDirect3DTexture2_Release(side->texture);
            if (side->surface)
                IDirectDrawSurface4_Release(side->surface);
        }
    }
    void expectSameAnswers(const std::vector<Row>& rows) { ::expectSameAnswers(rows, ours, wine); }

    Side ours, wine;
};

TEST_F(TextureBadInput, Surface)
{
    expectSameAnswers({
        {"QueryInterface(null IID)",
         [](const Side& s) {
             void* out = nullptr;
             return queryNullIid(s.surface, &out);
         }},
        // Wine clears the output first, unchecked.
        {"QueryInterface(IID_IDirect3DTexture2, null output)",
         [](const Side& s) { return IDirectDrawSurface4_QueryInterface(s.surface, IID_IDirect3DTexture2, nullptr); },
         DDERR_INVALIDPARAMS},
    });
}

TEST_F(TextureBadInput, Texture)
{
    expectSameAnswers({
        // Wine reads the source's surface unchecked.
        {"Load(null source)", [](const Side& s) { return IDirect3DTexture2_Load(s.texture, nullptr); },
         DDERR_INVALIDPARAMS},
        {"Load(itself)", [](const Side& s) { return IDirect3DTexture2_Load(s.texture, s.texture); }},
    });
}

}  // namespace
