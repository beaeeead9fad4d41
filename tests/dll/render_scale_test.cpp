// RenderScale through the built DLL on Wine's real Direct3D: a scene drawn at
// k gives the screenshot that the same scene drawn at k times the size (with
// RenderScale=1) gives once box-filtered by k, within 2 per channel; the 2D
// layer over it is the same pixels as at RenderScale=1; and what the game
// reads back of its viewport is what it set.
#include "game_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The game's screen pixels; `scale` multiplies the scene's positions for the big reference.
struct Scene {
    std::vector<D3DTLVERTEX> vertices;
    explicit Scene(float scale, int width, int height)
    {
        // Edges at every slope, so the filter has partly covered pixels to average.
        const float w = float(width), h = float(height);
        const struct { float x, y; D3DCOLOR colour; } points[] = {
            // The background as two triangles over the whole screen: the
            // reference for 3 runs at 1920x1080, a mode Wine may refuse here,
            // and then the clear of the whole target does not show; the
            // comparison is about the filter, not the clear.
            {0, 0, 0xFF102030}, {1, 0, 0xFF102030}, {0, 1, 0xFF102030},
            {1, 0, 0xFF102030}, {1, 1, 0xFF102030}, {0, 1, 0xFF102030},
            {0.05f, 0.10f, 0xFFFF0000}, {0.62f, 0.13f, 0xFFFF0000}, {0.17f, 0.91f, 0xFFFF0000},
            {0.40f, 0.30f, 0xFF00FF00}, {0.97f, 0.47f, 0xFF00FF00}, {0.55f, 0.85f, 0xFF00FF00},
            {0.71f, 0.05f, 0xFF3060FF}, {0.93f, 0.21f, 0xFFFFFFFF}, {0.26f, 0.58f, 0xFF804020},
        };
        for (const auto& p : points) {
            D3DTLVERTEX v{};
            v.sx = p.x * w * scale;
            v.sy = p.y * h * scale;
            v.sz = 0.5f;
            v.rhw = 1.0f;
            v.color = p.colour;
            v.specular = 0xFF000000;
            vertices.push_back(v);
        }
    }
};

// The 2D layer: a white box and a stripe, key colour (0) elsewhere.
std::uint16_t hud(DWORD x, DWORD y) { return (x % 97 < 3 && y > 20) || (x >= 30 && x < 90 && y >= 12 && y < 40) ? 0xF81F : 0; }
std::uint16_t noHud(DWORD, DWORD) { return 0; }

// One frame of the scene at gWidth x gHeight with `extra` in the ini; the
// screenshot, and in `log` what the library logged (LogFile=1).
std::string shoot(int width, int height, float scale, const std::string& extra, std::uint16_t (*layer)(DWORD, DWORD),
                  std::string* log = nullptr)
{
    Game game(width * int(scale), height * int(scale), "LogFile=1\n" + extra);
    if (!game.ready())
        return {};
    const int w = width * int(scale), h = height * int(scale);
    if (FAILED(game.directDraw()->SetDisplayMode(DWORD(w), DWORD(h), 16, 0, 0)) || !game.start3D())
        return {};
    IDirect3DDevice3* device = game.device();
    // Drawn in order, each over what is there.
    device->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    device->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
    Scene scene(scale, width, height);
    D3DRECT all{0, 0, w, h};
    game.viewport()->Clear2(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00102030, 1.0f, 0);
    if (device->BeginScene() != DD_OK)
        return {};
    device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, scene.vertices.data(), DWORD(scene.vertices.size()),
                          0);
    device->EndScene();
    game.draw(layer);
    std::string shot = game.flipWithScreenshot();
    if (log && game.folder().exists("morva.log"))
        *log = game.folder().read("morva.log");
    return shot;
}

struct Rgb {
    int r, g, b;
};
Rgb rgbOf(std::uint32_t pixel) { return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)}; }

// 16:9 screens whose k-fold is a mode of the prefix's 2560x1440 desktop.
int screenWidth(int k) { return k == 2 ? 1280 : 640; }

class RenderScaleScreenshots : public testing::TestWithParam<int> {};

TEST_P(RenderScaleScreenshots, TheViewIsTheBigPictureBoxFiltered)
{
    const int k = GetParam();
    const int width = screenWidth(k), height = width * 9 / 16;
    std::string log;
    const std::string scaled = shoot(width, height, 1, "RenderScale=" + std::to_string(k) + "\n", noHud, &log);
    ASSERT_FALSE(scaled.empty()) << "no screenshot at RenderScale=" << k;
    // Wine's device filters bilinearly and takes the big surface as a
    // texture: the filter checked here is the device's.
    EXPECT_NE(log.find("the box filter runs on the device"), std::string::npos) << log;
    const std::string big = shoot(width, height, float(k), "", noHud);
    ASSERT_FALSE(big.empty()) << "no screenshot of the big reference";

    int worst = 0, differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < k; ++dy)
                for (int dx = 0; dx < k; ++dx) {
                    Rgb p = rgbOf(bmpPixel(big, width * k, height * k, x * k + dx, y * k + dy));
                    sum[0] += p.r;
                    sum[1] += p.g;
                    sum[2] += p.b;
                }
            const Rgb got = rgbOf(bmpPixel(scaled, width, height, x, y));
            const int area = k * k;
            const int want[3] = {(sum[0] + area / 2) / area, (sum[1] + area / 2) / area, (sum[2] + area / 2) / area};
            const int seen[3] = {got.r, got.g, got.b};
            for (int c = 0; c < 3; ++c) {
                const int off = std::abs(seen[c] - want[c]);
                worst = std::max(worst, off);
                differing += off > 2;
            }
        }
    EXPECT_LE(worst, 2) << differing << " channels off by more than 2";
    // The scene has edges: the filtered picture is not a copy of the small one.
    const std::string plain = shoot(width, height, 1, "", noHud);
    ASSERT_FALSE(plain.empty());
    EXPECT_NE(plain, scaled) << "RenderScale changed nothing";
}

TEST_P(RenderScaleScreenshots, TheTwoDimensionalLayerIsTheSamePixels)
{
    const int k = GetParam();
    const int width = screenWidth(k), height = width * 9 / 16;
    const std::string scaled = shoot(width, height, 1, "RenderScale=" + std::to_string(k) + "\n", hud);
    const std::string plain = shoot(width, height, 1, "", hud);
    ASSERT_FALSE(scaled.empty());
    ASSERT_FALSE(plain.empty());
    int checked = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (hud(DWORD(x), DWORD(y))) {
                ASSERT_EQ(bmpPixel(scaled, width, height, x, y), bmpPixel(plain, width, height, x, y)) << x << "," << y;
                ++checked;
            }
    EXPECT_GT(checked, 1000);
}

const char* const scaleNames[] = {"", "", "k2", "k3", "k4"};
INSTANTIATE_TEST_SUITE_P(Scales, RenderScaleScreenshots, testing::Values(2, 3, 4),
                         [](const auto& info) { return std::string(scaleNames[info.param]); });

// What the game reads back of its viewport is its own, on Wine's real viewport.
TEST(RenderScaleViewport, TheGameReadsBackWhatItSet)
{
    for (const char* extra : {"", "RenderScale=2\n"}) {
        SCOPED_TRACE(extra);
        Game game(1280, 720, extra);
        ASSERT_TRUE(game.ready());
        ASSERT_EQ(game.directDraw()->SetDisplayMode(1280, 720, 16, 0, 0), DD_OK);
        ASSERT_TRUE(game.start3D());
        D3DVIEWPORT2 set{};
        set.dwSize = sizeof set;
        set.dwX = 16;
        set.dwY = 8;
        set.dwWidth = 1000;
        set.dwHeight = 700;
        set.dvClipX = -1.0f;
        set.dvClipY = 1.0f;
        set.dvClipWidth = 2.0f;
        set.dvClipHeight = 2.0f;
        set.dvMaxZ = 1.0f;
        ASSERT_EQ(game.viewport()->SetViewport2(&set), DD_OK);
        D3DVIEWPORT2 back{};
        back.dwSize = sizeof back;
        ASSERT_EQ(game.viewport()->GetViewport2(&back), DD_OK);
        EXPECT_EQ(0, std::memcmp(&back, &set, sizeof set));
        D3DVIEWPORT old{};
        old.dwSize = sizeof old;
        ASSERT_EQ(game.viewport()->GetViewport(&old), DD_OK);
        EXPECT_EQ(old.dwX, 16u);
        EXPECT_EQ(old.dwWidth, 1000u);
        EXPECT_FLOAT_EQ(old.dvScaleX, 500.0f);
        EXPECT_FLOAT_EQ(old.dvScaleY, 350.0f);
    }
}

// What the viewport's TransformVertices gives the game at k = 2 and 3 is
// byte for byte what it gives at 1: screen positions in the game's pixels,
// the same extents and clip flags, whichever viewport form the game set.
struct Transformed {
    std::vector<D3DTLVERTEX> out;
    std::vector<D3DHVERTEX> homogeneous;
    D3DRECT extent{};
    DWORD clipUnion = 0, clipIntersection = 0, offscreen = 0;
    HRESULT result = E_FAIL;
    bool operator==(const Transformed& other) const
    {
        return result == other.result && offscreen == other.offscreen && clipUnion == other.clipUnion &&
               clipIntersection == other.clipIntersection &&
               std::memcmp(&extent, &other.extent, sizeof extent) == 0 && out.size() == other.out.size() &&
               std::memcmp(out.data(), other.out.data(), out.size() * sizeof out[0]) == 0 &&
               std::memcmp(homogeneous.data(), other.homogeneous.data(), homogeneous.size() * sizeof homogeneous[0]) ==
                   0;
    }
};

Transformed transformAt(const std::string& extra, bool versionOne)
{
    Transformed got;
    Game game(1280, 720, extra);
    if (!game.ready() || FAILED(game.directDraw()->SetDisplayMode(1280, 720, 16, 0, 0)) || !game.start3D())
        return got;
    if (versionOne) {
        D3DVIEWPORT set{};
        set.dwSize = sizeof set;
        set.dwX = 16;
        set.dwY = 8;
        set.dwWidth = 1001;
        set.dwHeight = 703;
        set.dvScaleX = 500.3f;
        set.dvScaleY = 351.7f;
        set.dvMaxX = 1.0f;
        set.dvMaxY = 1.0f;
        set.dvMaxZ = 1.0f;
        if (FAILED(game.viewport()->SetViewport(&set)))
            return got;
    } else {
        D3DVIEWPORT2 set{};
        set.dwSize = sizeof set;
        set.dwX = 16;
        set.dwY = 8;
        set.dwWidth = 1001;
        set.dwHeight = 703;
        set.dvClipX = -1.0f;
        set.dvClipY = 1.0f;
        set.dvClipWidth = 2.0f;
        set.dvClipHeight = 2.0f;
        set.dvMaxZ = 1.0f;
        if (FAILED(game.viewport()->SetViewport2(&set)))
            return got;
    }
    // Inside, outside and on the edge of the clip volume.
    std::vector<D3DVERTEX> in;
    const float points[][3] = {{0.0f, 0.0f, 0.5f}, {0.31f, -0.77f, 0.25f}, {-0.9f, 0.6f, 0.9f},
                               {1.4f, 0.2f, 0.5f}, {-0.123f, 1.0f, 0.0f}, {0.7f, 0.7f, 0.7f}};
    for (const auto& p : points) {
        D3DVERTEX v{};
        v.x = p[0];
        v.y = p[1];
        v.z = p[2];
        in.push_back(v);
    }
    got.out.resize(in.size());
    got.homogeneous.resize(in.size());
    D3DTRANSFORMDATA data{};
    data.dwSize = sizeof data;
    data.lpIn = in.data();
    data.dwInSize = sizeof(D3DVERTEX);
    data.lpOut = got.out.data();
    data.dwOutSize = sizeof(D3DTLVERTEX);
    data.lpHOut = got.homogeneous.data();
    got.result = game.viewport()->TransformVertices(DWORD(in.size()), &data, D3DTRANSFORM_CLIPPED, &got.offscreen);
    got.extent = data.drExtent;
    got.clipUnion = data.dwClipUnion;
    got.clipIntersection = data.dwClipIntersection;
    return got;
}

TEST(RenderScaleViewport, TransformedVerticesAreInTheGamesPixels)
{
    for (bool versionOne : {false, true}) {
        SCOPED_TRACE(versionOne ? "SetViewport" : "SetViewport2");
        const Transformed plain = transformAt("", versionOne);
        ASSERT_EQ(plain.result, DD_OK);
        ASSERT_NE(plain.out[1].sx, 0.0f);
        for (const char* extra : {"RenderScale=2\n", "RenderScale=3\n"}) {
            SCOPED_TRACE(extra);
            const Transformed scaled = transformAt(extra, versionOne);
            EXPECT_TRUE(scaled == plain) << "vertex 1 at " << scaled.out[1].sx << "," << scaled.out[1].sy
                                         << ", at scale 1 " << plain.out[1].sx << "," << plain.out[1].sy;
        }
    }
}

}  // namespace
