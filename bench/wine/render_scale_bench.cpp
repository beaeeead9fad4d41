// RenderScale's cost under Wine, through the built DLL: the game's 3D frame
// (a clear, a screen of triangles, the 2D layer, Flip) at RenderScale=2 and
// 960x540 against RenderScale=1 at 1920x1080, the same pixel count drawn; the
// same frame at 1920x1080 for k = 1 to 4; the filter pass alone (a frame of
// nothing but the 2D layer and Flip at k, less the same frame at 1) against a
// memcpy of the big picture; and the address space the big surfaces take (the
// process's reserved bytes after the 3D objects are made, less those before
// the library was loaded), after the frames. MultiCoreFix=2 throughout, the
// setting for Wine.
//
//   tools/wine-run.sh build/release/render_scale_bench.exe
#include "bench_rows.h"
#include "game_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int warmupFrames = 8, timedFrames = 60;

// Bytes of the address space in use: everything not free.
double usedMiB()
{
    std::uint64_t used = 0;
    MEMORY_BASIC_INFORMATION info;
    for (std::uintptr_t at = 0; VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == sizeof info;) {
        if (info.State != MEM_FREE)
            used += info.RegionSize;
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
    return double(used) / (1024.0 * 1024.0);
}

std::uint16_t hud(DWORD x, DWORD y) { return y < 40 && x < 400 ? 0xFFFF : 0; }

struct Measured {
    double ms = -1, addressMiB = -1;
};

// `scene`: the clear and the triangles; without, the frame is the 2D layer and Flip only.
Measured measure(int width, int height, int scale, bool scene = true)
{
    Measured out;
    const double before = usedMiB();
    char ini[48];
    // MultiCoreFix=2, as under Wine: 1 would hold Wine's rendering thread on the game's processor.
    std::snprintf(ini, sizeof ini, "RenderScale=%d\nMultiCoreFix=2\n", scale);
    Game game(width, height, ini);
    if (!game.ready() || FAILED(game.directDraw()->SetDisplayMode(DWORD(width), DWORD(height), 16, 0, 0)) ||
        !game.start3D())
        return out;
    IDirect3DDevice3* device = game.device();
    device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    // 16 x 9 cells of two triangles over the whole screen, each cell in its own colour.
    std::vector<D3DTLVERTEX> vertices;
    for (int cy = 0; cy < 9; ++cy)
        for (int cx = 0; cx < 16; ++cx) {
            const float x0 = float(width) * cx / 16, x1 = float(width) * (cx + 1) / 16;
            const float y0 = float(height) * cy / 9, y1 = float(height) * (cy + 1) / 9;
            const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
            for (const auto& c : corners) {
                D3DTLVERTEX v{};
                v.sx = c[0];
                v.sy = c[1];
                v.sz = 0.5f;
                v.rhw = 1.0f;
                v.color = 0xFF000000u | std::uint32_t(cx * 16) << 16 | std::uint32_t(cy * 28) << 8 | 0x40;
                vertices.push_back(v);
            }
        }
    D3DRECT all{0, 0, width, height};
    out.ms = msPerFrame(
        [&] {
            if (!scene)
                return game.draw(hud) == DD_OK && game.primary()->Flip(nullptr, DDFLIP_WAIT) == DD_OK;
            game.viewport()->Clear2(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00102030, 1.0f, 0);
            if (device->BeginScene() != DD_OK)
                return false;
            device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, vertices.data(), DWORD(vertices.size()), 0);
            device->EndScene();
            return game.draw(hud) == DD_OK && game.primary()->Flip(nullptr, DDFLIP_WAIT) == DD_OK;
        },
        warmupFrames, timedFrames);
    // After the frames: Wine gives a surface its memory at its first use.
    out.addressMiB = usedMiB() - before;
    return out;
}

}  // namespace

int main()
{
    const Measured half2 = measure(960, 540, 2);
    const Measured full1 = measure(1920, 1080, 1);
    std::string table = row("render_scale_2_960x540_frame", half2.ms, "ms", "render_scale_1_1920x1080_frame",
                            full1.ms, "ms");
    for (int k = 2; k <= 4; ++k) {
        const Measured m = measure(1920, 1080, k);
        char frame[64], space[64];
        std::snprintf(frame, sizeof frame, "render_scale_%d_1920x1080_frame", k);
        std::snprintf(space, sizeof space, "render_scale_%d_1920x1080_address_space", k);
        table += row(frame, m.ms, "ms", "render_scale_1_1920x1080_frame", full1.ms, "ms");
        table += row(space, m.addressMiB, "MiB", "render_scale_1_1920x1080_address_space", full1.addressMiB, "MiB");
    }
    // The filter pass alone, against the bytes it reads copied once.
    const Measured flip1 = measure(1920, 1080, 1, false);
    for (int k = 2; k <= 3; ++k) {
        const Measured flipK = measure(1920, 1080, k, false);
        const std::size_t bytes = std::size_t(1920 * k) * std::size_t(1080 * k) * 4;
        std::vector<std::uint8_t> from(bytes, 1), to(bytes);
        const double copy = msPerFrame([&] { std::memcpy(to.data(), from.data(), bytes); return to[bytes / 2] == 1; },
                                       2, 20);
        char pass[64], memcpyName[64];
        std::snprintf(pass, sizeof pass, "render_scale_%d_1920x1080_filter_pass", k);
        std::snprintf(memcpyName, sizeof memcpyName, "memcpy_big_frame_k%d", k);
        const double filter = flipK.ms >= 0 && flip1.ms >= 0 ? std::max(flipK.ms - flip1.ms, 0.001) : -1;
        table += row(pass, filter, "ms", memcpyName, copy, "ms");
    }
    std::fputs(table.c_str(), stdout);
    return 0;
}
