// The 2D layer's composite over the 3D view, both forms (plain and SSE2),
// with and without the overlay's clear, on exact-size heap blocks with either
// pitch sign and any padding, and the 4:3 menu rectangle. Oracle: the
// colour-keyed 565 composite read from its definition, pixel by pixel: an
// overlay pixel equal to the key leaves the back buffer's pixel as it was;
// any other pixel p becomes 0x00RRGGBB with R = (p >> 11) << 3, G =
// ((p >> 5) & 63) << 2, B = (p & 31) << 3; a key above 0xFFFF matches no
// pixel; the clearing form leaves every overlay pixel it wrote as the key;
// no byte outside the width x height pixels of either surface changes. The
// menu rectangle is the largest 4:3 one that fits, centred.
#include "present/composite.h"

#include "oracle.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using oracle::expect;

struct Block {
    std::vector<std::uint8_t> bytes;  // the surface's memory, exactly
    std::ptrdiff_t pitch;
    std::uint8_t* top() { return bytes.data() + (pitch < 0 && !bytes.empty() ? bytes.size() + pitch : 0); }
};

Block makeBlock(FuzzedDataProvider& in, std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel)
{
    const std::size_t row = std::size_t(width) * bytesPerPixel + in.ConsumeIntegralInRange(0, 9);
    Block block{std::vector<std::uint8_t>(row * height), in.ConsumeBool() ? -std::ptrdiff_t(row) : std::ptrdiff_t(row)};
    for (auto& b : block.bytes)
        b = in.remaining_bytes() ? in.ConsumeIntegral<std::uint8_t>() : std::uint8_t(b * 7 + 1);
    return block;
}

void checkComposite(FuzzedDataProvider& in)
{
    const std::uint32_t width = in.ConsumeIntegralInRange(0, 40), height = in.ConsumeIntegralInRange(0, 6);
    std::uint32_t key = in.ConsumeIntegral<std::uint16_t>();
    if (in.ConsumeIntegralInRange(0, 7) == 0)
        key = in.ConsumeIntegral<std::uint32_t>();
    const bool sse2 = in.ConsumeBool() && processorHasSse2(), clear = in.ConsumeBool() && overlayClearFuses(key);
    Block overlay = makeBlock(in, width, height, 2), back = makeBlock(in, width, height, 4);
    // Keys sprinkled in, so key runs of all lengths occur.
    const std::uint8_t density = in.ConsumeIntegral<std::uint8_t>();
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            if (std::uint8_t(x * 37 + y * 11) < density && key <= 0xFFFF) {
                const std::uint16_t k = std::uint16_t(key);
                std::memcpy(overlay.top() + std::ptrdiff_t(y) * overlay.pitch + 2 * x, &k, 2);
            }
    const Block overlayBefore = overlay, backBefore = back;

    const CompositeForms forms = sse2 ? sse2CompositeForms() : plainCompositeForms();
    if (clear)
        forms.compositeAndClear(overlay.top(), overlay.pitch, back.top(), back.pitch, width, height, key);
    else
        forms.composite(overlay.top(), overlay.pitch, back.top(), back.pitch, width, height, key);

    // The expected surfaces, from the rule.
    Block overlayExpected = overlayBefore, backExpected = backBefore;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint16_t p;
            std::memcpy(&p, overlayExpected.top() + std::ptrdiff_t(y) * overlayExpected.pitch + 2 * x, 2);
            if (p == key)
                continue;
            const std::uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            const std::uint32_t pixel = r << 19 | g << 10 | b << 3;
            std::memcpy(backExpected.top() + std::ptrdiff_t(y) * backExpected.pitch + 4 * x, &pixel, 4);
            if (clear) {
                const std::uint16_t k = std::uint16_t(key);
                std::memcpy(overlayExpected.top() + std::ptrdiff_t(y) * overlayExpected.pitch + 2 * x, &k, 2);
            }
        }
    expect(back.bytes == backExpected.bytes, "composite", "the back buffer is not the keyed 565 composite");
    expect(overlay.bytes == overlayExpected.bytes, "composite",
           clear ? "the overlay is not left as the key where it was drawn" : "the overlay was written");
    // compositeFits must allow what just ran: the pitches cover the rows.
    expect(compositeFits(width, height, std::int64_t(overlay.bytes.size() / (height ? height : 1)), 16,
                         std::int64_t(back.bytes.size() / (height ? height : 1)), 32),
           "composite", "compositeFits refuses rows that hold the pixels");
}

void checkMenuRect(FuzzedDataProvider& in)
{
    const std::uint32_t width = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 8000) : in.ConsumeIntegral<std::uint32_t>();
    const std::uint32_t height = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 8000) : in.ConsumeIntegral<std::uint32_t>();
    if (width > 1u << 28 || height > 1u << 28)
        return;  // no screen; 4 * height must not wrap for the rule to hold
    const MenuRect r = menuRect(width, height);
    expect(r.left <= r.right && r.top <= r.bottom && r.right <= width && r.bottom <= height, "menu-rect",
           "the menu rectangle leaves the screen");
    const std::uint64_t w = r.right - r.left, h = r.bottom - r.top;
    // Full height with bars left and right, or full width with bars above
    // and below; the other side 4:3 to the integer step, the margins equal.
    const std::uint64_t fourThirds = std::uint64_t(4) * height / 3;
    const bool fullHeight = h == height && (w == fourThirds || w == fourThirds + 1) && w <= width &&
                            r.left == (width - fourThirds) / 2;
    const std::uint64_t threeQuarters = std::uint64_t(3) * width / 4;
    const bool fullWidth = w == width && h <= height && (h == threeQuarters || h == threeQuarters + 1) &&
                           r.top == (height - threeQuarters) / 2;
    if (!(fullHeight || fullWidth || (w == width && h == height))) {
        std::fprintf(stderr, "%ux%u: (%u,%u)-(%u,%u)\n", width, height, r.left, r.top, r.right, r.bottom);
        oracle::fault("menu-rect", "the menu rectangle is not 4:3");
    }
    expect(r.left == width - r.right && r.top == height - r.bottom, "menu-rect", "the menu rectangle is not centred");
}

void check(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    if (in.ConsumeIntegralInRange(0, 3) == 0)
        checkMenuRect(in);
    else
        checkComposite(in);
}

}  // namespace

MORVA_FUZZ_TARGET(check)
