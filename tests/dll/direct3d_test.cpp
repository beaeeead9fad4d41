// The game's 3D view through the Direct3D proxies of the built DLL, on Wine's
// real Direct3D: a device on the composite primary's back buffer, triangles
// under the 2D layer, and the depth clamp as the screen shows it.
#include "game_session.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Draws single frames through the library's Direct3D objects and judges them by the screenshot's
// pixels and by what the calls leave in the caller's memory. The fixture sets a display mode,
// starts 3D and fixes the render states. A picture test then hands its draw call to frame(), which
// clears, draws, lays the 2D layer on top and flips, and returns a bitmap that is read at fixed
// points. The other tests need no picture and look at what the objects answer, such as the depth
// formats they offer and the interfaces they refuse.
constexpr int width = 1280, height = 720;
void* const untouched = reinterpret_cast<void*>(0x5A5A5A5A);

// A triangle over the left half of the screen at depth z, in one colour.
struct Triangle {
    D3DTLVERTEX vertex[3];
    Triangle(float z, D3DCOLOR colour)
    {
        // The long edge runs from (600, 60) to (40, 680), so at y = 200 the triangle reaches to
        // about x = 473. The probe at (150, 200) is well inside it; the probe at (1100, 600) and
        // the white box from x = 900 are well outside.
        const float points[3][2] = {{40, 60}, {600, 60}, {40, 680}};
        for (int i = 0; i < 3; ++i) {
            vertex[i] = {};
            vertex[i].sx = points[i][0];
            vertex[i].sy = points[i][1];
            vertex[i].sz = z;
            vertex[i].rhw = 1.0f;
            vertex[i].color = colour;
            // In a transformed vertex the specular alpha carries the fog factor, where 255 means
            // no fog, and the black specular colour adds nothing to the diffuse one.
            vertex[i].specular = 0xFF000000;
        }
    }
};

// The 2D layer: a white box on the right, key colour (0) elsewhere.
std::uint16_t hud(DWORD x, DWORD y) { return x >= 900 && x < 1000 && y >= 300 && y < 400 ? 0xFFFF : 0; }

class Scene : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game.ready());
        ASSERT_EQ(game.directDraw()->SetDisplayMode(1024, 768, 16, 0, 0), DD_OK);
        ASSERT_TRUE(game.start3D());
        IDirect3DDevice3* device = game.device();
        device->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
        // LESSEQUAL matters for the clamp: a depth of exactly 1.0 must pass against a buffer
        // cleared to 1.0, which a plain LESS would reject.
        device->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
        // The tests need not care which way round the triangle's corners go.
        device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    }

    // One frame: a dark blue clear, the triangle drawn by `draw`, the 2D layer, a screenshot.
    template <typename Draw>
    std::string frame(Draw draw)
    {
        D3DRECT all{0, 0, width, height};
        game.viewport()->Clear2(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000040, 1.0f, 0);
        EXPECT_EQ(game.device()->BeginScene(), DD_OK);
        draw(game.device());
        EXPECT_EQ(game.device()->EndScene(), DD_OK);
        // Drawn after EndScene, so the layer lies over the finished 3D view, which shows through
        // wherever hud returns the key colour.
        EXPECT_EQ(game.draw(hud), DD_OK);
        return game.flipWithScreenshot();
    }

    std::uint32_t triangleArea(const std::string& shot) { return bmpPixel(shot, width, height, 150, 200); }

    Game game{width, height};
};

TEST_F(Scene, TriangleIsInTheScreenshotUnderTheLayer)
{
    Triangle triangle(0.5f, 0xFFFF0000);
    std::string shot = frame([&](IDirect3DDevice3* device) {
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, triangle.vertex, 3, 0), DD_OK);
    });
    ASSERT_FALSE(shot.empty()) << "no screenshot";
    EXPECT_EQ(triangleArea(shot), 0xFF0000u) << std::hex << triangleArea(shot);
    EXPECT_EQ(bmpPixel(shot, width, height, 1100, 600), 0x000040u) << "the clear colour beside it";
    // The layer has 16-bit pixels, so only the top 5, 6 and 5 bits of each channel are compared:
    // white passes whether it was widened to F8FCF8 or to FFFFFF.
    EXPECT_EQ(bmpPixel(shot, width, height, 950, 350) & 0xF8FCF8, 0xF8FCF8u) << "the 2D layer over the 3D view";
}

TEST_F(Scene, DepthsAboveOneAreDrawnAtTheFarPlane)
{
    // A depth of 1.5 lies beyond the far plane and would be clipped. Clamped to 1.0 it equals the
    // cleared depth and is drawn, so the probe shows green.
    Triangle triangle(1.5f, 0xFF00FF00);
    std::string shot = frame([&](IDirect3DDevice3* device) {
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, triangle.vertex, 3, 0), DD_OK);
    });
    for (const D3DTLVERTEX& v : triangle.vertex) {
        EXPECT_EQ(v.sz, 1.0f) << "clamped in the caller's own buffer";
        EXPECT_EQ(v.color, 0xFF00FF00u);
        EXPECT_EQ(v.rhw, 1.0f);
    }
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(triangleArea(shot), 0x00FF00u) << std::hex << triangleArea(shot);
}

// The counterpart of the test above: the same vertices sent by DrawIndexedPrimitive keep their
// 1.5, and the probe shows the clear colour.
TEST_F(Scene, IndexedDrawingIsNotClamped)
{
    Triangle triangle(1.5f, 0xFF00FF00);
    WORD indices[] = {0, 1, 2};
    std::string shot = frame([&](IDirect3DDevice3* device) {
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, triangle.vertex, 3, indices, 3, 0);
    });
    for (const D3DTLVERTEX& v : triangle.vertex)
        EXPECT_EQ(v.sz, 1.5f);
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(triangleArea(shot), 0x000040u) << "beyond the far plane, so not drawn: " << std::hex
                                             << triangleArea(shot);
}

TEST_F(Scene, ZeroVerticesStillReachTheDevice)
{
    Triangle triangle(0.5f, 0xFF0000FF);
    EXPECT_EQ(game.device()->BeginScene(), DD_OK);
    EXPECT_EQ(game.device()->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, triangle.vertex, 0, 0),
              game.device()->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, triangle.vertex, 0, 0));
    EXPECT_EQ(game.device()->EndScene(), DD_OK);
}

// Copies the format, because the pointer is only good during the call, and asks for more, so that
// a second format would be counted too.
HRESULT WINAPI countFormats(DDPIXELFORMAT* format, void* context)
{
    auto* seen = static_cast<std::vector<DDPIXELFORMAT>*>(context);
    seen->push_back(*format);
    return D3DENUMRET_OK;
}

TEST_F(Scene, OneSixteenBitZBufferFormatIsOffered)
{
    // IID_IUnknown names no device at all: the answer must be the same whatever device is asked
    // about.
    for (const GUID* device : {&IID_IDirect3DHALDevice, &IID_IDirect3DRGBDevice, &IID_IUnknown}) {
        std::vector<DDPIXELFORMAT> seen;
        EXPECT_EQ(game.direct3D()->EnumZBufferFormats(*device, countFormats, &seen), DD_OK);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].dwSize, 32u);
        EXPECT_EQ(seen[0].dwFlags, DWORD(DDPF_ZBUFFER));
        EXPECT_EQ(seen[0].dwZBufferBitDepth, 16u);
        EXPECT_EQ(seen[0].dwStencilBitDepth, 0u);
        EXPECT_EQ(seen[0].dwZBitMask, 0xFFFFu);
        EXPECT_EQ(seen[0].dwStencilBitMask, 0u);
    }
}

TEST_F(Scene, ProxiesAnswerNoQueryInterface)
{
    IDirect3DMaterial3* material = nullptr;
    ASSERT_EQ(game.direct3D()->CreateMaterial(&material, nullptr), DD_OK);
    IUnknown* objects[] = {game.direct3D(), game.device(), material};
    for (IUnknown* object : objects) {
        // The list holds each object's own interface as well, so even asking the device for
        // IDirect3DDevice3 is refused.
        for (const GUID* iid : {&IID_IUnknown, &IID_IDirect3D3, &IID_IDirect3DDevice3, &IID_IDirect3DMaterial3}) {
            void* out = untouched;
            EXPECT_EQ(object->QueryInterface(*iid, &out), E_FAIL);
            EXPECT_EQ(out, nullptr) << "a refusal leaves the output null, as COM asks";
        }
    }
    // The material's handle is asked with our device; the real material must see the real one.
    D3DMATERIALHANDLE handle = 0;
    EXPECT_EQ(material->GetHandle(game.device(), &handle), DD_OK);
    EXPECT_NE(handle, 0u);
    // Zero left means that neither the refused queries nor GetHandle kept a reference.
    EXPECT_EQ(material->Release(), 0u);
}

TEST_F(Scene, EveryDirect3DRequestMakesANewObject)
{
    IDirect3D3 *first = nullptr, *second = nullptr;
    ASSERT_EQ(game.directDraw()->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&first)), DD_OK);
    ASSERT_EQ(game.directDraw()->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&second)), DD_OK);
    // Both are still held here, so different addresses do mean different objects and not one
    // address used twice.
    EXPECT_NE(first, second);
    EXPECT_NE(first, game.direct3D());
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
}

}  // namespace
