#pragma once
// The byte rules every replacement format shares: the size caps, how many mip
// levels a texture gets and the bytes they hold, why a file is refused (in
// words), the surface description as offsets, and how file pixel rows become
// the 32-bit texels (A8R8G8B8, blue in the lowest byte) of a locked surface.
// Each format's own header rules sit beside it (tga.h, bmp.h, dds.h, dxt.h,
// avi.h, png_jpeg.h). No Windows headers, so all of it builds natively for
// tests and fuzzing; the *_load.cpp files add only the file and surface calls.
//
// Everything here treats its input as hostile: a replacement file is whatever
// a texture pack put in the folder, and the game must not crash on it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "startup/processor.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

// The longest side taken from any file. A 8192 x 8192 texture is 256 MB at
// 32 bits and a third more with its chain, the most a 32-bit game can spare;
// with it every byte count below stays far inside 32 bits.
inline constexpr std::uint32_t maxTextureSide = 8192;

constexpr bool textureSideAccepted(std::uint64_t side) { return side >= 1 && side <= maxTextureSide; }

// How many times side halves (integer shift) before it reaches 1: the levels of
// a chain from side down to 2. 256 gives 8, 2 and 3 give 1, 1 gives 0.
constexpr std::uint32_t mipLevelCount(std::uint32_t side)
{
    std::uint32_t levels = 0;
    for (; side > 1; side >>= 1)
        ++levels;
    return levels;
}

// Still images (TGA, BMP, PNG, JPEG) count from their larger side; videos
// from their smaller (avi.h).
constexpr std::uint32_t stillImageLevels(std::uint32_t width, std::uint32_t height)
{
    return mipLevelCount(width > height ? width : height);
}

// The bytes a texture's levels hold: `levels` of them (the top one at
// least), each half the one above in either side (never under 1), stored as
// blocks of blockSide x blockSide texels of blockBytes each (1 x 1 of 4 for
// 32-bit texels, 4 x 4 of 8 for DXT1). A partial block at an edge is whole.
// From the header alone, so a file can be refused before anything is made.
constexpr std::uint64_t textureBytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                     std::uint32_t blockSide, std::uint32_t blockBytes)
{
    std::uint64_t bytes = 0;
    for (std::uint32_t level = 0; level < (levels ? levels : 1) && level < 32; ++level) {
        const std::uint64_t w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
        bytes += (w + blockSide - 1) / blockSide * ((h + blockSide - 1) / blockSide) * blockBytes;
    }
    return bytes;
}

// Where level `level` of a file's chain starts, counted from the first
// level's first byte: the bytes of the levels above it as textureBytes
// counts them. A level keeps its place whether or not the texture could take
// the ones above it.
constexpr std::uint64_t levelOffset(std::uint32_t width, std::uint32_t height, std::uint32_t level,
                                    std::uint32_t blockSide, std::uint32_t blockBytes)
{
    return level ? textureBytes(width, height, level, blockSide, blockBytes) : 0;
}

// A 32-bit TGA, BMP, PNG or JPEG texture with the chain the loader makes.
constexpr std::uint64_t stillImageBytes(std::uint32_t width, std::uint32_t height)
{
    return textureBytes(width, height, stillImageLevels(width, height), 1, 4);
}

constexpr bool isPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

namespace image_detail {

constexpr std::uint32_t le16(const std::uint8_t* at) { return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8; }
constexpr std::uint32_t le32(const std::uint8_t* at) { return le16(at) | le16(at + 2) << 16; }
constexpr void put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

}  // namespace image_detail

// ---- Why a file is refused, in words for the pack checker and the log.

enum class ImageProblem : std::uint8_t {
    none,
    tgaCompressed,       // value: the image type (9, 10 or 11: run-length encoded)
    tgaColourMapped,     // value: the image type
    tgaGreyscale,
    tgaImageType,        // value: the image type
    bitDepth,            // value: the bits per pixel
    sideZero,            // width x height
    sideOverCap,         // width x height; value: the cap
    sideNotPowerOfTwo,   // width x height; value: the side at fault
    notBmp,
    bmpNegativeWidth,    // value: the width as the file has it (negative)
    bmpTopDown,          // value: the height as the file has it (negative)
    bmpPixelsPastEnd,    // value: the pixel offset; limit: the file's length
    ddsDescriptionSize,  // value: dwSize
    ddsPixelFormat,      // value: the four-character code when the file names one, else 0
};

struct ImageRefusal {
    ImageProblem problem = ImageProblem::none;
    std::uint32_t width = 0, height = 0;
    std::uint32_t value = 0;  // the field at fault
    std::uint32_t limit = 0;  // what it was measured against
};

namespace image_detail {

constexpr ImageRefusal refusal(ImageProblem problem, std::uint32_t width = 0, std::uint32_t height = 0,
                               std::uint32_t value = 0, std::uint32_t limit = 0)
{
    return ImageRefusal{problem, width, height, value, limit};
}

// Sides of a still image: each 1 to maxTextureSide.
constexpr ImageRefusal sideRefusal(std::uint64_t width, std::uint64_t height)
{
    const auto w = std::uint32_t(width > 0xFFFFFFFF ? 0xFFFFFFFF : width);
    const auto h = std::uint32_t(height > 0xFFFFFFFF ? 0xFFFFFFFF : height);
    if (width == 0 || height == 0)
        return refusal(ImageProblem::sideZero, w, h);
    if (!textureSideAccepted(width) || !textureSideAccepted(height))
        return refusal(ImageProblem::sideOverCap, w, h, maxTextureSide);
    return {};
}

}  // namespace image_detail

// The refusal as a sentence, cut to fit into text (capacity bytes with the
// terminating zero).
inline void describeRefusal(const ImageRefusal& why, char* text, std::size_t capacity)
{
    const unsigned w = why.width, h = why.height, value = why.value, limit = why.limit;
    switch (why.problem) {
    case ImageProblem::none:
        std::snprintf(text, capacity, "accepted");
        return;
    case ImageProblem::tgaCompressed:
        std::snprintf(text, capacity, "compressed (RLE) TGA is not supported (image type %u)", value);
        return;
    case ImageProblem::tgaColourMapped:
        std::snprintf(text, capacity, "colour-mapped TGA is not supported (image type %u)", value);
        return;
    case ImageProblem::tgaGreyscale:
        std::snprintf(text, capacity, "greyscale TGA is not supported");
        return;
    case ImageProblem::tgaImageType:
        std::snprintf(text, capacity, "TGA image type %u is not supported (2, uncompressed true-colour, is)", value);
        return;
    case ImageProblem::bitDepth:
        std::snprintf(text, capacity, "24 or 32 bits only, not %u", value);
        return;
    case ImageProblem::sideZero:
        std::snprintf(text, capacity, "%ux%u: a side is 0", w, h);
        return;
    case ImageProblem::sideOverCap:
        std::snprintf(text, capacity, "%ux%u: a side is over %u", w, h, value);
        return;
    case ImageProblem::sideNotPowerOfTwo:
        std::snprintf(text, capacity, "%ux%u: side %u is not a power of two", w, h, value);
        return;
    case ImageProblem::notBmp:
        std::snprintf(text, capacity, "not a BMP file (no \"BM\" at its start)");
        return;
    case ImageProblem::bmpNegativeWidth:
        std::snprintf(text, capacity, "negative width %d", int(std::int32_t(value)));
        return;
    case ImageProblem::bmpTopDown:
        std::snprintf(text, capacity, "top-down BMP (negative height %d) is not supported", int(std::int32_t(value)));
        return;
    case ImageProblem::bmpPixelsPastEnd:
        std::snprintf(text, capacity, "the pixels start at byte %u, past the end of the file (%u bytes)", value,
                      limit);
        return;
    case ImageProblem::ddsDescriptionSize:
        std::snprintf(text, capacity, "DDS header size %u, not 124", value);
        return;
    case ImageProblem::ddsPixelFormat:
        if (value == 0) {
            std::snprintf(text, capacity, "unsupported pixel format: not uncompressed RGB");
            return;
        }
        {
            char code[5];
            for (int i = 0; i < 4; ++i) {
                const char c = char(value >> (8 * i));
                code[i] = c >= 0x20 && c < 0x7F ? c : '?';
            }
            code[4] = '\0';
            std::snprintf(text, capacity, "unsupported pixel format \"%s\"", code);
        }
        return;
    }
    std::snprintf(text, capacity, "refused");
}

// A still image whose file ends before its last texel loads with the missing
// texels zero; this says so ("truncated at byte N: M bytes of pixels
// missing"). pixelsEnd: the byte after the last texel's last byte. Nothing is
// written when the file is long enough; returns whether it was short.
inline bool describeTruncation(std::uint64_t fileBytes, std::uint64_t pixelsEnd, char* text, std::size_t capacity)
{
    if (fileBytes >= pixelsEnd)
        return false;
    std::snprintf(text, capacity, "truncated at byte %llu: %llu bytes of pixels missing, those texels are zero",
                  static_cast<unsigned long long>(fileBytes), static_cast<unsigned long long>(pixelsEnd - fileBytes));
    return true;
}

// ---- The surface description the loaders fill.

inline constexpr std::size_t ddsDescriptionSize = 124;

// The platform's surface description, as offsets and flag values: the loader
// checks these against its DDSURFACEDESC2 at compile time.
namespace dds {
inline constexpr std::size_t sizeAt = 0, flagsAt = 4, heightAt = 8, widthAt = 12, mipMapCountAt = 24,
                             surfaceAt = 36, formatFlagsAt = 76, bitCountAt = 84, redMaskAt = 88,
                             greenMaskAt = 92, blueMaskAt = 96, capsAt = 104;
inline constexpr std::uint32_t flagCaps = 0x1, flagHeight = 0x2, flagWidth = 0x4, flagSurface = 0x800,
                               flagPixelFormat = 0x1000, flagMipMapCount = 0x20000;
inline constexpr std::uint32_t formatAlphaPixels = 0x1, formatRgb = 0x40;
inline constexpr std::uint32_t capsAlpha = 0x2, capsComplex = 0x8, capsTexture = 0x1000, capsSystemMemory = 0x800,
                               capsVideoMemory = 0x4000, capsMipMap = 0x400000, capsAllocOnLoad = 0x4000000;
}  // namespace dds

// The caps of the game-side copy of a system-memory texture: the same surface
// in video memory, allocated when the game loads into it.
constexpr std::uint32_t keptCaps(std::uint32_t caps)
{
    return (caps & ~dds::capsSystemMemory) | dds::capsVideoMemory | dds::capsAllocOnLoad;
}

// ---- Pixel rows into a locked 32-bit surface.

// The bytes between two rows of a lock, whichever way its rows go.
constexpr std::uint64_t pitchBytes(std::int32_t pitch)
{
    return pitch < 0 ? std::uint64_t(-std::int64_t(pitch)) : std::uint64_t(pitch);
}

// Whether a width x height image of 32-bit texels lies inside a lock of
// lockWidth x lockHeight pixels of lockBits each, rows lockPitch bytes apart.
// The lock's memory starts at its top row and each row is lockPitch from the
// one above, so a negative pitch is a lock whose rows go bottom-up in memory;
// either way the rows must not overlap. Any doubt (another pixel size, a
// short pitch) says no, and the level is then not written.
constexpr bool pixelRowsFit(std::uint32_t width, std::uint32_t height, std::uint32_t lockWidth,
                            std::uint32_t lockHeight, std::int32_t lockPitch, std::uint32_t lockBits)
{
    return lockBits == 32 && width >= 1 && height >= 1 && width <= lockWidth && height <= lockHeight &&
           pitchBytes(lockPitch) >= std::uint64_t(width) * 4;
}

// The surface row that the i-th row read from a file goes to.
constexpr std::uint32_t destinationRow(std::uint32_t i, std::uint32_t height, bool bottomUp)
{
    return bottomUp ? height - 1 - i : i;
}

// A 3-byte file pixel (blue, green, red) as an opaque texel.
constexpr std::uint32_t texelFrom24(const std::uint8_t* pixel)
{
    return 0xFF000000u | std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
}

inline void storeTexel(std::uint8_t* at, std::uint32_t texel) { std::memcpy(at, &texel, 4); }

// Widens height rows of 24-bit pixels, sourceRowBytes apart in source, into
// the surface at destination (its top row; each row pitch bytes from the one
// above, negative for rows bottom-up in memory; known to fit). Only the
// first `delivered` bytes of source came from the file: a pixel not wholly
// among them becomes 0, so a file that ends early leaves zeros, never
// whatever the buffer held. One pixel at a time: the reference for widenRows24.
inline void widenRows24Plain(const std::uint8_t* source, std::size_t delivered, std::uint32_t sourceRowBytes,
                             std::uint32_t width, std::uint32_t height, std::uint8_t* destination,
                             std::ptrdiff_t pitch, bool bottomUp, bool rightToLeft)
{
    for (std::uint32_t i = 0; i < height; ++i) {
        const std::size_t rowStart = std::size_t(i) * sourceRowBytes;
        std::uint8_t* row = destination + std::ptrdiff_t(destinationRow(i, height, bottomUp)) * pitch;
        for (std::uint32_t k = 0; k < width; ++k) {
            const std::size_t at = rowStart + std::size_t(k) * 3;
            const std::uint32_t texel = at + 3 <= delivered ? texelFrom24(source + at) : 0;
            storeTexel(row + std::size_t(rightToLeft ? width - 1 - k : k) * 4, texel);
        }
    }
}

namespace image_detail {

inline std::uint32_t load32(const std::uint8_t* at)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t value;
        std::memcpy(&value, at, 4);
        return value;
    }
    return le32(at);
}

// One row from pixel `k` on: its first `whole` file pixels widened, four at a
// time (three 32-bit loads of file bytes make four texels), and zeros for the rest.
template <bool RightToLeft>
inline void widenRow24(const std::uint8_t* from, std::uint32_t k, std::uint32_t whole, std::uint8_t* row,
                       std::uint32_t width)
{
    constexpr std::uint32_t opaque = 0xFF000000u;
    auto texelAt = [&](std::uint32_t i) { return row + std::size_t(RightToLeft ? width - 1 - i : i) * 4; };
    for (; k + 4 <= whole; k += 4) {
        // Bytes b0 g0 r0 b1 | g1 r1 b2 g2 | r2 b3 g3 r3.
        const std::uint8_t* at = from + std::size_t(k) * 3;
        const std::uint32_t w0 = load32(at), w1 = load32(at + 4), w2 = load32(at + 8);
        const std::uint32_t t0 = w0 | opaque, t1 = (w0 >> 24) | (w1 << 8) | opaque,
                            t2 = (w1 >> 16) | (w2 << 16) | opaque, t3 = (w2 >> 8) | opaque;
        if constexpr (RightToLeft) {
            std::uint8_t* four = texelAt(k + 3);
            storeTexel(four, t3);
            storeTexel(four + 4, t2);
            storeTexel(four + 8, t1);
            storeTexel(four + 12, t0);
        } else {
            std::uint8_t* four = texelAt(k);
            storeTexel(four, t0);
            storeTexel(four + 4, t1);
            storeTexel(four + 8, t2);
            storeTexel(four + 12, t3);
        }
    }
    for (; k < whole; ++k)
        storeTexel(texelAt(k), texelFrom24(from + std::size_t(k) * 3));
    for (; k < width; ++k)
        storeTexel(texelAt(k), 0);
}

#if defined(__i386__) || defined(__x86_64__)

// SSE2 is used only where processorHasSse2(). The loaders run inside the
// game's calls, whose stack may be only 4-byte aligned: the entry realigns it
// for SSE spills.

// Four file pixels in bytes 0-11 of v as four opaque texels, in two moves:
// pixels 2 and 3 (bytes 6-11) up into the high eight bytes, then in each
// half the second pixel (bytes 3-5) up by one byte.
__attribute__((target("sse2"))) inline __m128i widenFour(__m128i v)
{
    const __m128i lowPair = _mm_setr_epi32(-1, 0x0000FFFF, 0, 0), highPair = _mm_setr_epi32(0, 0, -1, 0x0000FFFF);
    const __m128i first = _mm_setr_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0),
                  second = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i pairs = _mm_or_si128(_mm_and_si128(v, lowPair), _mm_and_si128(_mm_slli_si128(v, 2), highPair));
    const __m128i texels =
        _mm_or_si128(_mm_and_si128(pairs, first), _mm_and_si128(_mm_slli_epi64(pairs, 8), second));
    return _mm_or_si128(texels, opaque);
}

template <bool RightToLeft>
__attribute__((target("sse2"))) inline void storeFourTexels(std::uint8_t* row, std::uint32_t width, std::uint32_t k,
                                                            __m128i texels)
{
    if constexpr (RightToLeft) {
        // Pixels k..k+3 go to width-1-k down to width-4-k: reversed.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + std::size_t(width - 4 - k) * 4),
                         _mm_shuffle_epi32(texels, _MM_SHUFFLE(0, 1, 2, 3)));
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + std::size_t(k) * 4), texels);
    }
}

// Sixteen pixels (48 file bytes, three loads) at a time while all sixteen
// were delivered; returns how many pixels it widened.
template <bool RightToLeft>
__attribute__((target("sse2"))) inline std::uint32_t widenRow24Sse2(const std::uint8_t* from, std::uint32_t whole,
                                                                    std::uint8_t* row, std::uint32_t width)
{
    std::uint32_t k = 0;
    for (; k + 16 <= whole; k += 16) {
        const std::uint8_t* at = from + std::size_t(k) * 3;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32));
        // Pixels 4-7 straddle a and b (bytes 12-23), 8-11 straddle b and c (bytes 24-35).
        const __m128i second = _mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4));
        const __m128i third = _mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(c, 8));
        storeFourTexels<RightToLeft>(row, width, k, widenFour(a));
        storeFourTexels<RightToLeft>(row, width, k + 4, widenFour(second));
        storeFourTexels<RightToLeft>(row, width, k + 8, widenFour(third));
        storeFourTexels<RightToLeft>(row, width, k + 12, widenFour(_mm_srli_si128(c, 4)));
    }
    return k;
}

#if defined(__i386__)
#define MORVA_WIDEN_SSE2 __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define MORVA_WIDEN_SSE2 __attribute__((target("sse2")))
#endif

template <bool RightToLeft>
MORVA_WIDEN_SSE2 inline void widenRowSse2ThenRest(const std::uint8_t* from, std::uint32_t whole, std::uint8_t* row,
                                                  std::uint32_t width)
{
    widenRow24<RightToLeft>(from, widenRow24Sse2<RightToLeft>(from, whole, row, width), whole, row, width);
}

#undef MORVA_WIDEN_SSE2

#else

template <bool RightToLeft>
inline void widenRowSse2ThenRest(const std::uint8_t* from, std::uint32_t whole, std::uint8_t* row,
                                 std::uint32_t width)
{
    widenRow24<RightToLeft>(from, 0, whole, row, width);
}

#endif

}  // namespace image_detail

// What widenRows24Plain writes, at the speed of memory: a texture pack's
// large images are widened while the game loads a mission. `sse2` picks the
// form (where the processor has it); widenRows24 asks the processor.
inline void widenRows24Using(bool sse2, const std::uint8_t* source, std::size_t delivered,
                             std::uint32_t sourceRowBytes, std::uint32_t width, std::uint32_t height,
                             std::uint8_t* destination, std::ptrdiff_t pitch, bool bottomUp, bool rightToLeft)
{
    for (std::uint32_t i = 0; i < height; ++i) {
        const std::size_t rowStart = std::size_t(i) * sourceRowBytes;
        // Pixel k was delivered when rowStart + 3k + 3 <= delivered: a prefix of the row.
        const std::size_t available = delivered > rowStart ? delivered - rowStart : 0;
        const std::uint32_t whole = available / 3 >= width ? width : std::uint32_t(available / 3);
        std::uint8_t* row = destination + std::ptrdiff_t(destinationRow(i, height, bottomUp)) * pitch;
        const std::uint8_t* from = whole ? source + rowStart : source;
        if (sse2 && rightToLeft)
            image_detail::widenRowSse2ThenRest<true>(from, whole, row, width);
        else if (sse2)
            image_detail::widenRowSse2ThenRest<false>(from, whole, row, width);
        else if (rightToLeft)
            image_detail::widenRow24<true>(from, 0, whole, row, width);
        else
            image_detail::widenRow24<false>(from, 0, whole, row, width);
    }
}

inline void widenRows24(const std::uint8_t* source, std::size_t delivered, std::uint32_t sourceRowBytes,
                        std::uint32_t width, std::uint32_t height, std::uint8_t* destination,
                        std::ptrdiff_t pitch, bool bottomUp, bool rightToLeft)
{
    widenRows24Using(processorHasSse2(), source, delivered, sourceRowBytes, width, height,
                     destination, pitch, bottomUp, rightToLeft);
}

// After a read of `wanted` bytes of 32-bit texels gave only `got`: zeroes the
// part that did not arrive, from the first texel that is not whole.
inline void zeroUndelivered(std::uint8_t* texels, std::size_t wanted, std::size_t got)
{
    const std::size_t whole = got < wanted ? got / 4 * 4 : wanted;
    std::memset(texels + whole, 0, wanted - whole);
}

// Swaps texel k with texel width - 1 - k: a right-to-left row in screen order.
inline void mirrorRow32(std::uint8_t* row, std::uint32_t width)
{
    for (std::uint32_t k = 0; k < width / 2; ++k) {
        std::uint8_t* left = row + std::size_t(k) * 4;
        std::uint8_t* right = row + std::size_t(width - 1 - k) * 4;
        std::uint8_t held[4];
        std::memcpy(held, left, 4);
        std::memcpy(left, right, 4);
        std::memcpy(right, held, 4);
    }
}
