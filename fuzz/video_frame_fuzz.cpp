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
#include "textures/video_frame.h"

#include <algorithm>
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
    const std::uint32_t surfaceWidth = shape[4] % 17, surfaceHeight = shape[5] % 17;
    const std::uint32_t width = shape[6] % 33, height = shape[7] % 33;
    const std::size_t pitch = std::size_t(surfaceWidth) * 4 + shape[8] % 8;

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
    if (!copyVideoFrame(*frame, width, height, surface.get(), std::ptrdiff_t(pitch), surfaceWidth, surfaceHeight))
        __builtin_trap();  // a frame the parser accepted is one the copy can read

    // Nothing outside the area (the smallest of the three sizes) is written.
    const std::uint32_t frameHeight =
        frame->height < 0 ? 0u - std::uint32_t(frame->height) : std::uint32_t(frame->height);
    const std::uint32_t columns = std::min({width, std::uint32_t(frame->width), surfaceWidth});
    const std::uint32_t rows = std::min({height, frameHeight, surfaceHeight});
    for (std::size_t y = 0; y < surfaceHeight; ++y)
        for (std::size_t x = 0; x < pitch; ++x)
            if ((y >= rows || x >= std::size_t(columns) * 4) && surface[y * pitch + x] != 0xCD)
                __builtin_trap();

    // A frame with every byte delivered as 0 copies to black (alpha aside) in
    // the whole area: nothing but delivered bytes and zeros reach the surface.
    std::vector<std::uint8_t> zeros(blockSize == 0 ? 1 : blockSize, 0);
    std::memcpy(zeros.data(), block.get(), headerBytes);
    VideoFrame black = *frame;
    black.bits = zeros.data() + headerBytes;
    std::memset(surface.get(), 0xCD, surfaceBytes);
    copyVideoFrame(black, width, height, surface.get(), std::ptrdiff_t(pitch), surfaceWidth, surfaceHeight);
    for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < columns; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, &surface[y * pitch + 4 * x], 4);
            if ((pixel & 0xFFFFFF) != 0)
                __builtin_trap();
        }
    return 0;
}
