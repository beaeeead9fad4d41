#pragma once
// Where a loaded replacement came from: its file's path, the loader that read
// it and the file's last-write time and size then. The registry keeps them at
// each load; the reload key compares them with the file's stamp now.

#include "textures/reload_check.h"

#include <windows.h>

#include <cstdint>

struct ReplacementTexture;

// The file's last-write time and size now (not known: it cannot be read).
FileStamp readFileStamp(const char* path);

// What the reload asks of the system; tests put fakes here.
struct ReloadPlatform {
    SHORT(WINAPI* keyState)(int key);
    FileStamp (*fileStamp)(const char* path);
};
extern ReloadPlatform reloadPlatform;

// The file a record was read from: its base path and its loader's ending.
void sourceFile(const ReplacementTexture& record, char (&path)[MAX_PATH]);

// Keeps where a newly loaded record came from, with its file's stamp: the
// loaders' basePath and the place in replacementFormats of the loader that
// read it.
void rememberSource(ReplacementTexture& record, const char* basePath, std::uint8_t format);
