#include "composite.h"

#include <cstring>
#include <type_traits>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

MenuRect menuRect(std::uint32_t width, std::uint32_t height)
{
    std::uint32_t fullHeightWidth = 4 * height / 3;
    std::uint32_t left = 0, top = 0;
    if (fullHeightWidth < width)
        left = (width - fullHeightWidth) / 2;
    else if (fullHeightWidth > width)
        top = (height - 3 * width / 4) / 2;
    return {left, top, width - left, height - top};
}

namespace {

// One 5-6-5 pixel as X8R8G8B8: each channel in the high bits of its byte.
constexpr std::uint32_t widen565(std::uint32_t p)
{
    return ((p & 0x001F) << 3) | ((p & 0x07E0) << 5) | ((p & 0xF800) << 8);
}

// The overlay is written only by the forms that clear it.
template <bool Clear>
using OverlayRows = std::conditional_t<Clear, std::uint8_t*, const std::uint8_t*>;

// Pixels [from, width) of one row, one at a time.
template <bool Clear>
inline void compositeSpan(OverlayRows<Clear> source, std::uint8_t* target, std::uint32_t from, std::uint32_t width,
                          std::uint32_t key)
{
    for (std::uint32_t x = from; x < width; ++x) {
        std::uint16_t p;
        std::memcpy(&p, source + 2 * x, 2);
        if (p == key)
            continue;
        const std::uint32_t pixel = widen565(p);
        std::memcpy(target + 4 * x, &pixel, 4);
        if constexpr (Clear) {
            const std::uint16_t cleared = std::uint16_t(key);
            std::memcpy(source + 2 * x, &cleared, 2);
        }
    }
}

template <bool Clear>
void compositePlain(OverlayRows<Clear> overlay, std::ptrdiff_t overlayPitch, std::uint8_t* back,
                    std::ptrdiff_t backPitch, std::uint32_t width, std::uint32_t height, std::uint32_t key)
{
    for (std::uint32_t y = 0; y < height; ++y)
        compositeSpan<Clear>(overlay + std::ptrdiff_t(y) * overlayPitch, back + std::ptrdiff_t(y) * backPitch, 0,
                             width, key);
}

void compositeOverlay565Plain(const std::uint8_t* overlay, std::ptrdiff_t overlayPitch, std::uint8_t* back,
                              std::ptrdiff_t backPitch, std::uint32_t width, std::uint32_t height, std::uint32_t key)
{
    compositePlain<false>(overlay, overlayPitch, back, backPitch, width, height, key);
}

void compositeAndClearOverlay565Plain(std::uint8_t* overlay, std::ptrdiff_t overlayPitch, std::uint8_t* back,
                                      std::ptrdiff_t backPitch, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t key)
{
    compositePlain<true>(overlay, overlayPitch, back, backPitch, width, height, key);
}

#if defined(__i386__) || defined(__x86_64__)

// The DLL is built for any 32-bit x86 (no -msse2), so only these functions
// are compiled for SSE2. The game calls Flip with the stack only 4-byte
// aligned, as 32-bit Windows code may; the entry points realign it for the
// 16-byte spills of SSE registers.
#define MORVA_SSE2 __attribute__((target("sse2")))
#if defined(__i386__)
#define MORVA_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define MORVA_SSE2_ENTRY MORVA_SSE2
#endif

// Four converted pixels to the back buffer, leaving those whose overlay pixel
// was the key (keyBytes: two mask bits per pixel, set for a key pixel).
MORVA_SSE2 inline void storeFour(std::uint8_t* target, __m128i pixels, unsigned keyBytes)
{
    if (keyBytes == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), pixels);
        return;
    }
    if (keyBytes == 0xFF)
        return;
    std::uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), pixels);
    for (unsigned i = 0; i < 4; ++i)
        if (!(keyBytes & (1u << (2 * i))))
            std::memcpy(target + 4 * i, &lanes[i], 4);
}

// The 5-6-5 to X8R8G8B8 widening of eight pixels at a time, per 16-bit lane:
// blue and green into the low half of each 32-bit pixel, red into the high half.
struct Widen565 {
    __m128i keys, blue, green, red;
    MORVA_SSE2 explicit Widen565(std::uint32_t key)
        : keys(_mm_set1_epi16(static_cast<short>(key))), blue(_mm_set1_epi16(0x00F8)),
          green(_mm_set1_epi16(static_cast<short>(0xFC00))), red(_mm_set1_epi16(0x00F8))
    {
    }
};

// Eight overlay pixels p (loaded from source) over the back buffer at target,
// but none whose mask bits are set (two per pixel, set for a key pixel).
template <bool Clear>
MORVA_SSE2 inline void compositeEight(const Widen565& w, __m128i p, unsigned keyBytes, OverlayRows<Clear> source,
                                      std::uint8_t* target)
{
    if (keyBytes == 0xFFFF)
        return;
    const __m128i low =
        _mm_or_si128(_mm_and_si128(_mm_slli_epi16(p, 3), w.blue), _mm_and_si128(_mm_slli_epi16(p, 5), w.green));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(p, 8), w.red);
    const __m128i first = _mm_unpacklo_epi16(low, high), second = _mm_unpackhi_epi16(low, high);
    if (keyBytes == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16), second);
    } else {
        storeFour(target, first, keyBytes & 0xFF);
        storeFour(target + 16, second, keyBytes >> 8);
    }
    if constexpr (Clear)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(source), w.keys);
}

MORVA_SSE2 inline __m128i loadEight(const std::uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

MORVA_SSE2 inline unsigned keyMask(__m128i equal) { return unsigned(_mm_movemask_epi8(equal)); }

// Whether the 32 pixels from `at` are all the key, or none of them.
MORVA_SSE2 inline bool allKeyIn32(const std::uint8_t* at, __m128i keys)
{
    const __m128i e01 = _mm_and_si128(_mm_cmpeq_epi16(loadEight(at), keys), _mm_cmpeq_epi16(loadEight(at + 16), keys));
    const __m128i e23 =
        _mm_and_si128(_mm_cmpeq_epi16(loadEight(at + 32), keys), _mm_cmpeq_epi16(loadEight(at + 48), keys));
    return keyMask(_mm_and_si128(e01, e23)) == 0xFFFF;
}
MORVA_SSE2 inline bool noKeyIn32(const std::uint8_t* at, __m128i keys)
{
    const __m128i e01 = _mm_or_si128(_mm_cmpeq_epi16(loadEight(at), keys), _mm_cmpeq_epi16(loadEight(at + 16), keys));
    const __m128i e23 =
        _mm_or_si128(_mm_cmpeq_epi16(loadEight(at + 32), keys), _mm_cmpeq_epi16(loadEight(at + 48), keys));
    return keyMask(_mm_or_si128(e01, e23)) == 0;
}

// KeyCanMatch is false for a key above 0xFFFF, which no 16-bit pixel equals;
// comparing with its low half would match some.
template <bool Clear, bool KeyCanMatch>
MORVA_SSE2 inline void compositeSse2Rows(OverlayRows<Clear> overlay, std::ptrdiff_t overlayPitch, std::uint8_t* back,
                                         std::ptrdiff_t backPitch, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t key)
{
    const Widen565 w(key);
    for (std::uint32_t y = 0; y < height; ++y) {
        OverlayRows<Clear> source = overlay + std::ptrdiff_t(y) * overlayPitch;
        std::uint8_t* target = back + std::ptrdiff_t(y) * backPitch;
        std::uint32_t x = 0;
        if constexpr (KeyCanMatch) {
            // 32 pixels per test. All key (most of a HUD over the 3D view) costs
            // a load and a compare per eight pixels and one test; none key (the
            // HUD itself) goes straight through; only the edges of what is
            // drawn take the stores that leave key pixels out.
            OverlayRows<Clear> from = source;
            std::uint8_t* to = target;
            for (std::uint32_t n = width / 32; n != 0; --n, from += 64, to += 128) {
                if (allKeyIn32(from, w.keys))
                    continue;
                const bool none = noKeyIn32(from, w.keys);
                for (unsigned i = 0; i < 4; ++i) {
                    const __m128i p = loadEight(from + 16 * i);
                    compositeEight<Clear>(w, p, none ? 0u : keyMask(_mm_cmpeq_epi16(p, w.keys)), from + 16 * i,
                                          to + 32 * i);
                }
            }
            x = width & ~31u;
        }
        for (; x + 8 <= width; x += 8) {
            const __m128i p = loadEight(source + 2 * x);
            const unsigned keyBytes = KeyCanMatch ? keyMask(_mm_cmpeq_epi16(p, w.keys)) : 0u;
            compositeEight<Clear>(w, p, keyBytes, source + 2 * x, target + 4 * x);
        }
        compositeSpan<Clear>(source, target, x, width, key);
    }
}

MORVA_SSE2_ENTRY void compositeOverlay565Sse2(const std::uint8_t* overlay, std::ptrdiff_t overlayPitch,
                                              std::uint8_t* back, std::ptrdiff_t backPitch, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t key)
{
    if (key > 0xFFFF)
        return compositeSse2Rows<false, false>(overlay, overlayPitch, back, backPitch, width, height, key);
    compositeSse2Rows<false, true>(overlay, overlayPitch, back, backPitch, width, height, key);
}

MORVA_SSE2_ENTRY void compositeAndClearOverlay565Sse2(std::uint8_t* overlay, std::ptrdiff_t overlayPitch,
                                                      std::uint8_t* back, std::ptrdiff_t backPitch,
                                                      std::uint32_t width, std::uint32_t height, std::uint32_t key)
{
    if (key > 0xFFFF)
        return compositeSse2Rows<true, false>(overlay, overlayPitch, back, backPitch, width, height, key);
    compositeSse2Rows<true, true>(overlay, overlayPitch, back, backPitch, width, height, key);
}

#endif

CompositeForms activeForms()
{
    static const CompositeForms forms = compositeFormsFor(processorHasSse2());
    return forms;
}

}  // namespace

CompositeForms plainCompositeForms() { return {compositeOverlay565Plain, compositeAndClearOverlay565Plain}; }

#if defined(__i386__) || defined(__x86_64__)

CompositeForms sse2CompositeForms() { return {compositeOverlay565Sse2, compositeAndClearOverlay565Sse2}; }

#else

CompositeForms sse2CompositeForms() { return plainCompositeForms(); }

#endif

CompositeForms compositeFormsFor(bool sse2) { return sse2 ? sse2CompositeForms() : plainCompositeForms(); }

void compositeOverlay565(const std::uint8_t* overlay, std::ptrdiff_t overlayPitch, std::uint8_t* back,
                         std::ptrdiff_t backPitch, std::uint32_t width, std::uint32_t height, std::uint32_t key)
{
    activeForms().composite(overlay, overlayPitch, back, backPitch, width, height, key);
}

void compositeAndClearOverlay565(std::uint8_t* overlay, std::ptrdiff_t overlayPitch, std::uint8_t* back,
                                 std::ptrdiff_t backPitch, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t key)
{
    activeForms().compositeAndClear(overlay, overlayPitch, back, backPitch, width, height, key);
}
