#include "textures/video_textures.h"

#include "startup/log.h"
#include "textures/formats/avi.h"
#include "textures/registry.h"
#include "textures/texture_proxies.h"

#include <cstring>
#include <optional>

namespace {

std::int64_t counterFrequency = 1;  // 1: not fetched yet

std::int64_t counter()
{
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

// The largest format and frame an uncompressed video may have: a header with
// masks and a full colour table, and a 4096 x 4096 frame of 32 bits.
constexpr LONG maxFormatBytes = 4096;
constexpr LONG maxSampleBytes = 4096 * 4096 * 4;

// The stream's format at a frame, as long as its strf chunk is; 0 when it has
// none or one larger than any frame format needs.
LONG readFormat(PAVISTREAM stream, LONG position, std::uint8_t (&format)[maxFormatBytes])
{
    LONG size = 0;
    if (AVIStreamReadFormat(stream, position, nullptr, &size) != 0 || size <= 0 || size > maxFormatBytes)
        return 0;
    LONG read = size;
    if (AVIStreamReadFormat(stream, position, format, &read) != 0)
        return 0;
    return size;
}

// An uncompressed frame as the file holds it: the stream's format (as long as
// its strf chunk is) then the frame chunk's bytes. The frame reader would hand
// back the format unchecked before no more than the chunk's bytes, so the
// frame is read here, where both sizes are known, and only those bytes count.
std::optional<VideoFrame> readUncompressedFrame(PAVISTREAM stream, LONG position, const std::uint8_t* format,
                                                LONG formatBytes)
{
    LONG sampleBytes = 0, samples = 0;
    if (AVIStreamRead(stream, position, 1, nullptr, 0, &sampleBytes, &samples) != 0 || samples != 1 ||
        sampleBytes <= 0 || sampleBytes > maxSampleBytes)
        return std::nullopt;
    std::uint8_t* block = videoFrameBuffer(std::size_t(formatBytes) + std::size_t(sampleBytes));
    if (!block)
        return std::nullopt;
    std::memcpy(block, format, std::size_t(formatBytes));
    LONG readBytes = 0;
    if (AVIStreamRead(stream, position, 1, block + formatBytes, sampleBytes, &readBytes, &samples) != 0 ||
        samples != 1 || readBytes <= 0 || readBytes > sampleBytes)
        return std::nullopt;
    return parseVideoFrame(block, std::size_t(formatBytes), std::size_t(readBytes));
}

// A compressed frame is the decompressor's own packed bitmap, laid out and
// sized by the header it wrote.
std::optional<VideoFrame> decompressedFrame(PGETFRAME reader, LONG position)
{
    if (!reader)
        return std::nullopt;
    auto* header = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(reader, position));
    if (!header || header->biSize < sizeof *header)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(header);
    const std::uint64_t offset = packedBitmapPixelOffset(bytes), image = packedBitmapImageBytes(bytes);
    if (offset > 0x7FFFFFFF || image > std::uint64_t(maxSampleBytes))
        return std::nullopt;
    return parseVideoFrame(bytes, std::size_t(offset), std::size_t(image));
}

// Writes one frame into the game-side surface and rebuilds its mip chain; a
// frame that delivers nothing leaves the picture shown before.
void showFrame(ReplacementTexture& record, IDirectDrawSurface4* surface)
{
    std::uint8_t format[maxFormatBytes];
    // A format shorter than a header is not one: the frame reader would take
    // the bytes after it for the header's fields.
    const LONG formatBytes = readFormat(record.aviStream, record.currentFrame, format);
    if (formatBytes < LONG(sizeof(BITMAPINFOHEADER)))
        return;
    std::optional<VideoFrame> frame =
        uncompressedVideoFormat(format, std::size_t(formatBytes))
            ? readUncompressedFrame(record.aviStream, record.currentFrame, format, formatBytes)
            : decompressedFrame(record.frameReader, record.currentFrame);
    if (!frame)
        return;
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof locked;
    if (FAILED(IDirectDrawSurface4_Lock(surface, nullptr, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
        return;
    copyVideoFrame(*frame, record.fileInfo.dwWidth, record.fileInfo.dwHeight, static_cast<std::uint8_t*>(locked.lpSurface),
                   locked.lPitch, locked.dwWidth, locked.dwHeight);
    IDirectDrawSurface4_Unlock(surface, nullptr);
    fillMipChain(surface, record.desc);
}

}  // namespace

bool videoStreamPlayable(const ReplacementTexture& record)
{
    std::uint8_t format[maxFormatBytes];
    const LONG formatBytes = readFormat(record.aviStream, 0, format);
    if (formatBytes < LONG(sizeof(BITMAPINFOHEADER)))
        return false;
    return record.frameReader || uncompressedVideoFormat(format, std::size_t(formatBytes));
}

void advanceVideoTextures()
{
    if (counterFrequency == 1) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        counterFrequency = frequency.QuadPart;
    }
    if (animationStart == 0)
        animationStart = counter();
    const std::int64_t now = counter();

    // The list is read again at each step: nothing here may add to it, but the
    // game's own calls could between two ticks.
    for (std::size_t i = 0; i < animatedReplacements.size(); ++i) {
        ReplacementTexture& record = *animatedReplacements[i];
        std::uint32_t frame = videoFrameIndex(record.fileInfo.dwRate, record.fileInfo.dwScale,
                                              record.streamInfo.dwLength, now - animationStart, counterFrequency);
        if (std::int32_t(frame) == record.currentFrame)
            continue;
        TextureSurfaceProxy* proxy = findProxy(&record);
        if (!proxy || !proxy->real)
            continue;
        if (record.currentFrame < 0)
            logLine("video texture #%lu started playing", static_cast<unsigned long>(record.id));
        record.currentFrame = std::int32_t(frame);
        showFrame(record, proxy->real);
    }
}
