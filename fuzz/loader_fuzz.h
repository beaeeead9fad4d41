#pragma once
// The shared part of the TGA, BMP and DDS fuzz targets. An input is a
// replacement file's bytes followed by two bytes: the stand-in's surface
// quirks (standin::Conditions::surfaceQuirks: another pitch, negative
// pitch, another format or size than asked) and the control byte: its low six bits n
// make the n-th platform call of the load fail (0: none fails), so the failure
// paths are reached too, bit 6 gives the display 16 bits per pixel, and bit 7
// makes the game's device take the block-compressed formats. The
// loader of src/textures/formats/ runs end to end on the platform stand-in
// (fuzz/standin); what it leaves in the record is checked, then released as
// the library releases it, and every surface and file must then be gone.
//
// When the load succeeds with no call failed, each level the loader read from
// the file must hold exactly the texels the file gives it (the bytes of a
// texel wholly in the file, zero for one the file does not deliver) when
// its lock holds the image, and zeros when it does not; with a negative pitch
// the loader may also leave the level zero (it refused to write it), but never
// as the memory was. A level of another size than asked is not judged (the
// platform never makes one; only memory faults and references count there).

#include "standin.h"

#include "oracle.h"

#include "textures/mip_levels.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace loader_fuzz {

using Loader = ReplacementLoader;

constexpr const char* basePath = "res\\morva\\fuzzed";

[[noreturn]] inline void finding(const char* what)
{
    std::fprintf(stderr, "loader fuzz: %s\n", what);
    std::abort();
}

// Bytes after the file: the surface quirks, then the control byte.
constexpr std::size_t trailerBytes = 2;

inline std::uint32_t le16(const std::uint8_t* at) { return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8; }
inline std::uint32_t le32(const std::uint8_t* at) { return le16(at) | le16(at + 2) << 16; }

// The texel a file gives at offset: 3 bytes widened with alpha 0xFF or 4 bytes
// as they are; 0 when the file ends before the texel does.
inline std::uint32_t fileTexel(const std::uint8_t* file, std::size_t size, std::uint64_t offset,
                               std::uint32_t bytesPerPixel)
{
    if (offset + bytesPerPixel > size)
        return 0;
    const std::uint8_t* at = file + offset;
    if (bytesPerPixel == 3)
        return 0xFF000000u | std::uint32_t(at[2]) << 16 | std::uint32_t(at[1]) << 8 | at[0];
    return le32(at);
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : file(data), fileSize(size > trailerBytes ? size - trailerBytes : 0), control(size ? data[size - 1] : 0),
          quirks(size > 1 ? data[size - 2] : 0)
    {
        std::memset(&record, 0, sizeof record);
        record.currentFrame = -1;
    }
    ~Input() { standin::endInput(record); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Runs the loader on the file; true when it loaded and no call was made to fail.
    bool load(Loader loader, const char* extension)
    {
        char path[256];
        std::snprintf(path, sizeof path, "%s%s", basePath, extension);
        standin::beginInput(path, file, fileSize, standin::Conditions{control & 0x3Fu, (control & 0x40) != 0, (control & 0x80) != 0, quirks});
        LoadReport report;
        const bool loaded = loader(basePath, record, report);
        if (!loaded)
            return false;
        checkRecord();
        return !standin::failureInjected();
    }

    std::size_t levels() const { return standin::levelCount(record.surface); }

    // Level index, which the loader read, must hold expected(x, y) at every
    // pixel when its lock holds 32-bit texels of its size, and zero in every
    // pixel row it can hold otherwise (the lock's bit count and the memory's
    // need not agree: the platform reports the description's). `fault` names
    // the kind of wrong result for oracle::fault.
    template <class Expected>
    void expectLevel(std::size_t index, Expected expected, const char* fault = "loader-texel") const
    {
        const standin::Level level = standin::level(record.surface, index);
        if (!level.asAsked)
            return;
        const std::uint64_t lockRow = std::uint64_t(level.width) * (level.lockBits / 8);
        const bool zero = isZero(level);
        if (!holdsImage(level)) {
            if (lockRow > level.pitch || zero)
                return;
            oracle::fault(level.lockPitch < 0 ? "negative-pitch-unwritten" : fault,
                          "a level the image does not fit is not zeroed");
            return;
        }
        for (std::uint32_t y = 0; y < level.height; ++y)
            for (std::uint32_t x = 0; x < level.width; ++x) {
                std::uint32_t texel;
                std::memcpy(&texel, level.row(y) + std::size_t(x) * 4, 4);
                if (texel == expected(x, y))
                    continue;
                if (level.lockPitch < 0 && zero)
                    return;  // refused, and zeroed
                std::fprintf(stderr, "level %zu pixel (%u, %u) is %08x, the file gives %08x\n", index, x, y, texel,
                             expected(x, y));
                oracle::fault(level.lockPitch < 0 ? "negative-pitch-unwritten" : fault,
                              "a texel differs from the file");
            }
    }

    // Whether every pixel row of the level that its lock can hold is zero.
    static bool isZero(const standin::Level& level)
    {
        const std::uint64_t lockRow = std::uint64_t(level.width) * (level.lockBits / 8);
        const std::uint64_t rowBytes = lockRow <= level.pitch ? lockRow : level.pitch;
        for (std::uint32_t y = 0; y < level.height; ++y)
            for (std::uint64_t at = 0; at < rowBytes; ++at)
                if (level.row(y)[at])
                    return false;
        return true;
    }

    // Whether level index holds what the processor's rule makes of the level
    // above (mip_levels.h's plain form, itself fuzzed against the rule worked
    // in doubles), as a still image's chain is made.
    static bool reducedFromAbove(const standin::Level& above, const standin::Level& level)
    {
        // Judged as the locks show the levels: 32-bit rows that hold them.
        if (!holdsImage(above) || !holdsImage(level) || level.width != levelBelow(above.width) ||
            level.height != levelBelow(above.height))
            return false;
        std::vector<std::uint8_t> want(std::size_t(level.width) * level.height * 4);
        reduceLevelPlain(above.top, above.lockPitch, above.width, above.height,
                         want.data(), std::ptrdiff_t(level.width) * 4);
        for (std::uint32_t y = 0; y < level.height; ++y)
            if (std::memcmp(level.row(y), want.data() + std::size_t(y) * level.width * 4, std::size_t(level.width) * 4))
                return false;
        return true;
    }

    // Whether level index is made from the level above: by the processor's
    // rule, or as the platform's blitter makes it (each pixel the nearest one
    // of the larger level), where a level cannot be locked beside the one
    // above it.
    bool derivedFromAbove(std::size_t index) const
    {
        const standin::Level above = standin::level(record.surface, index - 1), level = standin::level(record.surface, index);
        if (reducedFromAbove(above, level))
            return true;
        if (above.bytesPerPixel != level.bytesPerPixel || !level.bytesPerPixel)
            return false;
        const std::uint32_t bytes = level.bytesPerPixel;
        for (std::uint32_t y = 0; y < level.height; ++y) {
            const std::uint32_t sy = std::uint32_t(std::uint64_t(y) * above.height / level.height);
            for (std::uint32_t x = 0; x < level.width; ++x) {
                const std::uint32_t sx = std::uint32_t(std::uint64_t(x) * above.width / level.width);
                if (std::memcmp(level.row(y) + std::size_t(x) * bytes, above.row(sy) + std::size_t(sx) * bytes, bytes))
                    return false;
            }
        }
        return true;
    }

    // Levels from `first` down the chain, which the file does not give: each
    // must be made from the level above, or be zero; never what the new
    // surface's memory held.
    void expectDerivedLevels(std::size_t first, const char* fault) const
    {
        for (std::size_t index = first ? first : 1; index < levels(); ++index) {
            const standin::Level level = standin::level(record.surface, index);
            if (!level.asAsked || !level.bytesPerPixel)
                continue;
            if (!derivedFromAbove(index) && !isZero(level)) {
                std::fprintf(stderr, "level %zu of %zu (%ux%u) holds neither the level above nor zeros\n", index,
                             levels(), level.width, level.height);
                oracle::fault(fault, "a level of the chain is left as the new surface's memory was");
            }
        }
    }

    standin::Level level(std::size_t index) const { return standin::level(record.surface, index); }

    // Whether a lock of the level holds a 32-bit image of the level's size,
    // so that the loader reads the file into it.
    static bool holdsImage(const standin::Level& level)
    {
        return level.lockBits == 32 && level.pitch >= std::uint64_t(level.width) * 4;
    }

    bool allAsAsked() const
    {
        for (std::size_t index = 0; index < levels(); ++index)
            if (!standin::level(record.surface, index).asAsked)
                return false;
        return true;
    }

    const std::uint8_t* const file;
    const std::size_t fileSize;
    const unsigned control;
    const unsigned quirks;
    ReplacementTexture record;

private:
    // A loaded record: the surface with its texture interface, and the
    // description of the game-side copy: the surface's size, in video memory.
    void checkRecord() const
    {
        if (!record.surface || !levels())
            finding("a load succeeded without a surface");
        if (!record.texture || !standin::textureOf(record.surface, record.texture))
            finding("a load succeeded without its surface's texture interface");
        if (record.aviFile || record.aviStream || record.frameReader)
            finding("a still image left video handles");
        const standin::Level top = standin::level(record.surface, 0);
        if (top.asAsked && (record.desc.dwWidth != top.width || record.desc.dwHeight != top.height))
            finding("the kept description's size is not the surface's");
        const DWORD caps = record.desc.ddsCaps.dwCaps;
        if (caps & DDSCAPS_SYSTEMMEMORY || !(caps & DDSCAPS_VIDEOMEMORY) || !(caps & DDSCAPS_ALLOCONLOAD))
            finding("the kept description is not for video memory");
        if (record.desc.dwFlags & DDSD_LPSURFACE || record.desc.lpSurface)
            finding("the kept description carries surface memory");
    }
};

}  // namespace loader_fuzz
