// What the formats' loaders share (load_support.h), and the loaders' common
// entry points of replacement.h: reports, the budget, releasing a record and
// rebuilding a chain from its top level.
#include "textures/formats/load_support.h"

#include "proxies/directdraw4_proxy.h"
#include "textures/mip_levels.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

// The pure code names the surface description by offsets and flag values.
static_assert(sizeof(DDSURFACEDESC2) == ddsDescriptionSize);
static_assert(offsetof(DDSURFACEDESC2, dwSize) == dds::sizeAt);
static_assert(offsetof(DDSURFACEDESC2, dwFlags) == dds::flagsAt);
static_assert(offsetof(DDSURFACEDESC2, dwHeight) == dds::heightAt);
static_assert(offsetof(DDSURFACEDESC2, dwWidth) == dds::widthAt);
static_assert(offsetof(DDSURFACEDESC2, dwMipMapCount) == dds::mipMapCountAt);
static_assert(offsetof(DDSURFACEDESC2, lpSurface) == dds::surfaceAt);
static_assert(offsetof(DDSURFACEDESC2, ddpfPixelFormat) + offsetof(DDPIXELFORMAT, dwFlags) == dds::formatFlagsAt);
static_assert(offsetof(DDSURFACEDESC2, ddpfPixelFormat) + offsetof(DDPIXELFORMAT, dwRGBBitCount) ==
              dds::bitCountAt);
static_assert(offsetof(DDSURFACEDESC2, ddpfPixelFormat) + offsetof(DDPIXELFORMAT, dwRBitMask) == dds::redMaskAt);
static_assert(offsetof(DDSURFACEDESC2, ddpfPixelFormat) + offsetof(DDPIXELFORMAT, dwGBitMask) == dds::greenMaskAt);
static_assert(offsetof(DDSURFACEDESC2, ddpfPixelFormat) + offsetof(DDPIXELFORMAT, dwBBitMask) == dds::blueMaskAt);
static_assert(offsetof(DDSURFACEDESC2, ddsCaps) == dds::capsAt);
static_assert(DDSD_CAPS == dds::flagCaps && DDSD_HEIGHT == dds::flagHeight && DDSD_WIDTH == dds::flagWidth &&
              DDSD_LPSURFACE == dds::flagSurface && DDSD_PIXELFORMAT == dds::flagPixelFormat &&
              DDSD_MIPMAPCOUNT == dds::flagMipMapCount);
static_assert(DDPF_ALPHAPIXELS == dds::formatAlphaPixels && DDPF_RGB == dds::formatRgb);
static_assert(DDSCAPS_ALPHA == dds::capsAlpha && DDSCAPS_COMPLEX == dds::capsComplex &&
              DDSCAPS_TEXTURE == dds::capsTexture && DDSCAPS_SYSTEMMEMORY == dds::capsSystemMemory &&
              DDSCAPS_VIDEOMEMORY == dds::capsVideoMemory && DDSCAPS_MIPMAP == dds::capsMipMap &&
              DDSCAPS_ALLOCONLOAD == dds::capsAllocOnLoad);

DDSURFACEDESC2 emptyDescription()
{
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    return desc;
}

DDSURFACEDESC2 textureDescription(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                  DWORD formatFlags)
{
    DDSURFACEDESC2 desc = emptyDescription();
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
    desc.ddpfPixelFormat.dwFlags = formatFlags;
    desc.ddpfPixelFormat.dwRGBBitCount = 32;
    desc.ddpfPixelFormat.dwRBitMask = 0x00FF0000;
    desc.ddpfPixelFormat.dwGBitMask = 0x0000FF00;
    desc.ddpfPixelFormat.dwBBitMask = 0x000000FF;
    desc.ddpfPixelFormat.dwRGBAlphaBitMask = 0xFF000000;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    if (levels > 0) {
        desc.dwFlags |= DDSD_MIPMAPCOUNT;
        desc.dwMipMapCount = levels;
        desc.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    }
    return desc;
}

bool createTexture(DDSURFACEDESC2& desc, ReplacementTexture& record)
{
    record.surface = nullptr;
    record.texture = nullptr;
    if (!realDirectDraw4)
        return false;
    if (FAILED(IDirectDraw4_CreateSurface(realDirectDraw4, &desc, &record.surface, nullptr))) {
        record.surface = nullptr;
        return false;
    }
    // A surface without the texture interface could never reach the game's texture.
    if (FAILED(IDirectDrawSurface4_QueryInterface(record.surface, IID_IDirect3DTexture2,
                                                  reinterpret_cast<void**>(&record.texture)))) {
        record.texture = nullptr;
        return false;
    }
    return true;
}

bool buildTextureSurface(std::uint32_t width, std::uint32_t height, DDSURFACEDESC2& desc,
                         ReplacementTexture& record)
{
    desc = textureDescription(width, height, stillImageLevels(width, height), DDPF_RGB | DDPF_ALPHAPIXELS);
    const bool made = createTexture(desc, record);
    desc.ddsCaps.dwCaps = keptCaps(desc.ddsCaps.dwCaps);
    return made;
}

std::uint8_t* lockRow(const DDSURFACEDESC2& lock, std::uint32_t y)
{
    return static_cast<std::uint8_t*>(lock.lpSurface) + std::ptrdiff_t(y) * lock.lPitch;
}

bool zeroLock(const DDSURFACEDESC2& lock, LoadReport& report)
{
    const std::uint64_t rowBytes = std::uint64_t(lock.dwWidth) * (lock.ddpfPixelFormat.dwRGBBitCount / 8);
    if (!lock.lpSurface || lock.lPitch == 0)
        return refuse(report, "the system's lock of a %lux%lu level gave %s", lock.dwWidth, lock.dwHeight,
                      lock.lpSurface ? "every row at one place" : "no memory");
    const std::size_t zeroed = std::size_t(std::min(rowBytes, pitchBytes(lock.lPitch)));
    for (DWORD y = 0; y < lock.dwHeight; ++y)
        std::memset(lockRow(lock, y), 0, zeroed);
    return true;
}

namespace {

// The buffer file rows are read through: kept from one load to the next, as
// a read into memory never touched before costs the platform a fault per page
// inside ReadFile, many times the read itself (a 2048x2048 24-bit image is 12
// MB). A load on another thread while it is in use gets one of its own. Never
// freed: nothing at the process's end touches the heap.
class RowBuffer {
public:
    static constexpr std::size_t bytes = std::size_t(256) << 10;  // the widest rows (8192 x 4) eight times

    RowBuffer()
    {
        if (!inUse_.exchange(true)) {
            kept_ = true;
            if (!held_)
                held_ = new (std::nothrow) std::uint8_t[bytes];
            data_ = held_;
        } else {
            data_ = new (std::nothrow) std::uint8_t[bytes];
        }
    }
    ~RowBuffer()
    {
        if (kept_)
            inUse_.store(false);
        else
            delete[] data_;
    }
    RowBuffer(const RowBuffer&) = delete;
    RowBuffer& operator=(const RowBuffer&) = delete;

    std::uint8_t* data() const { return data_; }

private:
    static inline std::atomic<bool> inUse_{false};
    static inline std::uint8_t* held_ = nullptr;
    std::uint8_t* data_ = nullptr;
    bool kept_ = false;
};

}  // namespace

bool readPixelRows(const File& file, std::uint32_t bits, std::uint32_t width, std::uint32_t height,
                   std::uint32_t sourceRowBytes, void* destination, std::int32_t pitch, bool bottomUp,
                   bool rightToLeft)
{
    auto* surface = static_cast<std::uint8_t*>(destination);
    const std::uint32_t texelBytes = width * 4;
    auto row = [&](std::uint32_t y) { return surface + std::ptrdiff_t(y) * pitch; };
    auto zeroRows = [&] {
        for (std::uint32_t y = 0; y < height; ++y)
            std::memset(row(y), 0, texelBytes);
    };
    const bool wide = bits == 24 && sourceRowBytes >= width * 3;
    if (!wide && (bits != 32 || sourceRowBytes != texelBytes)) {
        zeroRows();  // no rows of this form are read
        return true;
    }
    if (!wide && !bottomUp && pitch > 0 && std::uint32_t(pitch) == texelBytes) {
        const std::size_t total = std::size_t(texelBytes) * height;
        zeroUndelivered(surface, total, file.read(surface, DWORD(total)));
        if (rightToLeft)
            for (std::uint32_t y = 0; y < height; ++y)
                mirrorRow32(row(y), width);
        return true;
    }

    const RowBuffer buffer;
    if (!buffer.data()) {
        zeroRows();
        return false;
    }
    const std::uint32_t rowsAtOnce = std::uint32_t(RowBuffer::bytes / sourceRowBytes);
    bool ended = false;
    for (std::uint32_t first = 0; first < height; first += rowsAtOnce) {
        const std::uint32_t rows = std::min(rowsAtOnce, height - first);
        const std::size_t wanted = std::size_t(rows) * sourceRowBytes;
        const std::size_t got = ended ? 0 : file.read(buffer.data(), DWORD(wanted));
        ended = got < wanted;
        // The rows' first surface row, and the step to the next of them.
        std::uint8_t* into = row(destinationRow(first, height, bottomUp));
        const std::ptrdiff_t step = bottomUp ? -std::ptrdiff_t(pitch) : std::ptrdiff_t(pitch);
        if (wide) {
            widenRows24(buffer.data(), got, sourceRowBytes, width, rows, into, step, false, rightToLeft);
            continue;
        }
        for (std::uint32_t i = 0; i < rows; ++i) {
            std::uint8_t* texels = into + std::ptrdiff_t(i) * step;
            const std::size_t start = std::size_t(i) * texelBytes;
            const std::size_t arrived = got > start ? std::min<std::size_t>(got - start, texelBytes) : 0;
            std::memcpy(texels, buffer.data() + start, arrived);
            zeroUndelivered(texels, texelBytes, arrived);
            if (rightToLeft)
                mirrorRow32(texels, width);
        }
    }
    return true;
}

bool seekLevel(const File& file, std::uint64_t offset, std::uint32_t index, LoadReport& report)
{
    if (file.seek(offset))
        return true;
    return refuse(report, "level %u's pixels at byte %llu cannot be reached", unsigned(index) + 1,
                  static_cast<unsigned long long>(offset));
}

bool readIntoLock(const DDSURFACEDESC2& lock, const File& file, std::uint32_t bits, std::uint32_t width,
                  std::uint32_t height, std::uint32_t sourceRowBytes, bool bottomUp, bool rightToLeft,
                  LoadReport& report)
{
    if (!lock.lpSurface || !pixelRowsFit(width, height, lock.dwWidth, lock.dwHeight, lock.lPitch,
                                         lock.ddpfPixelFormat.dwRGBBitCount))
        return zeroLock(lock, report);
    if (!readPixelRows(file, bits, width, height, sourceRowBytes, lock.lpSurface, lock.lPitch, bottomUp,
                       rightToLeft))
        return refuse(report, "out of memory reading the pixels");
    return true;
}

bool refuseFor(LoadReport& report, const ImageRefusal& why)
{
    describeRefusal(why, report.text, sizeof report.text);
    return false;
}

bool refuseShort(LoadReport& report, const File& file, const char* header)
{
    std::uint64_t bytes = 0;
    if (!file.length(bytes))
        return refuse(report, "truncated: shorter than %s", header);
    return refuse(report, "truncated at byte %u: shorter than %s", unsigned(bytes), header);
}

void noteTruncation(LoadReport& report, const File& file, std::uint64_t pixelsEnd)
{
    std::uint64_t bytes = 0;
    char note[120];
    if (!file.length(bytes) || !describeTruncation(bytes, pixelsEnd, note, sizeof note))
        return;
    report.partial = true;
    const std::size_t used = std::strlen(report.text);
    std::snprintf(report.text + used, sizeof report.text - used, "; %s", note);
}

void describe(LoadReport& report, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(report.text, sizeof report.text, format, arguments);
    va_end(arguments);
}

bool refuse(LoadReport& report, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(report.text, sizeof report.text, format, arguments);
    va_end(arguments);
    return false;
}

bool withinBudget(std::uint64_t bytes, LoadReport& report)
{
    if (bytes <= report.budgetBytes)
        return true;
    // In tenths of a megabyte: the need rounded up, what is left rounded down.
    constexpr std::uint64_t megabyte = 1 << 20;
    const auto need = static_cast<unsigned long long>((bytes * 10 + megabyte - 1) / megabyte);
    const auto left = static_cast<unsigned long long>(report.budgetBytes * 10 / megabyte);
    return refuse(report, "needs %llu.%llu MB with its mip chain, more than the %llu.%llu MB this mission's "
                          "replacements have left",
                  need / 10, need % 10, left / 10, left % 10);
}

void releaseLoaded(ReplacementTexture& record)
{
    if (record.texture)
        IDirect3DTexture2_Release(record.texture);
    if (record.surface)
        IDirectDrawSurface4_Release(record.surface);
    if (record.frameReader)
        AVIStreamGetFrameClose(record.frameReader);
    if (record.aviStream)
        AVIStreamRelease(record.aviStream);
    if (record.aviFile)
        AVIFileRelease(record.aviFile);
    record.texture = nullptr;
    record.surface = nullptr;
    record.frameReader = nullptr;
    record.aviStream = nullptr;
    record.aviFile = nullptr;
}

namespace {

// Each level of the chain below the top with the one above it, in order, for
// as long as the chain holds levels.
template <class MakeLevel>
void forEachLevelBelow(IDirectDrawSurface4* surface, const DDSURFACEDESC2& desc, MakeLevel makeLevel)
{
    if (!surface || desc.dwMipMapCount == 0)
        return;
    IDirectDrawSurface4* current = surface;
    IDirectDrawSurface4_AddRef(current);
    for (DWORD level = 2; level <= desc.dwMipMapCount; ++level) {
        DDSCAPS2 caps{};
        caps.dwCaps = DDSCAPS_MIPMAP;
        IDirectDrawSurface4* next = nullptr;
        if (FAILED(IDirectDrawSurface4_GetAttachedSurface(current, &caps, &next)) || !next)
            break;
        makeLevel(current, next);
        IDirectDrawSurface4_Release(current);
        current = next;
    }
    IDirectDrawSurface4_Release(current);
}

}  // namespace

void fillMipChain(IDirectDrawSurface4* surface, const DDSURFACEDESC2& desc)
{
    // The blitter's stretch halves the level above.
    forEachLevelBelow(surface, desc, [](IDirectDrawSurface4* above, IDirectDrawSurface4* level) {
        IDirectDrawSurface4_Blt(level, nullptr, above, nullptr, DDBLT_WAIT, nullptr);
    });
}

namespace {

// A level locked for the span of one reduction.
struct LockedLevel {
    IDirectDrawSurface4* surface = nullptr;
    DDSURFACEDESC2 lock{};
    bool locked = false;

    LockedLevel(IDirectDrawSurface4* level, DWORD flags) : surface(level)
    {
        lock.dwSize = sizeof lock;
        locked = SUCCEEDED(IDirectDrawSurface4_Lock(surface, nullptr, &lock, DDLOCK_WAIT | flags, nullptr));
    }
    ~LockedLevel()
    {
        if (locked)
            IDirectDrawSurface4_Unlock(surface, nullptr);
    }
    LockedLevel(const LockedLevel&) = delete;
    LockedLevel& operator=(const LockedLevel&) = delete;

    // Memory that holds width x height 32-bit texels, rows not overlapping.
    bool holds(DWORD width, DWORD height) const
    {
        const std::int64_t pitch = lock.lPitch < 0 ? -std::int64_t(lock.lPitch) : lock.lPitch;
        return locked && lock.lpSurface && lock.ddpfPixelFormat.dwRGBBitCount == 32 && lock.dwWidth == width &&
               lock.dwHeight == height && width >= 1 && height >= 1 && pitch >= std::int64_t(width) * 4;
    }
};

// The level below from the level above on the processor; false when the locks
// do not allow it (nothing written).
bool reduceInto(IDirectDrawSurface4* above, IDirectDrawSurface4* below)
{
    LockedLevel source(above, DDLOCK_READONLY);
    if (!source.locked || !source.lock.lpSurface)
        return false;
    const DWORD width = source.lock.dwWidth, height = source.lock.dwHeight;
    if (!source.holds(width, height))
        return false;
    LockedLevel target(below, DDLOCK_WRITEONLY);
    if (!target.holds(levelBelow(width), levelBelow(height)))
        return false;
    reduceLevel(static_cast<const std::uint8_t*>(source.lock.lpSurface), source.lock.lPitch, width, height,
                static_cast<std::uint8_t*>(target.lock.lpSurface), target.lock.lPitch);
    return true;
}

}  // namespace

void makeMipChain(IDirectDrawSurface4* surface, const DDSURFACEDESC2& desc)
{
    // A pair that cannot be locked as the reduction needs is left to the
    // blitter's stretch.
    forEachLevelBelow(surface, desc, [](IDirectDrawSurface4* above, IDirectDrawSurface4* level) {
        if (!reduceInto(above, level))
            IDirectDrawSurface4_Blt(level, nullptr, above, nullptr, DDBLT_WAIT, nullptr);
    });
}

StillTexture makeStillTexture(std::uint32_t width, std::uint32_t height, ReplacementTexture& record,
                              FillTopLevel fill, void* context, LoadReport& report)
{
    DDSURFACEDESC2 desc;
    if (!buildTextureSurface(width, height, desc, record))
        return StillTexture::noSurface;
    // A lock that cannot hold the image is zeroed rather than written past its end.
    bool unwritable = false;
    if (!withLock(record.surface, [&](const DDSURFACEDESC2& lock) {
            if (!lock.lpSurface || !pixelRowsFit(width, height, lock.dwWidth, lock.dwHeight, lock.lPitch,
                                                 lock.ddpfPixelFormat.dwRGBBitCount)) {
                unwritable = !zeroLock(lock, report);
                return !unwritable;
            }
            return fill(context, static_cast<std::uint8_t*>(lock.lpSurface), lock.lPitch);
        }))
        return unwritable ? StillTexture::unwritable : StillTexture::notFilled;
    makeMipChain(record.surface, desc);
    record.desc = desc;
    return StillTexture::made;
}
