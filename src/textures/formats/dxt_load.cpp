// The rest of a block-compressed DDS file (DXT1, DXT3, DXT5; the rules of
// dxt.h): kept compressed where the device takes it, else decoded level by level.
#include "textures/formats/load_support.h"

#include "textures/device_formats.h"
#include "textures/formats/dxt.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

static_assert(offsetof(DDSURFACEDESC2, ddpfPixelFormat) + offsetof(DDPIXELFORMAT, dwFourCC) == dds::fourCCAt);
static_assert(DDPF_FOURCC == dds::formatFourCC);

// The texture of a compressed file: its own format, size and levels, as it
// is, or widened to the 32-bit texels of the other still images.
DDSURFACEDESC2 dxtDescription(const DxtImage& image, bool compressed)
{
    if (!compressed)
        return textureDescription(image.width, image.height, image.levels > 1 ? image.levels : 0,
                                  DDPF_RGB | DDPF_ALPHAPIXELS);
    DDSURFACEDESC2 desc = emptyDescription();
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = image.width;
    desc.dwHeight = image.height;
    desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
    desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    desc.ddpfPixelFormat.dwFourCC = dxtFourCC(image.format);
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    if (image.levels > 1) {
        desc.dwFlags |= DDSD_MIPMAPCOUNT;
        desc.dwMipMapCount = image.levels;
        desc.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    }
    return desc;
}

// Reads `bytes` of blocks into `into`; the blocks the file did not wholly
// deliver are zero.
void readBlocks(const File& file, std::uint8_t* into, std::uint32_t bytes, std::uint32_t blockBytes)
{
    const DWORD got = file.read(into, bytes);
    const std::uint32_t whole = got < bytes ? got / blockBytes * blockBytes : bytes;
    std::memset(into + whole, 0, bytes - whole);
}

// One level's blocks, as the file has them, into a lock of the same format:
// in one read when the lock gives the level's size (its rows of blocks then
// lie back to back), else one read per row of blocks, `lPitch` apart (from
// the top row, negative for rows bottom-up in memory). A lock of another
// format or too small for the level takes nothing.
bool readCompressedLevel(const DDSURFACEDESC2& lock, const File& file, DxtFormat format)
{
    const DDPIXELFORMAT& pixels = lock.ddpfPixelFormat;
    if (!lock.lpSurface || !(pixels.dwFlags & DDPF_FOURCC) || pixels.dwFourCC != dxtFourCC(format))
        return true;
    const std::uint32_t blockBytes = dxtBlockBytes(format), rowBytes = dxtBlocks(lock.dwWidth) * blockBytes;
    const std::uint32_t rows = dxtBlocks(lock.dwHeight);
    const std::uint64_t levelBytes = dxtLevelBytes(format, lock.dwWidth, lock.dwHeight);
    if (lock.dwFlags & DDSD_LINEARSIZE) {
        if (lock.dwLinearSize >= levelBytes)
            readBlocks(file, static_cast<std::uint8_t*>(lock.lpSurface), std::uint32_t(levelBytes), blockBytes);
        return true;
    }
    if (!(lock.dwFlags & DDSD_PITCH) || pitchBytes(lock.lPitch) < rowBytes)
        return true;
    for (std::uint32_t row = 0; row < rows; ++row)
        readBlocks(file, lockRow(lock, row), rowBytes, blockBytes);
    return true;
}

// One level's blocks decoded into a 32-bit lock that holds the level; a lock
// that does not is zeroed and takes nothing from the file. False, with the
// reason in the report, when the blocks cannot be held in memory or the lock
// can be neither written nor zeroed.
bool readDecodedLevel(const DDSURFACEDESC2& lock, const File& file, DxtFormat format, LoadReport& report)
{
    if (!lock.lpSurface || !pixelRowsFit(lock.dwWidth, lock.dwHeight, lock.dwWidth, lock.dwHeight, lock.lPitch,
                                         lock.ddpfPixelFormat.dwRGBBitCount))
        return zeroLock(lock, report);
    const std::uint64_t levelBytes = dxtLevelBytes(format, lock.dwWidth, lock.dwHeight);
    auto* blocks = new (std::nothrow) std::uint8_t[std::size_t(levelBytes)];
    if (!blocks) {
        zeroLock(lock, report);
        return refuse(report, "out of memory decoding the blocks");
    }
    const DWORD got = file.read(blocks, DWORD(levelBytes));
    decodeDxtLevel(format, blocks, got, lock.dwWidth, lock.dwHeight, static_cast<std::uint8_t*>(lock.lpSurface),
                   lock.lPitch);
    delete[] blocks;
    return true;
}

// Where the last level of a compressed file ends.
std::uint64_t dxtPixelsEnd(const DxtImage& image)
{
    std::uint64_t end = 4 + ddsDescriptionSize;
    for (std::uint32_t level = 0; level < image.levels; ++level)
        end += dxtLevelBytes(image.format, std::max<std::uint32_t>(1, image.width >> level),
                             std::max<std::uint32_t>(1, image.height >> level));
    return end;
}

}  // namespace

// The rest of a DDS whose description names DXT1, DXT3 or DXT5. The
// texture stays compressed when the device takes its format, its sides are
// whole blocks and the system can make it so; otherwise each level is
// decoded into 32-bit texels. Either
// way the levels are the file's own, largest first; a file that ends early
// leaves the blocks it did not deliver zero.
bool loadDxt(const File& file, const std::uint8_t (&bytes)[ddsDescriptionSize], ReplacementTexture& record,
             LoadReport& report)
{
    ImageRefusal why;
    const auto image = parseDxtDescription(bytes, why);
    if (!image)
        return refuseFor(report, why);
    // The platform makes compressed surfaces of whole blocks only (Wine refuses a
    // 5 x 3 one); should it refuse any other, the levels are decoded after all.
    bool compressed = deviceTakes(image->format) && image->width % 4 == 0 && image->height % 4 == 0;
    DDSURFACEDESC2 desc = dxtDescription(*image, compressed);
    const std::uint64_t compressedBytes =
        textureBytes(image->width, image->height, image->levels, 4, dxtBlockBytes(image->format));
    const std::uint64_t decodedBytes = textureBytes(image->width, image->height, image->levels, 1, 4);
    if (!withinBudget(compressed ? compressedBytes : decodedBytes, report))
        return false;
    if (compressed && !createTexture(desc, record)) {
        releaseLoaded(record);
        compressed = false;
        desc = dxtDescription(*image, false);
        if (!withinBudget(decodedBytes, report))
            return false;
    }
    if (!compressed && !createTexture(desc, record))
        return refuse(report, "the system could not make a %ux%u texture", image->width, image->height);

    const std::uint32_t blockBytes = dxtBlockBytes(image->format);
    if (!readLevels(record.surface, image->levels, [&](const DDSURFACEDESC2& lock, std::uint32_t index) {
            const std::uint64_t start =
                4 + ddsDescriptionSize + levelOffset(image->width, image->height, index, 4, blockBytes);
            if (!seekLevel(file, start, index, report))
                return false;
            return compressed ? readCompressedLevel(lock, file, image->format)
                              : readDecodedLevel(lock, file, image->format, report);
        }))
        return false;
    desc.ddsCaps.dwCaps = keptCaps(desc.ddsCaps.dwCaps);
    record.desc = desc;
    // Without the device's word (morva-check where no device can be had) the
    // verdict is the game's on either kind of device.
    const bool couldBeKept = !deviceFormatsKnown() && image->width % 4 == 0 && image->height % 4 == 0;
    if (couldBeKept)
        describe(report, "DDS, %s, kept compressed where the device takes %s, else decompressed to 32 bits",
                 dxtName(image->format), dxtName(image->format));
    else
        describe(report, compressed ? "DDS, %s, kept compressed" : "DDS, %s, decompressed to 32 bits",
                 dxtName(image->format));
    noteTruncation(report, file, dxtPixelsEnd(*image));
    return true;
}
