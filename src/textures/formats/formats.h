#pragma once
// The replacement formats: one loader per format, each in its own
// <format>_load.cpp (the file and surface calls) beside <format>.h (its byte
// rules, no Windows header), what they share in image_rules.h (pure) and
// load_support.h, and the one table that says which extension is tried in
// which order. A new format is a new pair of files here and a row in
// replacementFormats.

#include "textures/replacement.h"

// The loaders: each appends its extension to basePath, reads that file into
// the record and reports success. The record starts zeroed with currentFrame -1;
// on failure whatever a loader left in it is released by freeReplacement.
bool loadTga(const char* basePath, ReplacementTexture& record, LoadReport& report);  // tga_load.cpp
bool loadBmp(const char* basePath, ReplacementTexture& record, LoadReport& report);  // bmp_load.cpp
// Uncompressed in dds_load.cpp, block-compressed in dxt_load.cpp.
bool loadDds(const char* basePath, ReplacementTexture& record, LoadReport& report);
bool loadAvi(const char* basePath, ReplacementTexture& record, LoadReport& report);  // avi_load.cpp
// PNG and JPEG through the system's imaging component (png_jpeg_load.cpp).
bool loadPng(const char* basePath, ReplacementTexture& record, LoadReport& report);
bool loadJpg(const char* basePath, ReplacementTexture& record, LoadReport& report);

using ReplacementLoader = bool (*)(const char* basePath, ReplacementTexture& record, LoadReport& report);
struct ReplacementFormat {
    const char* extension;
    ReplacementLoader load;
};
// The candidates of one name in the order they are tried; the first that
// loads is used.
inline constexpr ReplacementFormat replacementFormats[] = {
    {".tga", loadTga},
    {".bmp", loadBmp},
    {".dds", loadDds},
    {".avi", loadAvi},
    {".png", loadPng},
    {".jpg", loadJpg},
};
