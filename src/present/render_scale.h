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
