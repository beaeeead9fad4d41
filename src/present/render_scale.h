#pragma once
// RenderScale: the 3D view drawn at k times the screen's size in each
// direction, filtered down to the screen before the 2D layer goes over it.
// The pure parts: which k a setting and a screen size give, and what the big
// surfaces cost. No Windows headers.

#include <cstdint>

// The k a RenderScale value asks for: 2, 3 or 4; anything else is 1 (off).
std::int32_t renderScaleFor(std::int32_t setting);

// Bytes of the big colour surface and its Z-buffer together (32 bits each) at
// k x width by k x height; 0 for a size that names no picture.
std::uint64_t renderScaleBytes(std::int32_t scale, std::int32_t width, std::int32_t height);

// The most the big surfaces may take of the game's 32-bit address space. The
// game's own heap, its texture cache and the replacements' budget (512 MiB)
// share the same 2 GiB; 1920x1080 at k = 3 (142 MiB) fits, k = 4 (253 MiB)
// does not.
inline constexpr std::uint64_t renderScaleBudget = std::uint64_t(192) << 20;

// The largest k, at most `scale`, whose big surfaces fit the budget; 1 when
// none above 1 does.
std::int32_t fittingRenderScale(std::int32_t scale, std::int32_t width, std::int32_t height,
                                std::uint64_t budget = renderScaleBudget);

// The down-filter on the device: the big surface drawn as a texture over the
// whole back buffer with the device's bilinear filter, once or four times. A
// bilinear sample taken exactly between two texel centres is their mean, and
// one between four is the mean of a 2 x 2 block, so for k = 2 one pass is the
// box filter. For k = 4 each screen pixel is the mean of four such 2 x 2 means
// (its block's four quarters). For k = 3 a sample at a third of the way from
// texel a to texel b gives (2a + b) / 3, and one at two thirds from b to c
// gives (b + 2c) / 3: their mean is (a + b + c) / 3, exactly the 3-wide box,
// and the same holds in each direction, so the mean of the four samples at
// those offsets is the 3 x 3 mean. The four samples are averaged by blending:
// pass n goes over the running mean of the passes before it with weight
// 1 / (n + 1) (255, 128, 85 and 64 of 255).
struct FilterPass {
    // Texture coordinates at the quad's left/top and right/bottom edges
    // (screen positions -0.5 and width - 0.5, where pixel centres are whole).
    float left, top, right, bottom;
    std::uint8_t weight;  // the diffuse alpha the pass is blended with
};
struct FilterPasses {
    FilterPass pass[4];
    std::int32_t count;  // 0 for a scale the device filter does not do
};
FilterPasses deviceFilterPasses(std::int32_t scale, std::uint32_t width, std::uint32_t height);

// What the device reports that the filter depends on.
struct FilterCaps {
    bool bilinear;          // minifies and magnifies linearly
    bool blends;            // source alpha and its inverse as blend factors
    bool powerOfTwoOnly;    // textures must be powers of two in size ...
    bool nonPowerOfTwoConditional;  // ... unless clamped and without mip levels
    std::uint32_t maxWidth, maxHeight;  // 0: not reported
};
// Why the device cannot filter a big surface of that size at that scale; null when it can.
const char* deviceFilterRefusal(const FilterCaps& caps, std::int32_t scale, std::uint32_t bigWidth,
                                std::uint32_t bigHeight);
