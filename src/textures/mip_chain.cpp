/*
 * Walks a surface's attached mipmap levels from the top down, making each from the one just
 * finished. Each pair is locked and checked, then handed to reduceLevel; if the checks refuse it,
 * a DirectDraw blit fills the level instead. The order matters, since every level made is the
 * source of the next.
 */
#include "textures/mip_chain.h"

#include "textures/mip_levels.h"

#include <cstring>

namespace {

// A level locked for the span of one reduction.
struct LockedLevel {
    IDirectDrawSurface4* surface = nullptr;
    DDSURFACEDESC2 lock{};
    bool locked = false;

    LockedLevel(IDirectDrawSurface4* level, DWORD flags) : surface(level)
    {
        // Lock rejects a description whose dwSize is not set beforehand.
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
        // Widened before negating, so that the lowest 32-bit pitch cannot overflow; a row of 256
        // texels needs at least 1024 bytes either way up.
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
    // The size is compared with itself here, so what this tests is the 32-bit format, nonzero
    // sides and the pitch.
    if (!source.holds(width, height))
        return false;
    LockedLevel target(below, DDLOCK_WRITEONLY);
    // A 5 x 1 source needs a 2 x 1 target.
    if (!target.holds(levelBelow(width), levelBelow(height)))
        return false;
    reduceLevel(static_cast<const std::uint8_t*>(source.lock.lpSurface), source.lock.lPitch, width, height,
                static_cast<std::uint8_t*>(target.lock.lpSurface), target.lock.lPitch);
    return true;
}

}  // namespace

void makeMipChain(IDirectDrawSurface4* surface, const DDSURFACEDESC2& desc)
{
    if (!surface || desc.dwMipMapCount == 0)
        return;
    IDirectDrawSurface4* current = surface;
    // This reference lets the loop release each level alike without using up the caller's.
    IDirectDrawSurface4_AddRef(current);
    for (DWORD level = 2; level <= desc.dwMipMapCount; ++level) {
        DDSCAPS2 caps{};
        caps.dwCaps = DDSCAPS_MIPMAP;
        IDirectDrawSurface4* next = nullptr;
        if (FAILED(IDirectDrawSurface4_GetAttachedSurface(current, &caps, &next)) || !next)
            break;
        // Both locks end when reduceInto returns, so the blit does not meet them.
        if (!reduceInto(current, next))
            IDirectDrawSurface4_Blt(next, nullptr, current, nullptr, DDBLT_WAIT, nullptr);
        IDirectDrawSurface4_Release(current);
        current = next;
    }
    // Drops the last level reached, also after an early break.
    IDirectDrawSurface4_Release(current);
}
