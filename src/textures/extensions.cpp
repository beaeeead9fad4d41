#include "extensions.h"

#include "startup/log.h"
#include "startup/settings.h"
#include "textures/host_patches.h"

#include <windows.h>

#include <cstdio>

namespace {

constexpr char incompatibleExecutable[] = "Trying to use thief 2 extensions, but the exe version is incompatible";

// The places the patches rely on hold what this game version has there. A
// process without the game's executable (nothing readable at these addresses)
// fails the test like another version.
bool compatibleExecutable()
{
    return hostBytesMatch(hostBytes[firstJumpTest]) && hostBytesMatch(hostBytes[secondJumpTest]) &&
           hostBytesMatch(hostBytes[markerCallTest]);
}

// The folder + "*" finds at least the folder's own entries when it exists.
bool textureFolderExists()
{
    char pattern[MAX_PATH];
    std::snprintf(pattern, sizeof pattern, "%s*", settings.TexturePath);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

}  // namespace

void enableTextureExtensions()
{
    std::int32_t mode = readIntegerSetting("Thief2Extensions", 0);
    settings.Thief2Extensions = mode;
    logLine("setting Thief2Extensions=%ld", long(mode));
    if (mode == 0) {
        logLine("texture replacement off");
        return;
    }
    // Mode 1 asks for the extensions only when the executable looks like ours.
    if (mode == 1) {
        mode = hostBytesMatch(hostBytes[quickVersionTest]) ? 2 : 0;
        settings.Thief2Extensions = mode;
        if (mode == 0) {
            logLine("texture replacement off: the game's executable is not the supported version");
            return;
        }
    }
    if (mode != 2) {
        logLine("the game stops: Thief2Extensions=%ld is not 0, 1 or 2", long(mode));
        ExitProcess(unsigned(-1));
    }

    if (!compatibleExecutable())
        failStartup(incompatibleExecutable, unsigned(-1));
    writeHostRow(hostBytes[firstJumpRemoved]);
    writeHostRow(hostBytes[secondJumpRemoved]);

    if (!textureFolderExists()) {
        settings.Thief2Extensions = 0;
        logLine("texture replacement off: the texture folder %s is missing (the executable is the supported "
                "version; only the two jumps at 0x5baa39 and 0x5baa3e were removed)",
                settings.TexturePath);
        return;
    }
    installHostPatches();
    logLine("texture replacement on: the executable is the supported version, every patch written, texture "
            "folder %s found",
            settings.TexturePath);
}
