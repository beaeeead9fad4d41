#pragma once
// What the loaders' in-process tests share: a record made and freed as the
// registry makes and frees it, the pattern every still fixture is cut from,
// the bytes of a file, and what a loaded surface and its mipmap chain hold.

#include "textures/formats/dxt.h"
#include "textures/formats/formats.h"
#include "textures/mip_levels.h"
#include "textures/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace loader_support {

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// A fixture's bytes; an empty or missing one fails the case.
inline std::string fixtureBytes(const std::string& path, const std::string& name)
{
    std::string bytes = readFile(path);
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
    return bytes;
}

// Little-endian fields of a file's bytes.
inline std::uint32_t get16(const std::string& b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}
inline std::uint32_t get32(const std::string& b, std::size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

inline std::string stem(const std::string& name) { return name.substr(0, name.find_last_of('.')); }
inline std::string extension(const std::string& name) { return name.substr(name.find_last_of('.')); }

// The pattern every still fixture is cut from (make-fixtures.sh).
inline std::uint32_t patternTexel(std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t r = (37 * x + 11 * y + 5) & 255, g = (13 * x + 29 * y + 7) & 255;
    const std::uint32_t b = (5 * x + 3 * y + 200) & 255, a = (7 * x + 19 * y + 1) & 255;
    return a << 24 | r << 16 | g << 8 | b;
}

// A record as the registry makes it, freed as the registry frees it, with the
// loader's report of its file.
struct Record {
    ReplacementTexture* r = new ReplacementTexture{};
    LoadReport report;
    Record() { r->currentFrame = -1; }
    ~Record() { freeReplacement(r); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ReplacementTexture* operator->() const { return r; }
};

inline bool isUntouched(const ReplacementTexture& record)
{
    ReplacementTexture fresh{};
    fresh.currentFrame = -1;
    return std::memcmp(&record, &fresh, sizeof fresh) == 0;
}

// ---- What a surface holds.

struct Level {
    std::uint32_t width = 0, height = 0;
    DDSURFACEDESC2 lock{};
    std::vector<std::uint32_t> texels;  // 32-bit levels, top-down
    std::string blocks;                 // compressed levels: the level's blocks
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return texels[std::size_t(y) * width + x]; }
};

inline Level readLevel(IDirectDrawSurface4* surface)
{
    Level level;
    level.lock.dwSize = sizeof level.lock;
    if (FAILED(IDirectDrawSurface4_Lock(surface, nullptr, &level.lock, DDLOCK_WAIT | DDLOCK_READONLY, nullptr)))
        return level;
    const DDSURFACEDESC2& lock = level.lock;
    level.width = lock.dwWidth;
    level.height = lock.dwHeight;
    const auto* memory = static_cast<const char*>(lock.lpSurface);
    if (lock.ddpfPixelFormat.dwFlags & DDPF_FOURCC) {
        if (const auto format = dxtFormatOf(lock.ddpfPixelFormat.dwFourCC))
            level.blocks.assign(memory, std::size_t(dxtLevelBytes(*format, lock.dwWidth, lock.dwHeight)));
    } else {
        level.texels.resize(std::size_t(lock.dwWidth) * lock.dwHeight);
        for (DWORD y = 0; y < lock.dwHeight; ++y)
            std::memcpy(&level.texels[std::size_t(y) * lock.dwWidth], memory + std::size_t(y) * lock.lPitch,
                        lock.dwWidth * 4);
    }
    IDirectDrawSurface4_Unlock(surface, nullptr);
    return level;
}

// Every level of the chain, top first, found as the game's Load finds them.
inline std::vector<Level> readChain(IDirectDrawSurface4* surface)
{
    std::vector<Level> levels;
    IDirectDrawSurface4_AddRef(surface);
    for (IDirectDrawSurface4* level = surface; level && levels.size() < 20;) {
        levels.push_back(readLevel(level));
        DDSCAPS2 caps{};
        caps.dwCaps = DDSCAPS_MIPMAP;
        IDirectDrawSurface4* next = nullptr;
        if (FAILED(IDirectDrawSurface4_GetAttachedSurface(level, &caps, &next)))
            next = nullptr;
        IDirectDrawSurface4_Release(level);
        level = next;
    }
    return levels;
}

// Each texel of a level made by the blitter lies, channel by channel, within
// the block of the level above that it was made from: true of any filter. A
// zero texel is a level left unwritten.
inline void expectDownscaled(const Level& above, const Level& level, const std::string& what)
{
    int wrong = 0;
    for (std::uint32_t y = 0; y < level.height; ++y)
        for (std::uint32_t x = 0; x < level.width; ++x) {
            const std::uint32_t x0 = x * above.width / level.width, x1 = (x + 1) * above.width / level.width;
            const std::uint32_t y0 = y * above.height / level.height, y1 = (y + 1) * above.height / level.height;
            const std::uint32_t texel = level.at(x, y);
            bool inside = texel != 0;
            for (int shift = 0; shift < 32; shift += 8) {
                std::uint32_t low = 255, high = 0;
                for (std::uint32_t v = y0; v < y1; ++v)
                    for (std::uint32_t u = x0; u < x1; ++u) {
                        const std::uint32_t c = (above.at(u, v) >> shift) & 255;
                        low = std::min(low, c);
                        high = std::max(high, c);
                    }
                const std::uint32_t c = (texel >> shift) & 255;
                inside = inside && c >= low && c <= high;
            }
            if (!inside && ++wrong <= 3)
                ADD_FAILURE() << what << " texel " << x << "," << y << " " << std::hex << texel;
        }
}

// A level made on the processor: exactly the linear-light, alpha-weighted
// reduction of the level above (mip_levels.h), whatever the driver's blitter
// would have made. The blitter's stretch gives other bytes (Wine's samples
// one texel of each block).
inline void expectMadeFromAbove(const Level& above, const Level& level, const std::string& what)
{
    ASSERT_EQ(level.width, levelBelow(above.width)) << what;
    ASSERT_EQ(level.height, levelBelow(above.height)) << what;
    std::vector<std::uint32_t> want(std::size_t(level.width) * level.height);
    reduceLevelPlain(reinterpret_cast<const std::uint8_t*>(above.texels.data()), std::ptrdiff_t(above.width) * 4,
                     above.width, above.height, reinterpret_cast<std::uint8_t*>(want.data()),
                     std::ptrdiff_t(level.width) * 4);
    int wrong = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (level.texels[i] != want[i] && ++wrong <= 3)
            ADD_FAILURE() << what << " texel " << i % level.width << "," << i / level.width << " " << std::hex
                          << level.texels[i] << ", the linear-light mean " << want[i];
}

}  // namespace loader_support
