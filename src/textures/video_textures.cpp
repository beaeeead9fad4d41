#include "textures/video_textures.h"

#include "textures/registry.h"
#include "textures/texture_proxies.h"
#include "textures/video_frame.h"

std::int64_t animationStart;

namespace {

std::int64_t counterFrequency = 1;  // 1: not fetched yet

std::int64_t counter()
{
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

// Writes one decompressed frame into the game-side surface and rebuilds its mip chain.
void showFrame(ReplacementTexture& record, IDirectDrawSurface4* surface)
{
    auto* header = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(record.frameReader, record.currentFrame));
    if (!header)
        return;
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof locked;
    if (FAILED(IDirectDrawSurface4_Lock(surface, nullptr, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
        return;
    // 16-bit frames may carry three colour masks after the header.
    std::size_t masks = header->biCompression == BI_BITFIELDS ? 12 : 0;
    VideoFrame frame{reinterpret_cast<const std::uint8_t*>(header) + header->biSize + masks, header->biWidth,
                     header->biHeight, header->biBitCount};
    copyVideoFrame(frame, record.fileInfo.dwWidth, record.fileInfo.dwHeight, static_cast<std::uint8_t*>(locked.lpSurface),
                   locked.lPitch, locked.dwWidth, locked.dwHeight);
    IDirectDrawSurface4_Unlock(surface, nullptr);
    fillMipChain(surface, record.desc);
}

}  // namespace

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
        record.currentFrame = std::int32_t(frame);
        showFrame(record, proxy->real);
    }
}
