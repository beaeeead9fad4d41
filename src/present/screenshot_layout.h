#pragma once
// Sizes of the 24-bit bottom-up BMP that a screenshot is written as; no Windows
// headers, so the arithmetic can be tested and fuzzed natively.

#include <cstdint>
#include <optional>

inline constexpr std::uint32_t bmpHeaderBytes = 54;  // file header 14 + info header 40

// One pixel row: width x 3 bytes raised to the next multiple of four.
constexpr std::optional<std::uint32_t> screenshotRowBytes(std::int32_t width)
{
    if (width <= 0)
        return std::nullopt;
    return std::uint32_t((std::uint64_t(width) * 3 + 3) & ~std::uint64_t(3));
}

// The screenshot buffer: one picture's pixel rows plus 4 spare bytes. None when
// the size makes no sense or the BMP's 32-bit size fields could not hold it.
constexpr std::optional<std::uint32_t> screenshotBufferBytes(std::int32_t width, std::int32_t height)
{
    auto row = screenshotRowBytes(width);
    if (!row || height <= 0)
        return std::nullopt;
    std::uint64_t bytes = std::uint64_t(*row) * std::uint64_t(height) + 4;
    if (bytes + bmpHeaderBytes > 0x7FFFFFFF)
        return std::nullopt;
    return std::uint32_t(bytes);
}
