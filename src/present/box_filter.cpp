#include "present/box_filter.h"

#include "startup/processor.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define MORVA_HAVE_SSE2_FORM 1
#endif

namespace {

// One target pixel: the k x k block whose top left is `block`, each byte the
// rounded mean of its block's bytes.
void boxPixel(const std::uint8_t* block, std::int32_t sourcePitch, std::uint8_t* out, std::uint32_t k)
{
    const std::uint32_t area = k * k;
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        std::uint32_t sum = 0;
        for (std::uint32_t row = 0; row < k; ++row)
            for (std::uint32_t column = 0; column < k; ++column)
                sum += block[std::intptr_t(row) * sourcePitch + column * 4 + channel];
        out[channel] = std::uint8_t((sum + area / 2) / area);
    }
}

}  // namespace

void boxFilterReference(const std::uint8_t* source, std::int32_t sourcePitch, std::uint8_t* target,
                        std::int32_t targetPitch, std::uint32_t width, std::uint32_t height, std::uint32_t k)
{
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* blocks = source + std::intptr_t(y) * k * sourcePitch;
        std::uint8_t* row = target + std::intptr_t(y) * targetPitch;
        for (std::uint32_t x = 0; x < width; ++x)
            boxPixel(blocks + std::size_t(x) * k * 4, sourcePitch, row + std::size_t(x) * 4, k);
    }
}

#ifdef MORVA_HAVE_SSE2_FORM

// The game may call Flip with the stack only 4-byte aligned (see the
// screenshot conversion): the entry realigns it for the SSE spills.
#if defined(__i386__)
#define MORVA_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define MORVA_SSE2_ENTRY __attribute__((target("sse2")))
#endif

MORVA_SSE2_ENTRY void boxFilterSse2(const std::uint8_t* source, std::int32_t sourcePitch, std::uint8_t* target,
                                    std::int32_t targetPitch, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t k)
{
    // k = 1 is a copy, whose reciprocal would not fit 16 bits.
    if (k < 2 || k > 4) {
        boxFilterReference(source, sourcePitch, target, targetPitch, width, height, k);
        return;
    }
    // Sums of at most 16 bytes fit 16 bits (4080). The mean with rounding is
    // (sum + area / 2) * ceil(65536 / area) >> 16, exact for every sum up to
    // 16 * 255 and each area of 1, 4, 9 or 16 (for 9 the error stays under
    // 1/100 where the fraction is at most 8/9).
    const std::uint32_t area = k * k;
    const __m128i half = _mm_set1_epi16(short(area / 2));
    const __m128i reciprocal = _mm_set1_epi16(short(std::uint16_t((65536 + area - 1) / area)));
    const __m128i zero = _mm_setzero_si128();
    const std::uint32_t pairs = width / 2;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* blocks = source + std::intptr_t(y) * k * sourcePitch;
        std::uint8_t* row = target + std::intptr_t(y) * targetPitch;
        for (std::uint32_t pair = 0; pair < pairs; ++pair) {
            // Lanes 0-3: the left pixel's four channels; 4-7: the right one's.
            const std::uint8_t* left = blocks + std::size_t(pair) * 2 * k * 4;
            const std::uint8_t* right = left + std::size_t(k) * 4;
            __m128i sum = zero;
            for (std::uint32_t r = 0; r < k; ++r) {
                const std::intptr_t down = std::intptr_t(r) * sourcePitch;
                for (std::uint32_t c = 0; c < k; ++c) {
                    std::int32_t a, b;
                    std::memcpy(&a, left + down + c * 4, 4);
                    std::memcpy(&b, right + down + c * 4, 4);
                    const __m128i both = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
                    sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(both, zero));
                }
            }
            const __m128i mean = _mm_mulhi_epu16(_mm_add_epi16(sum, half), reciprocal);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + std::size_t(pair) * 8), _mm_packus_epi16(mean, zero));
        }
        if (width % 2)
            boxPixel(blocks + std::size_t(width - 1) * k * 4, sourcePitch, row + std::size_t(width - 1) * 4, k);
    }
}

#else

void boxFilterSse2(const std::uint8_t* source, std::int32_t sourcePitch, std::uint8_t* target,
                   std::int32_t targetPitch, std::uint32_t width, std::uint32_t height, std::uint32_t k)
{
    boxFilterReference(source, sourcePitch, target, targetPitch, width, height, k);
}

#endif

void boxFilter(const std::uint8_t* source, std::int32_t sourcePitch, std::uint8_t* target,
               std::int32_t targetPitch, std::uint32_t width, std::uint32_t height, std::uint32_t k)
{
    if (processorHasSse2())
        boxFilterSse2(source, sourcePitch, target, targetPitch, width, height, k);
    else
        boxFilterReference(source, sourcePitch, target, targetPitch, width, height, k);
}
