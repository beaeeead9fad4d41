#pragma once
// A still texture's chain made on the processor: every level below the top
// from the one above it, by the linear-light rule of mip_levels.h, so the
// levels are the same on every driver. A file's own levels (a DDS chain) are
// read as they are instead; a video's frames still go through the platform's
// stretching blit (fillMipChain), once a frame.

#include "proxies/com.h"

// Levels 2 to desc.dwMipMapCount of surface's chain from its top level. Each level is
// locked beside the one above it; where a pair cannot be locked, or a lock is
// not the 32-bit level of half the size above (any doubt), that level is
// blitted from the one above instead, as fillMipChain does. Leaves the
// surface's references as it found them.
void makeMipChain(IDirectDrawSurface4* surface, const DDSURFACEDESC2& desc);
