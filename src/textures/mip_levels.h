#pragma once
// The smaller levels of a still texture, made on the processor: each level
// from the one above it, each texel the mean of the block above it in linear
// light (the sRGB bytes decoded, averaged, encoded again), its colour weighted
// by alpha so that transparent texels give their neighbours no dark fringe.
// A platform's stretching blit may point-sample or filter as its driver
// likes; this gives the same levels everywhere. No Windows headers.
//
// Texels are A8R8G8B8 (blue in the lowest byte), rows `pitch` bytes apart
// from the top row (negative for rows bottom-up in memory).
//
// The block of a texel: a level below a side of n is n / 2 (at least 1), so
// texel x covers columns 2x and 2x + 1 of the level above; of an odd side the
// last texel also takes the last column (three), and a side of 1 stays 1 (a
// column of one). The same for rows. Within a block:
// - alpha: the rounded mean of the block's alphas;
// - colour, each channel: the sum of its texels' linear values weighted by
//   their alphas over the sum of the alphas, rounded, encoded; a block whose
//   alphas are all 0 has the plain mean of its linear colours, so that the
//   colour an artist left under transparent texels carries on.
// Both forms below compute exactly this in integers and give the same bytes.

#include <cstddef>
#include <cstdint>

// The side of the level below a side.
constexpr std::uint32_t levelBelow(std::uint32_t side) { return side > 1 ? side / 2 : 1; }

// Linear light in 15 bits: the scale of the decoded channels.
inline constexpr std::uint32_t linearOne = 32767;

// The decoded value of an sRGB byte (0 to linearOne), and the sRGB byte of a
// linear value (0 to linearOne): the tables the levels are made with.
std::uint32_t linearFromSrgb(std::uint8_t value);
std::uint8_t srgbFromLinear(std::uint32_t linear);

// One level from the level above: source is width x height texels, target
// levelBelow(width) x levelBelow(height). The plain form, texel by texel.
void reduceLevelPlain(const std::uint8_t* source, std::ptrdiff_t sourcePitch, std::uint32_t width,
                      std::uint32_t height, std::uint8_t* target, std::ptrdiff_t targetPitch);

// The same bytes with SSE2 for the 2 x 2 blocks (the plain form where it
// cannot be built).
void reduceLevelSse2(const std::uint8_t* source, std::ptrdiff_t sourcePitch, std::uint32_t width,
                     std::uint32_t height, std::uint8_t* target, std::ptrdiff_t targetPitch);

// The SSE2 form where the processor has it, else the plain one.
void reduceLevel(const std::uint8_t* source, std::ptrdiff_t sourcePitch, std::uint32_t width, std::uint32_t height,
                 std::uint8_t* target, std::ptrdiff_t targetPitch);
