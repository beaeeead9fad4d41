// The replacement image loaders: the file and surface calls around the byte
// rules of image_formats.h. Every surface is a system-memory texture made on
// the real DirectDraw object; the game-side copy in video memory is made later
// from the description each loader leaves in the record.
#include "textures/replacement.h"

#include "proxies/directdraw4_proxy.h"
#include "textures/image_formats.h"
#include "textures/video_textures.h"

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
    HANDLE handle() const { return handle_; }

    // Reads up to `bytes` and tells how many arrived (0 on an error).
    DWORD read(void* into, DWORD bytes) const
    {
        DWORD got = 0;
        if (!ReadFile(handle_, into, bytes, &got, nullptr))
            return 0;
        return got;
    }
    bool readExactly(void* into, DWORD bytes) const { return read(into, bytes) == bytes; }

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

// Writes zeros over every pixel of a lock: a level that cannot be read keeps
// nothing of what the memory held before.
void zeroLock(const DDSURFACEDESC2& lock)
{
    const std::uint64_t rowBytes = std::uint64_t(lock.dwWidth) * (lock.ddpfPixelFormat.dwRGBBitCount / 8);
    if (!lock.lpSurface || lock.lPitch <= 0 || rowBytes > std::uint64_t(lock.lPitch))
        return;
    auto* row = static_cast<std::uint8_t*>(lock.lpSurface);
    for (DWORD y = 0; y < lock.dwHeight; ++y, row += lock.lPitch)
        std::memset(row, 0, std::size_t(rowBytes));
}

// Reads height rows of sourceRowBytes from the file's current position into the
// locked 32-bit surface at destination, which the caller has found large enough
// (pixelRowsFit). 24-bit rows are read at once and widened with alpha 0xFF;
// 32-bit rows go straight into the surface, fourth byte as alpha. What the file
// does not deliver stays zero. False only when the 24-bit buffer cannot be had.
bool readPixelRows(const File& file, std::uint32_t bits, std::uint32_t width, std::uint32_t height,
                   std::uint32_t sourceRowBytes, void* destination, std::int32_t pitch, bool bottomUp,
                   bool rightToLeft)
{
    auto* surface = static_cast<std::uint8_t*>(destination);
    const std::uint32_t rowStride = std::uint32_t(pitch);
    const std::uint32_t texelBytes = width * 4;
    auto zeroRows = [&] {
        for (std::uint32_t y = 0; y < height; ++y)
            std::memset(surface + std::size_t(y) * rowStride, 0, texelBytes);
    };
    if (bits == 24 && sourceRowBytes >= width * 3) {
        const std::size_t total = std::size_t(sourceRowBytes) * height;
        auto* buffer = new (std::nothrow) std::uint8_t[total];
        if (!buffer) {
            zeroRows();
            return false;
        }
        const DWORD delivered = file.read(buffer, DWORD(total));
        widenRows24(buffer, delivered, sourceRowBytes, width, height, surface, rowStride, bottomUp, rightToLeft);
        delete[] buffer;
        return true;
    }
    if (bits != 32 || sourceRowBytes != texelBytes) {
        zeroRows();  // no rows of this form are read
        return true;
    }

    if (!bottomUp && rowStride == texelBytes) {
        const std::size_t total = std::size_t(texelBytes) * height;
        zeroUndelivered(surface, total, file.read(surface, DWORD(total)));
    } else {
        bool ended = false;
        for (std::uint32_t i = 0; i < height; ++i) {
            std::uint8_t* row = surface + std::size_t(destinationRow(i, height, bottomUp)) * rowStride;
            const DWORD got = ended ? 0 : file.read(row, texelBytes);
            ended = got < texelBytes;
            zeroUndelivered(row, texelBytes, got);
        }
    }
    if (rightToLeft)
        for (std::uint32_t y = 0; y < height; ++y)
            mirrorRow32(surface + std::size_t(y) * rowStride, width);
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

// A width x height image into a lock when the lock holds it; otherwise the
// level is zeroed, since writing it could pass the lock's end.
bool readIntoLock(const DDSURFACEDESC2& lock, const File& file, std::uint32_t bits, std::uint32_t width,
                  std::uint32_t height, std::uint32_t sourceRowBytes, bool bottomUp, bool rightToLeft)
{
    if (!lock.lpSurface || !pixelRowsFit(width, height, lock.dwWidth, lock.dwHeight, lock.lPitch,
                                         lock.ddpfPixelFormat.dwRGBBitCount)) {
        zeroLock(lock);
        return true;
    }
    return readPixelRows(file, bits, width, height, sourceRowBytes, lock.lpSurface, lock.lPitch, bottomUp,
                         rightToLeft);
}

// Both BMP headers from the start of the file.
bool readBmpHeader(const File& file, BmpImage& image)
{
    std::uint8_t headers[bmpHeadersSize];
    if (!file.readExactly(headers, sizeof headers))
        return false;
    DWORD high = 0;
    const DWORD low = GetFileSize(file.handle(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return false;
    auto parsed = parseBmpHeaders(headers, std::uint64_t(high) << 32 | low);
    if (!parsed)
        return false;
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

bool loadTga(const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    File file(basePath, ".tga");
    if (!file.open())
        return false;
    report.found = true;
    std::uint8_t header[tgaHeaderSize];
    if (!file.readExactly(header, sizeof header))
        return refuse(report, "truncated: shorter than a TGA header");
    auto image = parseTgaHeader(header);
    if (!image)
        return refuse(report, "not an uncompressed 24- or 32-bit true-colour TGA of an accepted size");
    std::uint8_t id[255];
    file.read(id, image->idLength);

    DDSURFACEDESC2 desc;
    if (!buildTextureSurface(image->width, image->height, desc, record))
        return refuse(report, "the system could not make a %ux%u texture", image->width, image->height);
    if (!withLock(record.surface, [&](const DDSURFACEDESC2& lock) {
            return readIntoLock(lock, file, image->bitsPerPixel, image->width, image->height, image->rowBytes,
                                image->bottomUp, image->rightToLeft);
        }))
        return refuse(report, "out of memory reading the pixels");
    fillMipChain(record.surface, desc);
    record.desc = desc;
    describe(report, "TGA, %u bits", image->bitsPerPixel);
    return true;
}

bool loadBmp(const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    File file(basePath, ".bmp");
    if (!file.open())
        return false;
    report.found = true;
    BmpImage image;
    if (!readBmpHeader(file, image))
        return refuse(report, "not an uncompressed 24- or 32-bit BMP of an accepted size");

    DDSURFACEDESC2 desc;
    if (!buildTextureSurface(image.width, image.height, desc, record))
        return refuse(report, "the system could not make a %ux%u texture", image.width, image.height);
    LONG high = 0;  // with it the offset counts as unsigned
    if (SetFilePointer(file.handle(), LONG(image.pixelOffset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
        return refuse(report, "the pixel offset %u cannot be reached", image.pixelOffset);
    if (!withLock(record.surface, [&](const DDSURFACEDESC2& lock) {
            return readIntoLock(lock, file, image.bitsPerPixel, image.width, image.height, image.rowBytes, true,
                                false);
        }))
        return refuse(report, "out of memory reading the pixels");
    fillMipChain(record.surface, desc);
    record.desc = desc;
    describe(report, "BMP, %u bits", image.bitsPerPixel);
    return true;
}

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
        return refuse(report, "truncated: shorter than a DDS header");
    auto image = prepareDdsDescription(bytes);
    if (!image)
        return refuse(report, "not an uncompressed 24- or 32-bit RGB DDS of an accepted size");
    DDSURFACEDESC2 desc;
    std::memcpy(&desc, bytes, sizeof desc);

    record.surface = nullptr;
    record.texture = nullptr;
    if (!realDirectDraw4 || FAILED(IDirectDraw4_CreateSurface(realDirectDraw4, &desc, &record.surface, nullptr))) {
        record.surface = nullptr;
        return refuse(report, "the system could not make a %lux%lu texture", desc.dwWidth, desc.dwHeight);
    }

    // Each level in the file is as large as the surface's own level; its
    // rows are tightly packed top-down.
    IDirectDrawSurface4* level = record.surface;
    IDirectDrawSurface4_AddRef(level);
    for (std::uint32_t index = 0; level && index < image->levelsToRead; ++index) {
        const bool read = withLock(level, [&](const DDSURFACEDESC2& lock) {
            return readIntoLock(lock, file, image->bitsPerPixel, lock.dwWidth, lock.dwHeight,
                                lock.dwWidth * (image->bitsPerPixel / 8), false, false);
        });
        IDirectDrawSurface4* next = nullptr;
        if (read && index + 1 < image->levelsToRead) {
            DDSCAPS2 caps{};
            caps.dwCaps = DDSCAPS_MIPMAP;
            if (FAILED(IDirectDrawSurface4_GetAttachedSurface(level, &caps, &next)))
                next = nullptr;
        }
        IDirectDrawSurface4_Release(level);
        level = next;
        if (!read)
            return refuse(report, "out of memory reading the pixels");
    }
    if (level)
        IDirectDrawSurface4_Release(level);

    if (FAILED(IDirectDrawSurface4_QueryInterface(record.surface, IID_IDirect3DTexture2,
                                                  reinterpret_cast<void**>(&record.texture)))) {
        record.texture = nullptr;
        return refuse(report, "the system gave the surface no texture interface");
    }
    desc.ddsCaps.dwCaps = keptCaps(desc.ddsCaps.dwCaps);
    record.desc = desc;
    describe(report, "DDS, %u bits", image->bitsPerPixel);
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
        return refuse(report, "%ux%u: a video's sides must be powers of two up to 4096", width, height);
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
    if (!videoStreamPlayable(record))
        return refuse(report, "no decompressor for the video's codec, and its frames are not uncompressed");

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
