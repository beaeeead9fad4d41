#pragma once
// What the reload key decides for one replacement file: whether it changed
// since it was loaded, and whether its new image can go into the surfaces
// the game already has. Pure: no Windows header.

#include <cstdint>

// A file's last-write time and size in bytes, as the system gave them at
// load; `known` is false when it could not be read (the file is then taken
// as changed at the next reload, and loaded again if it is there).
struct FileStamp {
    bool known = false;
    std::uint64_t writeTime = 0;
    std::uint64_t bytes = 0;
};

// Changed: another time or size, or a file that was not read or is gone now.
inline bool fileChanged(const FileStamp& loaded, const FileStamp& now)
{
    return !loaded.known || !now.known || loaded.writeTime != now.writeTime || loaded.bytes != now.bytes;
}

// A texture's shape: the game-side surface was made for this, and only an
// image of the same shape can be copied into it.
struct TextureShape {
    std::uint32_t width = 0, height = 0, levels = 1;
    std::uint32_t formatFlags = 0, fourCC = 0, bits = 0;
    std::uint32_t masks[4] = {};
    bool video = false;

    bool operator==(const TextureShape&) const = default;
};

enum class ReloadFit {
    same,         // copied into the game's surfaces
    otherSize,    // width, height or levels differ: only a new mission makes surfaces of the new size
    otherFormat,  // pixel format or kind (still or video) differs: the same
};

inline ReloadFit reloadFit(const TextureShape& loaded, const TextureShape& now)
{
    if (loaded.width != now.width || loaded.height != now.height || loaded.levels != now.levels)
        return ReloadFit::otherSize;
    return loaded == now ? ReloadFit::same : ReloadFit::otherFormat;
}
