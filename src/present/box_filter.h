#pragma once
// The down-filter of RenderScale: each screen pixel the rounded mean of the
// k x k block of the big picture it covers, per channel (all four bytes of an
// X8R8G8B8 pixel), so the result is exactly a k x k box filter. No Windows
// headers.
//
// The filter runs on the processor from the locked big surface into the locked
// back buffer rather than as a stretching blit (which DirectDraw is free to do
// with point sampling) or a textured draw (one exact pass only for k = 2).

#include <cstdint>

// The plain form. `width` x `height` is the target's size; the source holds
// k * width x k * height pixels. Pitches are in bytes; k is 1 to 4.
void boxFilterReference(const std::uint8_t* source, std::int32_t sourcePitch, std::uint8_t* target,
                        std::int32_t targetPitch, std::uint32_t width, std::uint32_t height, std::uint32_t k);

// The same, in SSE2 where the processor has it (two screen pixels at a time),
// else the plain form; the same bytes either way.
void boxFilter(const std::uint8_t* source, std::int32_t sourcePitch, std::uint8_t* target,
               std::int32_t targetPitch, std::uint32_t width, std::uint32_t height, std::uint32_t k);

// The SSE2 form itself, for the test that compares it with the plain one; the
// plain form where it cannot be built.
void boxFilterSse2(const std::uint8_t* source, std::int32_t sourcePitch, std::uint8_t* target,
                   std::int32_t targetPitch, std::uint32_t width, std::uint32_t height, std::uint32_t k);
