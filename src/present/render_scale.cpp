/*
 * Pure arithmetic for drawing the 3D view enlarged and averaging it down. A setting becomes a
 * scale, which is lowered until its surfaces fit a byte budget. For that scale the code lays out
 * the bilinear passes, or names the first device limit that rules them out. Nothing here keeps
 * state.
 */
#include "present/render_scale.h"

std::int32_t renderScaleFor(std::int32_t setting)
{
    return setting >= 2 && setting <= 4 ? setting : 1;
}

std::uint64_t renderScaleBytes(std::int32_t scale, std::int32_t width, std::int32_t height)
{
    if (scale < 1 || width <= 0 || height <= 0)
        return 0;
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(scale * scale);
    return pixels * 4 * 2;
}

std::int32_t fittingRenderScale(std::int32_t scale, std::int32_t width, std::int32_t height, std::uint64_t budget)
{
    // Steps down from the wanted scale: at 1920x1080 and 192 MiB, 4 needs 253 MiB and fails, 3
    // needs 142 and is returned. An empty size costs 0, so it keeps the scale asked for.
    for (std::int32_t k = renderScaleFor(scale); k > 1; --k)
        if (renderScaleBytes(k, width, height) <= budget)
            return k;
    return 1;
}

FilterPasses deviceFilterPasses(std::int32_t scale, std::uint32_t width, std::uint32_t height)
{
    FilterPasses out{};
    // Where each pass samples, in texels from its block's left (or top) edge,
    // texel n spanning n to n + 1.
    static constexpr float two[] = {1.0f}, three[] = {5.0f / 6.0f, 13.0f / 6.0f}, four[] = {1.0f, 3.0f};
    const float* offsets = scale == 2 ? two : scale == 3 ? three : scale == 4 ? four : nullptr;
    const std::int32_t perAxis = scale == 2 ? 1 : 2;
    if (!offsets || width == 0 || height == 0)
        return out;
    static constexpr std::uint8_t weights[] = {255, 128, 85, 64};
    const float k = float(scale), bigWidth = k * float(width), bigHeight = k * float(height);
    // At screen position s the texel position is k * s + offset.
    for (std::int32_t row = 0; row < perAxis; ++row)
        for (std::int32_t column = 0; column < perAxis; ++column) {
            FilterPass& pass = out.pass[out.count];
            // The left edge is s = -0.5, giving offset - k / 2. With k = 4 and offset 1 that is
            // texel -1, outside the texture, yet the first pixel centre (s = 0) samples texel 1.
            pass.left = (offsets[column] - k / 2) / bigWidth;
            pass.right = (k * float(width) - k / 2 + offsets[column]) / bigWidth;
            pass.top = (offsets[row] - k / 2) / bigHeight;
            pass.bottom = (k * float(height) - k / 2 + offsets[row]) / bigHeight;
            // The first pass must be the opaque one, since it replaces whatever the target held.
            pass.weight = weights[out.count];
            ++out.count;
        }
    return out;
}

namespace {
constexpr bool powerOfTwo(std::uint32_t n) { return n && !(n & (n - 1)); }
}  // namespace

const char* deviceFilterRefusal(const FilterCaps& caps, std::int32_t scale, std::uint32_t bigWidth,
                                std::uint32_t bigHeight)
{
    if (!caps.bilinear)
        return "the device has no bilinear texture filter";
    // Scale 2 is a single opaque pass, so it needs no blending.
    if (scale > 2 && !caps.blends)
        return "the device does not blend by source alpha";
    if (caps.powerOfTwoOnly && !caps.nonPowerOfTwoConditional && !(powerOfTwo(bigWidth) && powerOfTwo(bigHeight)))
        return "the device's textures must be powers of two in size";
    if ((caps.maxWidth && bigWidth > caps.maxWidth) || (caps.maxHeight && bigHeight > caps.maxHeight))
        return "the big surface is larger than the device's largest texture";
    return nullptr;
}
