#include "present/screenshot_convert.h"

#include "present/screenshot_layout.h"
#include "startup/processor.h"

#include <cstddef>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define MORVA_HAVE_SSE2_FORM 1
#endif

#ifdef MORVA_HAVE_SSE2_FORM

namespace {

// Four X8R8G8B8 pixels (16 bytes) as their 12 bytes of blue, green, red in
// bytes 0 to 11; bytes 12 to 15 are zero. SSE2 has no byte shuffle, so the
// bytes are moved with shifts: first within each pair of pixels, then the
// upper pair down next to the lower one.
__attribute__((target("sse2"))) inline __m128i packFour(__m128i pixels)
{
    const __m128i lowPixel = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i highPixel = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000), 0x0000FFFF,
                                            static_cast<int>(0xFF000000));
    // Per 8 bytes: the even pixel's 3 bytes, then the odd one's, then 2 zeros.
    __m128i pairs = _mm_or_si128(_mm_and_si128(pixels, lowPixel),
                                 _mm_and_si128(_mm_srli_epi64(pixels, 8), highPixel));
    __m128i upper = _mm_unpackhi_epi64(pairs, _mm_setzero_si128());
    return _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(upper, 6));
}

// The game may call Flip with the stack only 4-byte aligned, as 32-bit
// Windows code may (a thread the system starts is too): the row's entry
// realigns it for the 16-byte spills of SSE registers, or the first spill
// faults in the middle of the game's frame.
#if defined(__i386__)
#define MORVA_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define MORVA_SSE2_ENTRY __attribute__((target("sse2")))
#endif

MORVA_SSE2_ENTRY void convertRowSse2(std::uint8_t* row, const std::uint8_t* pixels,
                                                    std::uint32_t width, std::uint32_t rowBytes)
{
    std::uint8_t* out = row;
    std::uint32_t x = 0;
    // Sixteen pixels make exactly three 16-byte stores.
    for (; x + 16 <= width; x += 16, pixels += 64, out += 48) {
        __m128i a = packFour(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
        __m128i b = packFour(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16)));
        __m128i c = packFour(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 32)));
        __m128i d = packFour(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 48)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    // Four at a time: each store's last 4 bytes are overwritten by the next
    // pixels, so this runs only while six pixels or more are left and the
    // store stays within the row's own pixel bytes.
    for (; x + 6 <= width; x += 4, pixels += 16, out += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         packFour(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels))));
    for (; x < width; ++x, pixels += 4, out += 3) {
        out[0] = pixels[0];
        out[1] = pixels[1];
        out[2] = pixels[2];
    }
    for (std::uint8_t* end = row + rowBytes; out < end; ++out)
        *out = 0;
}

}  // namespace

bool screenshotConversionUsesSse2() { return processorHasSse2(); }

void convertScreenshotSse2(std::uint8_t* image, const void* topLeft, std::int32_t pitch, std::int32_t width,
                           std::int32_t height)
{
    const std::uint32_t rowBytes = *screenshotRowBytes(width);
    const std::uint8_t* source =
        static_cast<const std::uint8_t*>(topLeft) + std::ptrdiff_t(height - 1) * pitch;
    for (std::int32_t y = 0; y < height; ++y, source -= pitch, image += rowBytes)
        convertRowSse2(image, source, std::uint32_t(width), rowBytes);
}

#else

bool screenshotConversionUsesSse2() { return false; }

void convertScreenshotSse2(std::uint8_t* image, const void* topLeft, std::int32_t pitch, std::int32_t width,
                           std::int32_t height)
{
    convertScreenshot(image, topLeft, pitch, width, height);
}

#endif

void convertScreenshotFast(std::uint8_t* image, const void* topLeft, std::int32_t pitch, std::int32_t width,
                           std::int32_t height)
{
    if (screenshotConversionUsesSse2())
        convertScreenshotSse2(image, topLeft, pitch, width, height);
    else
        convertScreenshot(image, topLeft, pitch, width, height);
}
