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
    for (std::int32_t k = renderScaleFor(scale); k > 1; --k)
        if (renderScaleBytes(k, width, height) <= budget)
            return k;
    return 1;
}
