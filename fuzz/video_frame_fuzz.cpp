// A video frame block as a decompressor returns it (a bitmap header, masks or
// not, then some pixel bytes), any part of it short or lying: the parser and
// the copy must read nothing past the block, write nothing past the surface
// nor outside the area they are given, and leave 0 where nothing was delivered.
//
// Input: 13 bytes of shape, then the block's bytes. The shape says how many
// of the block's bytes are format (known to precede the pixels) and how many
// are delivered, the surface's size and pitch, and the area to copy. With its
// first bit set, a header is written over the block's first bytes from
// further shape bytes, so that plausible headers (every depth, both mask
// layouts, V4/V5 sizes) are common; with its second, the block is laid out as
// a decompressor's packed bitmap by its own header.
//
// The surface is small, or up to 511 pixels wide (bit 4 of shape byte 8),
// with rows padded by 0-7 bytes and, with bit 3, a negative pitch (rows
// bottom-up in memory, the copy given the top row), as the platform may lock
// a surface. The texels copied are held to a reference reading of the
// bitmap, written here from the DIB layout: rows bottom-up unless the height
// is negative, each padded to 4 bytes; BI_RGB 32-bit pixels as they are,
// 24-bit blue, green, red and 16-bit X1R5G5B5, or BI_BITFIELDS with the
// R5G6B5, X1R5G5B5 or X8R8G8B8 masks; 5- and 6-bit channels widened by
// repeating their top bits, alpha 0xFF for 16 and 24 bits; a pixel not wholly
// among the delivered bytes is 0.
#include "textures/formats/avi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void put32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(v >> (8 * i));
}

// Writes a header that is likely to parse over the first bytes of a block.
void plausibleHeader(std::uint8_t* block, std::size_t size, const std::uint8_t* shape)
{
    static const std::uint32_t sizes[] = {40, 108, 124, 12, 65536, 41};
    static const std::uint16_t depths[] = {32, 24, 16, 8, 0, 15};
    static const std::uint32_t masks[][3] = {{0xF800, 0x07E0, 0x001F}, {0x7C00, 0x03E0, 0x001F},
                                             {0xFF0000, 0xFF00, 0xFF}, {0, 0, 0}, {0x0F00, 0x00F0, 0x000F}};
    std::uint8_t header[52] = {};
    put32(header, sizes[shape[0] % 6]);
    // Widths and heights from -128 to 127, or far out when the high bit says so.
    std::int32_t width = std::int8_t(shape[1]), height = std::int8_t(shape[2]);
    if (shape[3] & 1)
        width *= 0x1000000;
    if (shape[3] & 2)
        height *= 0x1000000;
    put32(header + 4, std::uint32_t(width));
    put32(header + 8, std::uint32_t(height));
    header[12] = 1;
    header[14] = std::uint8_t(depths[(shape[3] >> 2) % 6]);
    put32(header + 16, (shape[3] & 0x20) ? 3 : 0);
    put32(header + 20, (shape[3] & 0x40) ? 0xFFFFFFF0 : 0);
    const std::uint32_t* m = masks[shape[0] / 6 % 5];
    put32(header + 40, m[0]);
    put32(header + 44, m[1]);
    put32(header + 48, m[2]);
    std::memcpy(block, header, std::min(size, sizeof header));
}

std::uint32_t get32(const std::uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t(at[3]) << 24; }

// The reference texel of frame pixel (x, y) of the area (y from the top), or
// nothing when the reading here does not cover the frame's format.
std::optional<std::uint32_t> referenceTexel(const std::uint8_t* header, const VideoFrame& frame, std::uint32_t x,
                                            std::uint32_t y)
{
    const std::uint32_t compression = get32(header + 16), bits = frame.bitCount;
    enum { raw32, rgb24, rgb555, rgb565 } form;
    if (compression == 0 && (bits == 32 || bits == 24 || bits == 16))
        form = bits == 32 ? raw32 : bits == 24 ? rgb24 : rgb555;
    else if (compression == 3 && bits == 16 && frame.redMask == 0xF800 && frame.greenMask == 0x07E0 && frame.blueMask == 0x1F)
        form = rgb565;
    else if (compression == 3 && bits == 16 && frame.redMask == 0x7C00 && frame.greenMask == 0x03E0 && frame.blueMask == 0x1F)
        form = rgb555;
    else if (compression == 3 && bits == 32 && frame.redMask == 0xFF0000 && frame.greenMask == 0xFF00 && frame.blueMask == 0xFF)
        form = raw32;
    else
        return std::nullopt;
    const std::uint64_t rows = frame.height < 0 ? 0ull - std::int64_t(frame.height) : std::uint64_t(frame.height);
    const std::uint64_t stride = (std::uint64_t(frame.width) * bits + 31) / 32 * 4;
    const std::uint64_t row = frame.height < 0 ? y : rows - 1 - y;
    const std::uint64_t at = row * stride + std::uint64_t(x) * (bits / 8);
    if (at + bits / 8 > frame.size)
        return 0u;
    const std::uint8_t* p = frame.bits + at;
    auto w5 = [](std::uint32_t v) { return v << 3 | v >> 2; };
    auto w6 = [](std::uint32_t v) { return v << 2 | v >> 4; };
    switch (form) {
    case raw32: return get32(p);
    case rgb24: return 0xFF000000u | std::uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
    case rgb555: {
        const std::uint32_t v = p[0] | p[1] << 8;
        return 0xFF000000u | w5(v >> 10 & 31) << 16 | w5(v >> 5 & 31) << 8 | w5(v & 31);
    }
    default: {
        const std::uint32_t v = p[0] | p[1] << 8;
        return 0xFF000000u | w5(v >> 11) << 16 | w6(v >> 5 & 63) << 8 | w5(v & 31);
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t shapeBytes = 13;
    if (size < shapeBytes)
        return 0;
    const std::uint8_t* shape = data;
    const std::uint8_t* bytes = data + shapeBytes;
    const std::size_t available = size - shapeBytes;

    // The format is up to 255 of the bytes, the delivered part any of the rest;
    // or, as a decompressor's own bitmap, what its header says, when the input
    // holds that much.
    std::size_t headerBytes = std::min<std::size_t>(shape[1], available);
    std::size_t rest = available - headerBytes;
    std::size_t delivered = rest == 0 ? 0 : (std::size_t(shape[2]) << 8 | shape[3]) % (rest + 1);
    std::uint8_t header[52] = {};
    std::memcpy(header, bytes, std::min(available, sizeof header));
    if (shape[0] & 1)
        plausibleHeader(header, sizeof header, shape + 9);
    if (shape[0] & 2) {
        const std::uint64_t offset = packedBitmapPixelOffset(header), image = packedBitmapImageBytes(header);
        if (offset < 40 || offset > available || image > available - offset)
            return 0;
        headerBytes = std::size_t(offset);
        delivered = std::size_t(image);
    }
    const bool large = shape[8] & 0x10, bottomUp = shape[8] & 0x08;
    const std::uint32_t surfaceWidth = large ? shape[4] * 2u + (shape[10] & 1) : shape[4] % 17u;
    const std::uint32_t surfaceHeight = large ? shape[5] % 65u : shape[5] % 17u;
    const std::uint32_t width = large ? shape[6] * 2u + 1 : shape[6] % 33u, height = large ? shape[7] % 65u : shape[7] % 33u;
    const std::size_t pitch = std::size_t(surfaceWidth) * 4 + shape[8] % 8;
    // The copy's pitch and top row; the block's memory as it lies.
    const std::ptrdiff_t copyPitch = bottomUp ? -std::ptrdiff_t(pitch) : std::ptrdiff_t(pitch);
    auto memoryRow = [&](std::size_t y) { return bottomUp ? surfaceHeight - 1 - y : y; };

    // Exactly the block's bytes on the heap, so a read past them is caught.
    const std::size_t blockSize = headerBytes + delivered;
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockSize == 0 ? 1 : blockSize]);
    std::memcpy(block.get(), bytes, blockSize);
    std::memcpy(block.get(), header, std::min(headerBytes, sizeof header));

    std::optional<VideoFrame> frame = parseVideoFrame(block.get(), headerBytes, delivered);
    if (!frame)
        return 0;
    if (frame->bits != block.get() + headerBytes || frame->size != delivered)
        __builtin_trap();

    // Exactly the surface's bytes, filled with a pattern the copy never writes.
    const std::size_t surfaceBytes = pitch * surfaceHeight;
    std::unique_ptr<std::uint8_t[]> surface(new std::uint8_t[surfaceBytes == 0 ? 1 : surfaceBytes]);
    std::memset(surface.get(), 0xCD, surfaceBytes);
    std::uint8_t* top = surface.get() + (bottomUp && surfaceHeight ? (surfaceHeight - 1) * pitch : 0);
    if (!copyVideoFrame(*frame, width, height, top, copyPitch, surfaceWidth, surfaceHeight))
        __builtin_trap();  // a frame the parser accepted is one the copy can read

    // Nothing outside the area (the smallest of the three sizes) is written.
    const std::uint32_t frameHeight =
        frame->height < 0 ? 0u - std::uint32_t(frame->height) : std::uint32_t(frame->height);
    const std::uint32_t columns = std::min({width, std::uint32_t(frame->width), surfaceWidth});
    const std::uint32_t rows = std::min({height, frameHeight, surfaceHeight});
    for (std::size_t y = 0; y < surfaceHeight; ++y)
        for (std::size_t x = 0; x < pitch; ++x)
            if ((y >= rows || x >= std::size_t(columns) * 4) && surface[memoryRow(y) * pitch + x] != 0xCD)
                __builtin_trap();
    // Every texel of the area is the frame's pixel by the reference reading.
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < columns; ++x) {
            const auto expected = referenceTexel(block.get(), *frame, x, y);
            if (!expected)
                break;
            std::uint32_t pixel;
            std::memcpy(&pixel, &surface[memoryRow(y) * pitch + 4 * x], 4);
            if (pixel != *expected) {
                std::fprintf(stderr, "video frame pixel (%u, %u) is %08x, the bitmap gives %08x\n", x, y, pixel,
                             *expected);
                __builtin_trap();
            }
        }

    // A frame with every byte delivered as 0 copies to black (alpha aside) in
    // the whole area: nothing but delivered bytes and zeros reach the surface.
    std::vector<std::uint8_t> zeros(blockSize == 0 ? 1 : blockSize, 0);
    std::memcpy(zeros.data(), block.get(), headerBytes);
    VideoFrame black = *frame;
    black.bits = zeros.data() + headerBytes;
    std::memset(surface.get(), 0xCD, surfaceBytes);
    copyVideoFrame(black, width, height, top, copyPitch, surfaceWidth, surfaceHeight);
    for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < columns; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, &surface[memoryRow(y) * pitch + 4 * x], 4);
            if ((pixel & 0xFFFFFF) != 0)
                __builtin_trap();
        }
    return 0;
}
