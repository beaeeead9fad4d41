#include "textures/mip_levels.h"

#include "startup/processor.h"

#include <cmath>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define MORVA_HAVE_SSE2_FORM 1
#endif

namespace {

// The linear value of each sRGB byte, and the sRGB byte of each pair of
// linear values (index linear / 2): fine enough that a byte decoded and
// encoded again is itself, and that the darkest codes, 10 linear steps
// apart, keep several entries each.
constexpr std::uint32_t encodeEntries = (linearOne + 1) / 2;

struct Tables {
    std::uint16_t linear[256];
    std::uint8_t srgb[encodeEntries];
    // The linear sum of a byte of one row and the byte below it (index
    // upper | lower << 8): half the lookups of a block whose weights cancel.
    std::uint16_t pair[65536];

    Tables()
    {
        for (std::uint32_t value = 0; value < 256; ++value) {
            const double s = value / 255.0;
            const double l = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
            linear[value] = std::uint16_t(std::lround(l * linearOne));
        }
        for (std::uint32_t index = 0; index < 65536; ++index)
            pair[index] = std::uint16_t(linear[index & 255] + linear[index >> 8]);
        for (std::uint32_t entry = 0; entry < encodeEntries; ++entry) {
            // The middle of the two linear values the entry stands for.
            const double l = (2.0 * entry + 0.5) / linearOne;
            const double s = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            const long byte = std::lround(s * 255);
            srgb[entry] = std::uint8_t(byte < 0 ? 0 : byte > 255 ? 255 : byte);
        }
    }
};

const Tables& tables()
{
    static const Tables made;
    return made;
}

// The texel of the rows x columns block whose top-left texel is `block`.
std::uint32_t blockTexel(const std::uint8_t* block, std::ptrdiff_t pitch, std::uint32_t rows, std::uint32_t columns,
                         const Tables& t)
{
    std::uint32_t alphas = 0;
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c)
            alphas += block[std::ptrdiff_t(r) * pitch + std::ptrdiff_t(c) * 4 + 3];
    const std::uint32_t count = rows * columns;
    const bool weighted = alphas != 0;
    const std::uint32_t weights = weighted ? alphas : count;
    std::uint32_t sums[3] = {0, 0, 0};
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c) {
            const std::uint8_t* texel = block + std::ptrdiff_t(r) * pitch + std::ptrdiff_t(c) * 4;
            const std::uint32_t weight = weighted ? texel[3] : 1;
            for (int channel = 0; channel < 3; ++channel)
                sums[channel] += t.linear[texel[channel]] * weight;
        }
    std::uint32_t result = (alphas + count / 2) / count << 24;
    for (int channel = 0; channel < 3; ++channel) {
        const std::uint32_t linear = (sums[channel] + weights / 2) / weights;
        result |= std::uint32_t(t.srgb[linear / 2]) << (8 * channel);
    }
    return result;
}

void storeTexel(std::uint8_t* at, std::uint32_t texel) { std::memcpy(at, &texel, 4); }

// How many rows (or columns) of the level above the block of texel i of a
// level below `side` takes, and where it starts.
std::uint32_t blockSpan(std::uint32_t i, std::uint32_t side)
{
    if (side == 1)
        return 1;
    return i + 1 == side / 2 && side % 2 ? 3 : 2;
}

// Texels first to last of one target row, from the block row at `blocks`.
void plainRow(const std::uint8_t* blocks, std::ptrdiff_t sourcePitch, std::uint32_t rows, std::uint32_t width,
              std::uint8_t* row, std::uint32_t first, std::uint32_t last, const Tables& t)
{
    const std::uint32_t step = width == 1 ? 0 : 2;
    for (std::uint32_t x = first; x < last; ++x)
        storeTexel(row + std::size_t(x) * 4,
                   blockTexel(blocks + std::ptrdiff_t(x) * step * 4, sourcePitch, rows, blockSpan(x, width), t));
}

}  // namespace

std::uint32_t linearFromSrgb(std::uint8_t value) { return tables().linear[value]; }

std::uint8_t srgbFromLinear(std::uint32_t linear)
{
    return tables().srgb[(linear > linearOne ? linearOne : linear) / 2];
}

void reduceLevelPlain(const std::uint8_t* source, std::ptrdiff_t sourcePitch, std::uint32_t width,
                      std::uint32_t height, std::uint8_t* target, std::ptrdiff_t targetPitch)
{
    const Tables& t = tables();
    const std::uint32_t below = levelBelow(width), rowsBelow = levelBelow(height);
    const std::ptrdiff_t step = height == 1 ? 0 : 2;
    for (std::uint32_t y = 0; y < rowsBelow; ++y)
        plainRow(source + std::ptrdiff_t(y) * step * sourcePitch, sourcePitch, blockSpan(y, height), width,
                 target + std::ptrdiff_t(y) * targetPitch, 0, below, t);
}

#ifdef MORVA_HAVE_SSE2_FORM

// The loaders run inside the game's calls, whose stack may be only 4-byte
// aligned: the entry realigns it for the SSE spills.
#if defined(__i386__)
#define MORVA_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define MORVA_SSE2_ENTRY __attribute__((target("sse2")))
#endif

namespace {

// One 2 x 2 block: the four texels' linear channels in 16-bit lanes (blue and
// green in one vector, red in another, texel by texel), multiplied by their
// alphas and summed pairwise in one step; the division is in doubles, which
// hold every sum exactly, so that truncation gives the integer quotient.
__attribute__((target("sse2"))) inline std::uint32_t sse2Block(const std::uint8_t* top, const std::uint8_t* bottom,
                                                               const Tables& t)
{
    const std::uint16_t* linear = t.linear;
    // Four equal alphas (an opaque texture's every block): the weights cancel
    // and the mean is (sum + 2) / 4, the quotient the weighted form gives.
    if (top[3] == top[7] && top[3] == bottom[3] && top[3] == bottom[7]) {
        auto mean = [&](int c) {
            return t.srgb[(linear[top[c]] + linear[top[c + 4]] + linear[bottom[c]] + linear[bottom[c + 4]] + 2u) / 8];
        };
        return std::uint32_t(top[3]) << 24 | std::uint32_t(mean(2)) << 16 | std::uint32_t(mean(1)) << 8 | mean(0);
    }
    const __m128i texels = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom)));
    const __m128i alpha32 = _mm_srli_epi32(texels, 24);
    // Sum of the four alphas: pairs, then the two halves.
    const __m128i pairs = _mm_add_epi32(alpha32, _mm_srli_si128(alpha32, 4));
    const std::uint32_t alphas = std::uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_srli_si128(pairs, 8))));
    const bool weighted = alphas != 0;
    const __m128i weights = weighted ? _mm_packs_epi32(alpha32, alpha32) : _mm_set1_epi16(1);
    const std::uint32_t divisor = weighted ? alphas : 4;

    __m128i blueGreen = _mm_cvtsi32_si128(linear[top[0]]);
    blueGreen = _mm_insert_epi16(blueGreen, linear[top[4]], 1);
    blueGreen = _mm_insert_epi16(blueGreen, linear[bottom[0]], 2);
    blueGreen = _mm_insert_epi16(blueGreen, linear[bottom[4]], 3);
    blueGreen = _mm_insert_epi16(blueGreen, linear[top[1]], 4);
    blueGreen = _mm_insert_epi16(blueGreen, linear[top[5]], 5);
    blueGreen = _mm_insert_epi16(blueGreen, linear[bottom[1]], 6);
    blueGreen = _mm_insert_epi16(blueGreen, linear[bottom[5]], 7);
    __m128i red = _mm_cvtsi32_si128(linear[top[2]]);
    red = _mm_insert_epi16(red, linear[top[6]], 1);
    red = _mm_insert_epi16(red, linear[bottom[2]], 2);
    red = _mm_insert_epi16(red, linear[bottom[6]], 3);

    // Lanes: blue of texels 0+1, 2+3, green 0+1, 2+3; red 0+1, 2+3 (15-bit
    // values times 8-bit alphas: no sign trouble).
    const __m128i sumsBlueGreen = _mm_madd_epi16(blueGreen, weights);
    const __m128i sumsRed = _mm_madd_epi16(red, weights);
    const __m128 a = _mm_castsi128_ps(sumsBlueGreen), b = _mm_castsi128_ps(sumsRed);
    const __m128i sums = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                       _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    // blue, green, red, (red's unused lane)
    const __m128i rounded = _mm_add_epi32(sums, _mm_set1_epi32(int(divisor / 2)));
    const __m128d by = _mm_set1_pd(double(divisor));
    const __m128i low = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(rounded), by));
    const __m128i high = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(_mm_srli_si128(rounded, 8)), by));
    const std::uint32_t blue = std::uint32_t(_mm_cvtsi128_si32(low));
    const std::uint32_t green = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(low, 4)));
    const std::uint32_t redLinear = std::uint32_t(_mm_cvtsi128_si32(high));
    return (alphas + 2) / 4 << 24 | std::uint32_t(t.srgb[redLinear / 2]) << 16 |
           std::uint32_t(t.srgb[green / 2]) << 8 | t.srgb[blue / 2];
}

// Two 2 x 2 blocks side by side (four texels of each row). When each block's
// four alphas are equal, the weights cancel: each channel's mean is
// (sum + 2) / 4, the quotient the weighted rule gives, and the sums come from
// the pair table, indexed straight by the rows' bytes interleaved. False when
// a block's alphas differ; nothing is written then.
__attribute__((target("sse2"))) inline bool sse2EvenPair(const std::uint8_t* top, const std::uint8_t* bottom,
                                                        std::uint8_t* out, const Tables& t)
{
    const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
    // Alpha bytes 3, 7, 11, 15: each equal to the one below, and 3 to 7, 11 to 15.
    const int below = _mm_movemask_epi8(_mm_cmpeq_epi8(upper, lower));
    const int beside = _mm_movemask_epi8(_mm_cmpeq_epi8(upper, _mm_srli_si128(upper, 4)));
    if ((below & 0x8888) != 0x8888 || (beside & 0x0808) != 0x0808)
        return false;
    // The pair indices through memory: sixteen 16-bit loads cost less than
    // as many extractions from the registers.
    alignas(16) std::uint16_t index[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_unpacklo_epi8(upper, lower));
    _mm_store_si128(reinterpret_cast<__m128i*>(index + 8), _mm_unpackhi_epi8(upper, lower));
    const std::uint16_t* pair = t.pair;
    auto mean = [&](unsigned at) { return std::uint32_t(t.srgb[(pair[index[at]] + pair[index[at + 4]] + 2u) / 8]); };
    const std::uint32_t texelA = std::uint32_t(top[3]) << 24 | mean(2) << 16 | mean(1) << 8 | mean(0);
    const std::uint32_t texelB = std::uint32_t(top[11]) << 24 | mean(10) << 16 | mean(9) << 8 | mean(8);
    storeTexel(out, texelA);
    storeTexel(out + 4, texelB);
    return true;
}

}  // namespace

MORVA_SSE2_ENTRY void reduceLevelSse2(const std::uint8_t* source, std::ptrdiff_t sourcePitch, std::uint32_t width,
                                      std::uint32_t height, std::uint8_t* target, std::ptrdiff_t targetPitch)
{
    const Tables& t = tables();
    const std::uint32_t below = levelBelow(width), rowsBelow = levelBelow(height);
    const std::ptrdiff_t step = height == 1 ? 0 : 2;
    // Texels whose blocks are 2 wide: all but an odd side's last, none of a side of 1.
    const std::uint32_t pairs = width == 1 ? 0 : width / 2 - width % 2;
    for (std::uint32_t y = 0; y < rowsBelow; ++y) {
        const std::uint8_t* blocks = source + std::ptrdiff_t(y) * step * sourcePitch;
        std::uint8_t* row = target + std::ptrdiff_t(y) * targetPitch;
        const std::uint32_t rows = blockSpan(y, height);
        if (rows != 2) {
            plainRow(blocks, sourcePitch, rows, width, row, 0, below, t);
            continue;
        }
        std::uint32_t x = 0;
        for (; x + 2 <= pairs; x += 2)
            if (!sse2EvenPair(blocks + std::size_t(x) * 8, blocks + sourcePitch + std::ptrdiff_t(x) * 8,
                              row + std::size_t(x) * 4, t))
                for (std::uint32_t one = x; one < x + 2; ++one)
                    storeTexel(row + std::size_t(one) * 4, sse2Block(blocks + std::size_t(one) * 8,
                                                                     blocks + sourcePitch + std::ptrdiff_t(one) * 8, t));
        for (; x < pairs; ++x)
            storeTexel(row + std::size_t(x) * 4, sse2Block(blocks + std::size_t(x) * 8,
                                                           blocks + sourcePitch + std::ptrdiff_t(x) * 8, t));
        plainRow(blocks, sourcePitch, rows, width, row, pairs, below, t);
    }
}

#undef MORVA_SSE2_ENTRY

#else

void reduceLevelSse2(const std::uint8_t* source, std::ptrdiff_t sourcePitch, std::uint32_t width,
                     std::uint32_t height, std::uint8_t* target, std::ptrdiff_t targetPitch)
{
    reduceLevelPlain(source, sourcePitch, width, height, target, targetPitch);
}

#endif

void reduceLevel(const std::uint8_t* source, std::ptrdiff_t sourcePitch, std::uint32_t width, std::uint32_t height,
                 std::uint8_t* target, std::ptrdiff_t targetPitch)
{
    if (processorHasSse2())
        reduceLevelSse2(source, sourcePitch, width, height, target, targetPitch);
    else
        reduceLevelPlain(source, sourcePitch, width, height, target, targetPitch);
}
