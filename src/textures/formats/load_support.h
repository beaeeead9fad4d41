#pragma once
// What every format's loader (the *_load.cpp beside it) shares: the open file,
// the system-memory texture and its description, locking a level, writing
// file rows into a lock, walking a file's own mip chain, and the report's
// words for a refused or short file. The table of formats is formats.h.

#include "textures/formats/image_rules.h"
#include "textures/replacement.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr DWORD lockFlags = DDLOCK_WAIT | DDLOCK_WRITEONLY;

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

DDSURFACEDESC2 emptyDescription();

// A W x H A8R8G8B8 texture in system memory, with a chain of `levels` levels
// when there are any.
DDSURFACEDESC2 textureDescription(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                  DWORD formatFlags);

// Creates the record's surface from desc and its texture interface. Both are
// null unless made, so that whatever is left can be released with the record.
bool createTexture(DDSURFACEDESC2& desc, ReplacementTexture& record);

// The description and surface of a width x height 32-bit still image; desc
// leaves with the caps of the game-side copy.
bool buildTextureSurface(std::uint32_t width, std::uint32_t height, DDSURFACEDESC2& desc,
                         ReplacementTexture& record);

// A lock's row of texels: its memory starts at the top row and each row is
// lPitch from the one above, negative for rows bottom-up in memory.
std::uint8_t* lockRow(const DDSURFACEDESC2& lock, std::uint32_t y);

// A lock that cannot take the image: zeros over every pixel, so that the
// level keeps nothing of what the memory held before. Where the rows are
// closer than the lock's pixel size makes a row (Wine gives a one-byte-a-pixel
// memory beside a 32-bit format for a palette flag next to DDPF_RGB), each
// row is zeroed as far as the next. A lock without memory, or whose rows all
// start at one place, would leave the level as the memory was: the load is
// refused instead.
bool zeroLock(const DDSURFACEDESC2& lock, LoadReport& report);

// Reads height rows of sourceRowBytes from the file's current position into the
// locked 32-bit surface (its top row; each row pitch bytes from the one above),
// which the caller has found large enough (pixelRowsFit), as many rows at a
// time as a kept 256 KB buffer holds (a read into memory never touched before
// costs the platform a fault per page inside ReadFile, many times the read).
// 24-bit rows are widened with alpha 0xFF; 32-bit rows are copied, fourth
// byte as alpha, or read straight into the surface when they lie there as in
// the file. What the file does not deliver stays zero. False only when no row
// buffer can be had.
bool readPixelRows(const File& file, std::uint32_t bits, std::uint32_t width, std::uint32_t height,
                   std::uint32_t sourceRowBytes, void* destination, std::int32_t pitch, bool bottomUp,
                   bool rightToLeft);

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
bool seekLevel(const File& file, std::uint64_t offset, std::uint32_t index, LoadReport& report);

// A width x height image into a lock when the lock holds it; otherwise the
// level is zeroed, since writing it could pass the lock's end. False, with
// the reason in the report, when the level can be neither read nor zeroed.
bool readIntoLock(const DDSURFACEDESC2& lock, const File& file, std::uint32_t bits, std::uint32_t width,
                  std::uint32_t height, std::uint32_t sourceRowBytes, bool bottomUp, bool rightToLeft,
                  LoadReport& report);

// The words for a header the pure code refused.
bool refuseFor(LoadReport& report, const ImageRefusal& why);

// A file shorter than its header: where it ends.
bool refuseShort(LoadReport& report, const File& file, const char* header);

// A still image loads when its file ends early, the missing texels zero; the
// report says so after the format.
void noteTruncation(LoadReport& report, const File& file, std::uint64_t pixelsEnd);

// ---- The 32-bit still texture that every decoded image ends in (TGA, BMP,
// PNG, JPEG): the record's system-memory surface with its chain and texture
// interface, the top level filled by the caller, the chain rebuilt from it,
// and the description of the game-side copy.

// Writes the top level's width x height texels (A8R8G8B8) from the top row
// at `texels`, each row `pitch` bytes from the one above (negative for rows
// bottom-up in memory); false when it cannot.
using FillTopLevel = bool (*)(void* context, std::uint8_t* texels, std::int32_t pitch);

// A still image's chain made on the processor: levels 2 to
// desc.dwMipMapCount of surface from its top level, each from the one above
// by the linear-light, alpha-weighted rule of mip_levels.h, so the levels are
// the same on every driver. (A file's own levels, a DDS chain, are read as
// they are; a video's frames still go through fillMipChain.) Each level is
// locked beside the one above it; where a pair cannot be locked, or a lock is
// not the 32-bit level of half the size above (any doubt), that level is
// blitted from the one above instead. Leaves the surface's references as it
// found them.
void makeMipChain(IDirectDrawSurface4* surface, const DDSURFACEDESC2& desc);

enum class StillTexture : std::uint8_t { made, noSurface, notFilled, unwritable };

// notFilled: the surface was made but fill said no; unwritable: its lock
// could be neither written nor zeroed (the report says why). Whatever the
// record holds is released with it, as after any failed loader.
StillTexture makeStillTexture(std::uint32_t width, std::uint32_t height, ReplacementTexture& record,
                              FillTopLevel fill, void* context, LoadReport& report);

// The rest of a DDS file whose description names a block-compressed format
// (dxt_load.cpp), after loadDds has read the magic and the description.
bool loadDxt(const File& file, const std::uint8_t (&bytes)[ddsDescriptionSize], ReplacementTexture& record,
             LoadReport& report);
