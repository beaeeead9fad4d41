#pragma once
// One loaded replacement file with its surfaces, the description of its
// game-side surface and, for a video, its AVIFile handles.

#include "proxies/com.h"

#include <vfw.h>

#include <cstdint>

struct ReplacementTexture {
    IDirectDrawSurface4* surface;   // system-memory texture with its mip chain, holding the image
    IDirect3DTexture2* texture;     // the texture interface of surface: the source of the game's Load
    DDSURFACEDESC2 desc;            // how the game-side video-memory surface is created
    PAVIFILE aviFile;               // a video's open file; null for a still image
    PAVISTREAM aviStream;           // its first video stream
    AVISTREAMINFOA streamInfo;
    AVIFILEINFOA fileInfo;
    PGETFRAME frameReader;          // the stream's frame decompressor
    std::int32_t currentFrame;      // the video frame now in the game-side surface; -1 before the first
    std::uint32_t id;               // unique for the life of the process, never reused (see registry.h)
};

// The address space one mission's replacements may hold (see registry.h).
inline constexpr std::uint64_t missionReplacementBudget = std::uint64_t(512) << 20;

// What a loader says of its file, in words for the pack checker and the log:
// on success its format ("TGA, 32 bits"), on a refusal why ("side not a power
// of two"). `found` tells a refused file from an absent one, which is no
// failure: the next format in the order is tried.
//
// `budgetBytes` goes the other way: the most the file's texture (its image
// and chain) may take, which the registry sets to what the mission's budget
// has left. A loader works the size out from the header and refuses a file
// over it before it allocates anything for the pixels.
struct LoadReport {
    bool found = false;
    char text[160] = "";
    std::uint64_t budgetBytes = missionReplacementBudget;
};

// Writes a report's text (cut to fit); refuse() also returns false, so a
// loader can say `return refuse(report, "...")`.
void describe(LoadReport& report, const char* format, ...);
bool refuse(LoadReport& report, const char* format, ...);
// Whether a texture of `bytes` fits the report's budget; when not, the
// report says so and the loader refuses the file.
bool withinBudget(std::uint64_t bytes, LoadReport& report);

// Releases what a loader stored in the record (surface, texture, AVIFile
// handles) and clears those fields: after a failed loader, before the next
// one in the order is tried, and when the record is freed.
void releaseLoaded(ReplacementTexture& record);

// Rebuilds levels 2 to desc.dwMipMapCount of surface from its top level, each
// level blitted from the one above it.
void fillMipChain(IDirectDrawSurface4* surface, const DDSURFACEDESC2& desc);
