// The replacement image loaders: the file and surface calls around the byte
// rules of image_formats.h. Every surface is a system-memory texture made on
// the real DirectDraw object; the game-side copy in video memory is made later
// from the description each loader leaves in the record.
#include "textures/replacement.h"

#include "proxies/directdraw4_proxy.h"
#include "textures/device_formats.h"
#include "textures/dxt.h"
#include "textures/image_formats.h"
#include "textures/mip_chain.h"
#include "textures/still_texture.h"
#include "textures/video_textures.h"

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

namespace {

constexpr DWORD lockFlags = DDLOCK_WAIT | DDLOCK_WRITEONLY;

// An open replacement file, closed on every way out of a loader.
class File {
public:
    File(const char* basePath, const char* extension)
    {
        char path[MAX_PATH];
        const std::size_t base = std::strlen(basePath), tail = std::strlen(extension);
        if (base + tail >= sizeof path)
            return;
        std::memcpy(path, basePath, base);
        std::memcpy(path + base, extension, tail + 1);
        handle_ = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~File()
    {
        if (open())
            CloseHandle(handle_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

    // Reads up to `bytes` and tells how many arrived (0 on an error).
    DWORD read(void* into, DWORD bytes) const
    {
        DWORD got = 0;
        if (!ReadFile(handle_, into, bytes, &got, nullptr))
            return 0;
        return got;
    }
    bool readExactly(void* into, DWORD bytes) const { return read(into, bytes) == bytes; }

    // Moves to byte `offset` from the start; false when the system cannot.
    bool seek(std::uint64_t offset) const
    {
        LONG high = LONG(offset >> 32);  // with it the offset counts as unsigned
        return SetFilePointer(handle_, LONG(offset & 0xFFFFFFFF), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER ||
               GetLastError() == NO_ERROR;
    }

    // The file's length, or none when the system cannot tell it.
    bool length(std::uint64_t& bytes) const
    {
        DWORD high = 0;
        const DWORD low = GetFileSize(handle_, &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
            return false;
        bytes = std::uint64_t(high) << 32 | low;
        return true;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

DDSURFACEDESC2 emptyDescription()
{
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    return desc;
}

// A W x H A8R8G8B8 texture in system memory, with a chain of `levels` levels
// when there are any.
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

// Creates the record's surface from desc and its texture interface. Both are
// null unless made, so that whatever is left can be released with the record.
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

// The description and surface of a width x height 32-bit still image; desc
// leaves with the caps of the game-side copy.
bool buildTextureSurface(std::uint32_t width, std::uint32_t height, DDSURFACEDESC2& desc,
                         ReplacementTexture& record)
{
    desc = textureDescription(width, height, stillImageLevels(width, height), DDPF_RGB | DDPF_ALPHAPIXELS);
    const bool made = createTexture(desc, record);
    desc.ddsCaps.dwCaps = keptCaps(desc.ddsCaps.dwCaps);
    return made;
}

// A lock's row of texels: its memory starts at the top row and each row is
// lPitch from the one above, negative for rows bottom-up in memory.
std::uint8_t* lockRow(const DDSURFACEDESC2& lock, std::uint32_t y)
{
    return static_cast<std::uint8_t*>(lock.lpSurface) + std::ptrdiff_t(y) * lock.lPitch;
}

// A lock that cannot take the image: zeros over every pixel, so that the
// level keeps nothing of what the memory held before. Where the rows are
// closer than the lock's pixel size makes a row (Wine gives a one-byte-a-pixel
// memory beside a 32-bit format for a palette flag next to DDPF_RGB), each
// row is zeroed as far as the next. A lock without memory, or whose rows all
// start at one place, would leave the level as the memory was: the load is
// refused instead.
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

// Reads height rows of sourceRowBytes from the file's current position into the
// locked 32-bit surface (its top row; each row pitch bytes from the one above),
// which the caller has found large enough (pixelRowsFit). 24-bit rows are read
// at once and widened with alpha 0xFF; 32-bit rows go straight into the
// surface, fourth byte as alpha. What the file does not deliver stays zero.
// False only when the 24-bit buffer cannot be had.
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

// Reads height rows of sourceRowBytes from the file's current position into the
// locked 32-bit surface (its top row; each row pitch bytes from the one above),
// which the caller has found large enough (pixelRowsFit), as many rows at a
// time as the row buffer holds. 24-bit rows are widened with alpha 0xFF;
// 32-bit rows are copied, fourth byte as alpha, or read straight into the
// surface when they lie there as in the file. What the file does not deliver
// stays zero. False only when no row buffer can be had.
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

// Locks one level for read(lock). A level that cannot be locked stays unread.
template <class Read>
bool withLock(IDirectDrawSurface4* level, Read read)
{
    DDSURFACEDESC2 lock = emptyDescription();
    if (FAILED(IDirectDrawSurface4_Lock(level, nullptr, &lock, lockFlags, nullptr)))
        return true;
    const bool result = read(lock);
    IDirectDrawSurface4_Unlock(level, nullptr);
    return result;
}

// Reads a file's levels, largest first, into the chain from top down:
// read(lock, index) for each level of it, up to levels of them. False when a
// read failed (its report says why); the levels below it are left as they are.
template <class Read>
bool readLevels(IDirectDrawSurface4* top, std::uint32_t levels, Read read)
{
    IDirectDrawSurface4* level = top;
    IDirectDrawSurface4_AddRef(level);
    for (std::uint32_t index = 0; level && index < levels; ++index) {
        const bool wasRead = withLock(level, [&](const DDSURFACEDESC2& lock) { return read(lock, index); });
        IDirectDrawSurface4* next = nullptr;
        if (wasRead && index + 1 < levels) {
            DDSCAPS2 caps{};
            caps.dwCaps = DDSCAPS_MIPMAP;
            if (FAILED(IDirectDrawSurface4_GetAttachedSurface(level, &caps, &next)))
                next = nullptr;
        }
        IDirectDrawSurface4_Release(level);
        level = next;
        if (!wasRead)
            return false;
    }
    if (level)
        IDirectDrawSurface4_Release(level);
    return true;
}

// Level `index` of a DDS file is read from its own place, which the levels
// above it fix whether or not the texture could take them.
bool seekLevel(const File& file, std::uint64_t offset, std::uint32_t index, LoadReport& report)
{
    if (file.seek(offset))
        return true;
    return refuse(report, "level %u's pixels at byte %llu cannot be reached", unsigned(index) + 1,
                  static_cast<unsigned long long>(offset));
}

// A width x height image into a lock when the lock holds it; otherwise the
// level is zeroed, since writing it could pass the lock's end. False, with
// the reason in the report, when the level can be neither read nor zeroed.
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

// The words for a header the pure code refused.
bool refuseFor(LoadReport& report, const ImageRefusal& why)
{
    describeRefusal(why, report.text, sizeof report.text);
    return false;
}

// A file shorter than its header: where it ends.
bool refuseShort(LoadReport& report, const File& file, const char* header)
{
    std::uint64_t bytes = 0;
    if (!file.length(bytes))
        return refuse(report, "truncated: shorter than %s", header);
    return refuse(report, "truncated at byte %u: shorter than %s", unsigned(bytes), header);
}

// A still image loads when its file ends early, the missing texels zero; the
// report says so after the format.
void noteTruncation(LoadReport& report, const File& file, std::uint64_t pixelsEnd)
{
    std::uint64_t bytes = 0;
    char note[120];
    if (!file.length(bytes) || !describeTruncation(bytes, pixelsEnd, note, sizeof note))
        return;
    const std::size_t used = std::strlen(report.text);
    std::snprintf(report.text + used, sizeof report.text - used, "; %s", note);
}

// Both BMP headers from the start of the file.
bool readBmpHeader(const File& file, BmpImage& image, LoadReport& report)
{
    std::uint8_t headers[bmpHeadersSize];
    if (!file.readExactly(headers, sizeof headers))
        return refuseShort(report, file, "the 54 bytes of the BMP headers");
    std::uint64_t bytes = 0;
    if (!file.length(bytes))
        return refuse(report, "the system could not tell the file's length");
    ImageRefusal why;
    auto parsed = parseBmpHeaders(headers, bytes, why);
    if (!parsed)
        return refuseFor(report, why);
    image = *parsed;
    return true;
}

// AVIFile needs its own initialisation (COM on this thread among it) before
// the first call; once is enough for the process, and it is not undone.
void initialiseAviFile()
{
    static const bool initialised = [] {
        AVIFileInit();
        return true;
    }();
    (void)initialised;
}

}  // namespace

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

bool loadTga(const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    File file(basePath, ".tga");
    if (!file.open())
        return false;
    report.found = true;
    std::uint8_t header[tgaHeaderSize];
    if (!file.readExactly(header, sizeof header))
        return refuseShort(report, file, "the 18-byte TGA header");
    ImageRefusal why;
    auto image = parseTgaHeader(header, why);
    if (!image)
        return refuseFor(report, why);
    if (!withinBudget(stillImageBytes(image->width, image->height), report))
        return false;
    std::uint8_t id[255];
    file.read(id, image->idLength);

    DDSURFACEDESC2 desc;
    if (!buildTextureSurface(image->width, image->height, desc, record))
        return refuse(report, "the system could not make a %ux%u texture", image->width, image->height);
    if (!withLock(record.surface, [&](const DDSURFACEDESC2& lock) {
            return readIntoLock(lock, file, image->bitsPerPixel, image->width, image->height, image->rowBytes,
                                image->bottomUp, image->rightToLeft, report);
        }))
        return false;
    makeMipChain(record.surface, desc);
    record.desc = desc;
    describe(report, "TGA, %u bits", image->bitsPerPixel);
    noteTruncation(report, file, tgaPixelsEnd(*image));
    return true;
}

bool loadBmp(const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    File file(basePath, ".bmp");
    if (!file.open())
        return false;
    report.found = true;
    BmpImage image{};
    if (!readBmpHeader(file, image, report) || !withinBudget(stillImageBytes(image.width, image.height), report))
        return false;

    DDSURFACEDESC2 desc;
    if (!buildTextureSurface(image.width, image.height, desc, record))
        return refuse(report, "the system could not make a %ux%u texture", image.width, image.height);
    if (!file.seek(image.pixelOffset))
        return refuse(report, "the pixel offset %u cannot be reached", image.pixelOffset);
    if (!withLock(record.surface, [&](const DDSURFACEDESC2& lock) {
            return readIntoLock(lock, file, image.bitsPerPixel, image.width, image.height, image.rowBytes, true,
                                false, report);
        }))
        return false;
    makeMipChain(record.surface, desc);
    record.desc = desc;
    describe(report, "BMP, %u bits", image.bitsPerPixel);
    noteTruncation(report, file, bmpPixelsEnd(image));
    return true;
}

namespace {

// ---- Block-compressed DDS (DXT1, DXT3, DXT5)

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

}  // namespace

bool loadDds(const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    File file(basePath, ".dds");
    if (!file.open())
        return false;
    report.found = true;
    std::uint8_t magic[4];
    if (!file.readExactly(magic, sizeof magic) || image_detail::le32(magic) != ddsMagic)
        return refuse(report, "not a DDS file (no \"DDS \" at its start)");
    std::uint8_t bytes[ddsDescriptionSize];
    if (!file.readExactly(bytes, sizeof bytes))
        return refuseShort(report, file, "the 128-byte DDS header");
    if (namesDxtFormat(bytes))
        return loadDxt(file, bytes, record, report);
    ImageRefusal why;
    auto image = prepareDdsDescription(bytes, why);
    if (!image)
        return refuseFor(report, why);
    if (!withinBudget(textureBytes(image->width, image->height, image->levelsToRead, 1, 4), report))
        return false;
    DDSURFACEDESC2 desc;
    std::memcpy(&desc, bytes, sizeof desc);
    // A chain the caps ask for without counting it is read from the file
    // when the file holds all of it; otherwise the levels below the top are
    // made from the top, as for TGA.
    const std::uint64_t chainEnd =
        4 + ddsDescriptionSize + textureBytes(image->width, image->height, image->levelsToRead, 1,
                                              image->bitsPerPixel / 8);
    std::uint64_t fileBytes = 0;
    const bool madeFromTop = image->chainFromCaps && image->levelsToRead > 1 &&
                             (!file.length(fileBytes) || fileBytes < chainEnd);

    record.surface = nullptr;
    record.texture = nullptr;
    if (!realDirectDraw4 || FAILED(IDirectDraw4_CreateSurface(realDirectDraw4, &desc, &record.surface, nullptr))) {
        record.surface = nullptr;
        return refuse(report, "the system could not make a %lux%lu texture", desc.dwWidth, desc.dwHeight);
    }

    // Each level in the file is as large as the surface's own level; its
    // rows are tightly packed top-down.
    const std::uint32_t fileBytesPerPixel = image->bitsPerPixel / 8;
    if (!readLevels(record.surface, madeFromTop ? 1 : image->levelsToRead,
                    [&](const DDSURFACEDESC2& lock, std::uint32_t index) {
                        const std::uint64_t start = 4 + ddsDescriptionSize +
                                                    levelOffset(image->width, image->height, index, 1, fileBytesPerPixel);
                        if (!seekLevel(file, start, index, report))
                            return false;
                        return readIntoLock(lock, file, image->bitsPerPixel, lock.dwWidth, lock.dwHeight,
                                            lock.dwWidth * fileBytesPerPixel, false, false, report);
                    }))
        return false;
    if (madeFromTop)
        makeMipChain(record.surface, desc);

    if (FAILED(IDirectDrawSurface4_QueryInterface(record.surface, IID_IDirect3DTexture2,
                                                  reinterpret_cast<void**>(&record.texture)))) {
        record.texture = nullptr;
        return refuse(report, "the system gave the surface no texture interface");
    }
    desc.ddsCaps.dwCaps = keptCaps(desc.ddsCaps.dwCaps);
    record.desc = desc;
    describe(report, madeFromTop ? "DDS, %u bits; the file holds no whole chain: its levels are made from the top"
                                 : "DDS, %u bits",
             image->bitsPerPixel);
    return true;
}

namespace {

// Wine's AVIFile writes a name for each stream, "<file name> video #1", into
// the stream's 64-character name field without a bound: a file name of about
// 50 characters or more runs past it and damages the heap (the open then
// fails, or the process crashes). A name over 32 characters, which leaves room
// for any stream type, is opened by its short (8.3) path, which the platform
// gives every file; where the file system has none, the path comes back as it
// is. Null: the file does not exist.
const char* aviOpenPath(const char* path, char (&shortPath)[MAX_PATH])
{
    constexpr std::size_t safeNameLength = 32;
    const char* name = path;
    for (const char* at = path; *at; ++at)
        if (*at == '\\' || *at == '/' || *at == ':')
            name = at + 1;
    if (std::strlen(name) <= safeNameLength)
        return path;
    DWORD length = GetShortPathNameA(path, shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    return shortPath;
}

}  // namespace

bool loadAvi(const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    char path[MAX_PATH];
    const std::size_t base = std::strlen(basePath);
    if (base + sizeof ".avi" > sizeof path)
        return false;
    std::memcpy(path, basePath, base);
    std::memcpy(path + base, ".avi", sizeof ".avi");
    char shortPath[MAX_PATH];
    const char* openPath = aviOpenPath(path, shortPath);
    if (!openPath)
        return false;
    report.found = GetFileAttributesA(openPath) != INVALID_FILE_ATTRIBUTES;
    if (!report.found)
        return false;

    initialiseAviFile();
    if (AVIFileOpenA(&record.aviFile, openPath, OF_SHARE_DENY_WRITE, nullptr) != 0) {
        record.aviFile = nullptr;
        return refuse(report, "not an AVI file the system can open");
    }
    if (AVIFileInfoA(record.aviFile, &record.fileInfo, sizeof record.fileInfo) != 0)
        return refuse(report, "the system could not read the AVI's header");
    const std::uint32_t width = record.fileInfo.dwWidth, height = record.fileInfo.dwHeight;
    if (!videoSizeAccepted(width, height))
        return refuseFor(report, videoSizeRefusal(width, height));
    if (!withinBudget(textureBytes(width, height, videoLevels(width, height), 1, 4), report))
        return false;
    if (AVIFileGetStream(record.aviFile, &record.aviStream, streamtypeVIDEO, 0) != 0) {
        record.aviStream = nullptr;
        return refuse(report, "no video stream");
    }
    if (AVIStreamInfoA(record.aviStream, &record.streamInfo, sizeof record.streamInfo) != 0)
        return refuse(report, "the system could not read the video stream's header");

    // 32-bit frames are what the texture holds; when no decompressor gives
    // them, the one nearest the display's format does.
    BITMAPINFOHEADER wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.biSize = sizeof wanted;
    wanted.biWidth = LONG(width);
    wanted.biHeight = LONG(height);
    wanted.biPlanes = 1;
    wanted.biBitCount = 32;
    wanted.biCompression = BI_RGB;
    wanted.biSizeImage = width * height * 4;
    record.frameReader = AVIStreamGetFrameOpen(record.aviStream, &wanted);
    if (!record.frameReader)
        record.frameReader =
            AVIStreamGetFrameOpen(record.aviStream, reinterpret_cast<LPBITMAPINFOHEADER>(AVIGETFRAMEF_BESTDISPLAYFMT));
    // Uncompressed frames are read from the file itself, so a BI_BITFIELDS
    // stream, which no decompressor takes, plays too; a stream whose format
    // is shorter than a bitmap header does not.
    if (!videoStreamPlayable(record)) {
        LONG formatBytes = 0;
        if (AVIStreamReadFormat(record.aviStream, 0, nullptr, &formatBytes) != 0 ||
            formatBytes < LONG(sizeof(BITMAPINFOHEADER)))
            return refuse(report, "the video's format is %ld bytes, shorter than a bitmap header", formatBytes);
        char codec[5];
        for (int i = 0; i < 4; ++i) {
            const char c = char(record.streamInfo.fccHandler >> (8 * i));
            codec[i] = c >= 0x20 && c < 0x7F ? c : '?';
        }
        codec[4] = '\0';
        return refuse(report, "codec missing: no decompressor for \"%s\", and the frames are not uncompressed",
                      codec);
    }

    DDSURFACEDESC2 desc = textureDescription(width, height, videoLevels(width, height), DDPF_RGB);
    if (!createTexture(desc, record))
        return refuse(report, "the system could not make a %ux%u texture", width, height);
    desc.ddsCaps.dwCaps = keptCaps(desc.ddsCaps.dwCaps);
    fillMipChain(record.surface, desc);
    record.desc = desc;
    describe(report, "AVI video");
    return true;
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

void fillMipChain(IDirectDrawSurface4* surface, const DDSURFACEDESC2& desc)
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
        // The blitter's stretch halves the level above.
        IDirectDrawSurface4_Blt(next, nullptr, current, nullptr, DDBLT_WAIT, nullptr);
        IDirectDrawSurface4_Release(current);
        current = next;
    }
    IDirectDrawSurface4_Release(current);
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
