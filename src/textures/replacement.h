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

// The loaders: each appends its extension to basePath, reads that file into
// the record and reports success. The record starts zeroed with currentFrame -1;
// on failure whatever a loader left in it is released by freeReplacement.
bool loadTga(const char* basePath, ReplacementTexture& record);
bool loadBmp(const char* basePath, ReplacementTexture& record);
bool loadDds(const char* basePath, ReplacementTexture& record);
bool loadAvi(const char* basePath, ReplacementTexture& record);

// Releases what a loader stored in the record (surface, texture, AVIFile
// handles) and clears those fields: after a failed loader, before the next
// one in the order is tried, and when the record is freed.
void releaseLoaded(ReplacementTexture& record);

// Rebuilds levels 2 to desc.dwMipMapCount of surface from its top level, each
// level blitted from the one above it.
void fillMipChain(IDirectDrawSurface4* surface, const DDSURFACEDESC2& desc);
