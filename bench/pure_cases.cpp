/*
 * Builds the table of benchmark cases that both drivers run. Each factory returns a BenchCase
 * whose `prepare` does the untimed work, filling buffers and choosing code paths, and hands back a
 * small closure that is one timed iteration. The closures share ownership of their buffers, which
 * therefore live as long as the iteration and are reused by every run of it. A case is tied to its
 * baseline by name alone: printRatios looks both names up once the timings are in, so the strings
 * in the factories and in the table must agree exactly.
 */
#include "pure_cases.h"

#include "present/box_filter.h"
#include "present/frame_figures.h"
#include "present/composite.h"
#include "present/screenshot_layout.h"
#include "proxies/vertex_depth.h"
#include "textures/formats/image_rules.h"
#include "textures/mip_levels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// After each iteration: what it wrote counts as read, so nothing is left out.
inline void keepWrites() { asm volatile("" : : : "memory"); }

struct Screen {
    std::uint32_t width, height;
    // Bytes of the frame at 4 per pixel: 1920 x 1080 x 4 = 8,294,400. The width is widened first,
    // so the whole product is computed in 64 bits.
    std::int64_t frameBytes() const { return std::int64_t(width) * height * 4; }
};
constexpr Screen fullHd{1920, 1080}, quadHd{2560, 1440};
// Shared by the overlay generator, the run finder and the composite calls. It must differ from
// every HUD colour that overlay() writes (0x8410 to 0x8416), or those pixels would count as
// undrawn.
constexpr std::uint32_t key = 0;

// The 2D layer of a game frame: keyShare of it the key colour, the rest HUD
// pixels in runs of (1 - keyShare) x 1000 pixels every 1000.
std::vector<std::uint16_t> overlay(Screen s, double keyShare)
{
    std::vector<std::uint16_t> pixels(std::size_t(s.width) * s.height);
    // The index runs over the whole picture, not per row. With keyShare 0.9, pixels 0-899 of each
    // thousand are key and 900-999 are HUD; since 1000 does not divide 1920, the runs start at a
    // different column from row to row. With 0.0 no pixel is key.
    for (std::uint32_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i % 1000) < keyShare * 1000 ? std::uint16_t(key) : std::uint16_t(0x8410 + i % 7);
    return pixels;
}

// Where the HUD pixels are: what the game draws again into a cleared overlay.
struct Run {
    std::size_t at, length;
};
// Treats the picture as one flat array, so a run may cross the end of a row. For a 1920x1080
// overlay with keyShare 0.95 it gives {950, 50}, {1950, 50} and so on, 2073 runs; with 0.0 it
// gives a single run of 2,073,600 pixels.
std::vector<Run> drawnRuns(const std::vector<std::uint16_t>& pixels)
{
    std::vector<Run> runs;
    // No increment here: a key pixel advances `i` by one, a drawn pixel moves it past its whole
    // run.
    for (std::size_t i = 0; i < pixels.size();) {
        if (pixels[i] == key) {
            ++i;
            continue;
        }
        // pixels[i] is known not to be key, so `end` moves at least one pixel and the outer loop
        // cannot stall.
        std::size_t end = i;
        while (end < pixels.size() && pixels[end] != key)
            ++end;
        runs.push_back({i, end - i});
        i = end;
    }
    return runs;
}

// The pointer holds only while the vector is not resized; the buffers here keep the size they are
// created with.
std::uint8_t* bytes(std::vector<std::uint16_t>& v) { return reinterpret_cast<std::uint8_t*>(v.data()); }
std::uint8_t* bytes(std::vector<std::uint32_t>& v) { return reinterpret_cast<std::uint8_t*>(v.data()); }

// A baseline: other cases refer to it by `name`, and its size has to equal the `bytes` of the
// cases divided by it.
BenchCase memcpyCase(std::string name, std::int64_t size)
{
    return {name, "", size, [size] {
                // Both vectors are written when they are constructed, so their memory has been
                // touched before the first timed copy.
                auto from = std::make_shared<std::vector<std::uint8_t>>(std::size_t(size), 1);
                auto to = std::make_shared<std::vector<std::uint8_t>>(std::size_t(size));
                // Capturing the pointers by value keeps the buffers alive after `prepare` has
                // returned.
                return [from, to] {
                    std::memcpy(to->data(), from->data(), to->size());
                    keepWrites();
                };
            }};
}

// The byte count is that of the 32-bit output; the 16-bit overlay read for it is half as large.
// Both pictures are tightly packed, so the pitches are simply width x 2 and width x 4 bytes.
BenchCase compositeCase(std::string name, std::string baseline, Screen s, double keyShare, CompositeForm form)
{
    return {name, baseline, s.frameBytes(), [s, keyShare, form] {
                auto source = std::make_shared<std::vector<std::uint16_t>>(overlay(s, keyShare));
                auto back = std::make_shared<std::vector<std::uint32_t>>(std::size_t(s.width) * s.height, 0x00102030);
                return [s, source, back, form] {
                    form(bytes(*source), s.width * 2, bytes(*back), s.width * 4, s.width, s.height, key);
                    keepWrites();
                };
            }};
}

// A frame of the fused path as the game makes it: its HUD drawn into the
// cleared overlay, then the composite. `fused`: the composite clears as it
// reads; otherwise the overlay is filled with the key after it, as the colour
// fill did. Neither: the drawing alone, to tell its share.
enum class Clear { none, fill, fused };
// The baseline is fixed to memcpy_frame, which copies a 1920x1080 frame, so `s` has to be that
// size for the ratio to mean anything.
BenchCase frameCase(std::string name, Screen s, double keyShare, Clear clear)
{
    return {name, "memcpy_frame", s.frameBytes(), [s, keyShare, clear] {
                // The finished HUD picture, only read from here on; `layer` is the working overlay
                // that each iteration draws into.
                auto drawn = std::make_shared<std::vector<std::uint16_t>>(overlay(s, keyShare));
                auto runs = std::make_shared<std::vector<Run>>(drawnRuns(*drawn));
                auto layer = std::make_shared<std::vector<std::uint16_t>>(drawn->size(), std::uint16_t(key));
                auto back = std::make_shared<std::vector<std::uint32_t>>(std::size_t(s.width) * s.height, 0x00102030);
                // The processor check and the choice of form happen here, outside the timed
                // iteration.
                const CompositeForms forms = compositeFormsFor(processorHasSse2());
                return [s, drawn, runs, layer, back, clear, forms] {
                    // Copies only the drawn runs, 2 bytes per pixel, and relies on everything
                    // between them already being key. That holds even with Clear::none, because
                    // each iteration rewrites the same pixels with the same values.
                    for (const Run& r : *runs)
                        std::memcpy(layer->data() + r.at, drawn->data() + r.at, r.length * 2);
                    if (clear == Clear::fused) {
                        forms.compositeAndClear(bytes(*layer), s.width * 2, bytes(*back), s.width * 4, s.width,
                                                s.height, key);
                    } else if (clear == Clear::fill) {
                        forms.composite(bytes(*layer), s.width * 2, bytes(*back), s.width * 4, s.width, s.height,
                                        key);
                        // Has to follow the composite: filling earlier would wipe the HUD before
                        // it was read.
                        std::fill(layer->begin(), layer->end(), std::uint16_t(key));
                    }
                    keepWrites();
                };
            }};
}

// A power of two, so that the mip chain halves evenly down to 1. The size is also spelled out in
// case and baseline names, which must change with it.
constexpr std::uint32_t textureSide = 2048;

// Reads 3 bytes per texel and writes 4: 12,582,912 bytes in, 16,777,216 out. The output size is
// the one counted.
BenchCase widenCase(std::string name, bool plain)
{
    const std::int64_t texels = std::int64_t(textureSide) * textureSide * 4;
    return {name, "memcpy_texels_2048", texels, [plain] {
                // 2048 x 3 = 6144 bytes, with no padding between rows.
                const std::uint32_t rowBytes = textureSide * 3;
                auto file = std::make_shared<std::vector<std::uint8_t>>(std::size_t(rowBytes) * textureSide);
                for (std::size_t i = 0; i < file->size(); ++i)
                    (*file)[i] = std::uint8_t(i * 7);
                auto surface = std::make_shared<std::vector<std::uint8_t>>(std::size_t(textureSide) * textureSide * 4);
                return [file, surface, plain, rowBytes] {
                    // A TGA's rows: bottom-up, the whole file delivered.
                    (plain ? widenRows24Plain : widenRows24)(file->data(), file->size(), rowBytes, textureSide,
                                                             textureSide, surface->data(), textureSide * 4, true,
                                                             false);
                    keepWrites();
                };
            }};
}

// Every level below a 2048 x 2048 top, each from the one above, against a
// memcpy of the top level: the bytes the chain must read at least. Alphas as
// a cut-out has them (0 or 255 by regions) and colours anywhere.
BenchCase mipChainCase(std::string name, bool plain)
{
    return {name, "memcpy_texels_2048", std::int64_t(textureSide) * textureSide * 4, [plain] {
                // Holds the whole chain back to back. The levels from 2048 down to 1 add up to
                // (4^12 - 1) / 3 = 5,592,405 texels; the expression gives 5,592,409, so four are
                // spare.
                auto chain = std::make_shared<std::vector<std::uint32_t>>(std::size_t(textureSide) * textureSide * 4 / 3 + 4);
                // Only the top level is filled. The levels below are overwritten from it in every
                // iteration, so each iteration does the same work.
                for (std::size_t i = 0; i < std::size_t(textureSide) * textureSide; ++i) {
                    // The alpha regions are blocks of 61 x 47 texels: the block at (0, 0) gives 0
                    // and is transparent, the next two to its right give 1 and 2 and are opaque,
                    // then the pattern repeats.
                    const std::size_t x = i % textureSide, y = i / textureSide;
                    (*chain)[i] = (std::uint32_t(i * 2654435761u) & 0x00FFFFFF) | ((x / 61 + y / 47) % 3 ? 0xFF000000u : 0);
                }
                return [chain, plain] {
                    std::uint32_t* level = chain->data();
                    // Eleven reductions, from 2048 to 1024 down to 2 to 1. It stops at side 1,
                    // where half the side would be 0.
                    for (std::uint32_t side = textureSide; side > 1; side /= 2) {
                        std::uint32_t* next = level + std::size_t(side) * side;
                        (plain ? reduceLevelPlain : reduceLevel)(reinterpret_cast<const std::uint8_t*>(level), side * 4,
                                                                 side, side, reinterpret_cast<std::uint8_t*>(next),
                                                                 side / 2 * 4);
                        // The level just written is the next source, so the reductions must run in
                        // descending order of size.
                        level = next;
                    }
                    keepWrites();
                };
            }};
}

constexpr std::uint32_t vertices = 65536;  // 2 MiB of 32-byte vertices

BenchCase clampCase()
{
    return {"clamp_depths", "memcpy_vertices", std::int64_t(vertices) * 32, [] {
                auto buffer = std::make_shared<std::vector<std::uint8_t>>(std::size_t(vertices) * 32);
                for (std::uint32_t i = 0; i < vertices; ++i) {
                    // Every third vertex, starting with the first, gets a depth above 1; the
                    // others lie within 0 to 1. The depth is the float at byte 8 of the 32-byte
                    // vertex, and the remaining bytes stay zero.
                    float z = (i % 3) ? 0.5f : 1.25f;
                    std::memcpy(buffer->data() + i * 32 + 8, &z, 4);
                }
                return [buffer] {
                    clampVertexDepths(buffer->data(), 0x1C4, vertices);
                    keepWrites();
                };
            }};
}

BenchCase screenshotCase()
{
    return {"screenshot_conversion", "memcpy_frame", fullHd.frameBytes(), [] {
                const Screen s = fullHd;
                auto screen = std::make_shared<std::vector<std::uint32_t>>(std::size_t(s.width) * s.height, 0x00112233);
                // The size comes from the layout code and is dereferenced unchecked, so the screen
                // must be one for which it yields a value.
                auto image = std::make_shared<std::vector<std::uint8_t>>(*screenshotBufferBytes(s.width, s.height));
                return [s, screen, image] {
                    convertScreenshot(image->data(), screen->data(), s.width * 4, s.width, s.height);
                    keepWrites();
                };
            }};
}

// RenderScale's down-filter of a 1920x1080 screen's big picture (k times the
// size each way), against a memcpy of that big picture: the bytes it must read.
std::string bigFrameCopy(std::uint32_t k) { return "memcpy_big_frame_k" + std::to_string(k); }

// makeCases must also register a memcpyCase named bigFrameCopy(k) for each k used here, or no
// ratio is printed.
BenchCase boxFilterCase(std::uint32_t k, bool plain)
{
    const std::string name = std::string(plain ? "box_filter_plain" : "box_filter") + "/k" + std::to_string(k);
    // Counts the bytes read, not those produced: for k = 2 that is 8,294,400 x 4 = 33,177,600,
    // while the output stays one 1920x1080 frame.
    return {name, bigFrameCopy(k), fullHd.frameBytes() * k * k, [k, plain] {
                const Screen s = fullHd;
                auto big = std::make_shared<std::vector<std::uint32_t>>(std::size_t(s.width) * s.height * k * k);
                for (std::size_t i = 0; i < big->size(); ++i)
                    (*big)[i] = std::uint32_t(i * 2654435761u);
                auto screen = std::make_shared<std::vector<std::uint32_t>>(std::size_t(s.width) * s.height);
                return [s, k, plain, big, screen] {
                    (plain ? boxFilterReference : boxFilter)(bytes(*big), std::int32_t(s.width * k * 4),
                                                            bytes(*screen), std::int32_t(s.width * 4), s.width,
                                                            s.height, k);
                    keepWrites();
                };
            }};
}

// ShowFrameRate's figures at 1920x1080 (scale 3) drawn into the 16-bit layer,
// against a memcpy of their box's bytes.
constexpr char figuresText[] = "59.9 fps 16.7 ms";
// The "- 1" drops the terminating zero, leaving 16 characters. This may be initialised at program
// start, so benchCases() should not be called from another file's static initialiser.
const FigureBox figuresBox = figureBox(sizeof figuresText - 1, figureScale(1080));

BenchCase figuresCase()
{
    return {"frame_figures_565/1080", "memcpy_figure_box", std::int64_t(figuresBox.width) * figuresBox.height * 2, [] {
                const Screen s = fullHd;
                // A full-size layer although only the box is counted, so the rows drawn lie a real
                // screen pitch apart, 3840 bytes.
                auto layer = std::make_shared<std::vector<std::uint16_t>>(std::size_t(s.width) * s.height);
                return [s, layer] {
                    drawFigures565(bytes(*layer), std::ptrdiff_t(s.width * 2), figuresBox.width, figuresBox.height,
                                   figuresText, figureScale(1080), 0xFFFF, 0x2104);
                    keepWrites();
                };
            }};
}

// Names must be unique, since the drivers store timings by name. The order is only that of running
// and printing: ratios are worked out after all cases, so a baseline need not come first.
std::vector<BenchCase> makeCases()
{
    const CompositeForm plain = plainCompositeForms().composite;
    const CompositeForm chosen = compositeFormsFor(processorHasSse2()).composite;
    return {
        memcpyCase("memcpy_frame", fullHd.frameBytes()),
        memcpyCase("memcpy_frame_1440", quadHd.frameBytes()),
        // The plain loops, the reference; then the form this processor runs.
        compositeCase("composite_plain/full", "memcpy_frame", fullHd, 0.0, plain),
        compositeCase("composite_plain/90pc_key", "memcpy_frame", fullHd, 0.9, plain),
        compositeCase("composite_plain/sparse", "memcpy_frame", fullHd, 0.95, plain),
        compositeCase("composite/full", "memcpy_frame", fullHd, 0.0, chosen),
        compositeCase("composite/90pc_key", "memcpy_frame", fullHd, 0.9, chosen),
        compositeCase("composite/sparse", "memcpy_frame", fullHd, 0.95, chosen),
        compositeCase("composite/full_1440", "memcpy_frame_1440", quadHd, 0.0, chosen),
        compositeCase("composite/sparse_1440", "memcpy_frame_1440", quadHd, 0.95, chosen),
        // A whole frame of the 2D layer: drawn, composited and cleared.
        frameCase("frame_draw_only/full", fullHd, 0.0, Clear::none),
        frameCase("frame_composite_fill/full", fullHd, 0.0, Clear::fill),
        frameCase("frame_composite_clear/full", fullHd, 0.0, Clear::fused),
        frameCase("frame_draw_only/sparse", fullHd, 0.95, Clear::none),
        frameCase("frame_composite_fill/sparse", fullHd, 0.95, Clear::fill),
        frameCase("frame_composite_clear/sparse", fullHd, 0.95, Clear::fused),
        screenshotCase(),
        memcpyCase("memcpy_texels_2048", std::int64_t(textureSide) * textureSide * 4),
        widenCase("widen_rows24_plain/2048", true),
        widenCase("widen_rows24/2048", false),
        mipChainCase("mip_chain_plain/2048", true),
        mipChainCase("mip_chain/2048", false),
        memcpyCase("memcpy_vertices", std::int64_t(vertices) * 32),
        clampCase(),
        memcpyCase(bigFrameCopy(2), fullHd.frameBytes() * 4),
        boxFilterCase(2, true),
        boxFilterCase(2, false),
        memcpyCase(bigFrameCopy(3), fullHd.frameBytes() * 9),
        boxFilterCase(3, true),
        boxFilterCase(3, false),
        memcpyCase(bigFrameCopy(4), fullHd.frameBytes() * 16),
        boxFilterCase(4, true),
        boxFilterCase(4, false),
        memcpyCase("memcpy_figure_box", std::int64_t(figuresBox.width) * figuresBox.height * 2),
        figuresCase(),
    };
}

}  // namespace

// Built on the first call and then left unchanged. pure_bench keeps references to the elements in
// the benchmarks it registers, so the vector must not be modified or rebuilt. Building it
// allocates no picture buffers; that waits for each case's `prepare`.
const std::vector<BenchCase>& benchCases()
{
    static const std::vector<BenchCase> cases = makeCases();
    return cases;
}

// Only quotients are printed, so the unit does not matter as long as both times share it.
// pure_bench picks the unit from `bytes` and passes its times on in that unit; a case and its
// baseline must therefore have the same `bytes`, as all pairs here do.
void printRatios(const std::function<double(const std::string&)>& seconds)
{
    auto ratio = [&](const std::string& name, const std::string& baseline) {
        const double t = seconds(name), b = seconds(baseline);
        // Skips the line when either case was not measured (-1) and never divides by zero. Times
        // of 3.0 and 1.5 print as 2.00.
        if (t >= 0 && b > 0)
            std::printf("%-36s %6.2f x %s\n", name.c_str(), t / b, baseline.c_str());
    };
    std::printf("\nTime relative to memcpy of the bytes produced (one run):\n");
    for (const BenchCase& c : benchCases())
        if (!c.baseline.empty())
            ratio(c.name, c.baseline);
    std::printf("\nThe fused clear against the composite and a separate fill:\n");
    // Here the divisor is another full case instead of a memcpy: a result below 1 means the fused
    // clear took less time than composite plus fill. If a filter left either out, only the heading
    // appears.
    ratio("frame_composite_clear/full", "frame_composite_fill/full");
    ratio("frame_composite_clear/sparse", "frame_composite_fill/sparse");
}
