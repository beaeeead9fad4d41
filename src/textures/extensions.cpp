#include "extensions.h"

#include "startup/log.h"
#include "startup/settings.h"
#include "textures/host_patches.h"
#include "textures/registry.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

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

// Why replacement is off, in the words the log gives at start and repeats at
// exit; null while it is on. Static text only: read at the end of the process.
const char* offReason;
char offReasonText[320];

void turnedOff(const char* format, ...) __attribute__((format(MORVA_LOG_FORMAT, 1, 2)));
void turnedOff(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(offReasonText, sizeof offReasonText, format, arguments);
    va_end(arguments);
    offReason = offReasonText;
    logLine("texture replacement off: %s", offReason);
}

}  // namespace

void logReplacementSummaryAtExit() noexcept
{
    if (offReason)
        logLine("summary at exit: texture replacement was off: %s", offReason);
    else if (settings.Thief2Extensions)
        logMissionSummary("at exit");
}

void enableTextureExtensions()
{
    std::int32_t mode = readIntegerSetting("Thief2Extensions", 0);
    settings.Thief2Extensions = mode;
    logLine("setting Thief2Extensions=%ld", long(mode));
    if (mode == 0) {
        turnedOff("Thief2Extensions=0 in morva.ini (1 or 2 turns it on)");
        return;
    }
    // Mode 1 asks for the extensions only when the executable looks like ours.
    if (mode == 1) {
        mode = hostBytesMatch(hostBytes[quickVersionTest]) ? 2 : 0;
        settings.Thief2Extensions = mode;
        if (mode == 0) {
            turnedOff("Thief2Extensions=1 and this game executable is not the version replacement works with "
                      "(its bytes at 0x5baa39 differ); Thief2Extensions=2 tells which part differs");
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
        turnedOff("no texture folder %s beside the game (TexturePath); make the folder or set TexturePath to "
                  "yours. The executable is the supported version; of its patches only the two jumps at 0x5baa39 "
                  "and 0x5baa3e were removed",
                  settings.TexturePath);
        return;
    }
    installHostPatches();
    const std::size_t length = std::strlen(settings.TexturePath);
    if (length && settings.TexturePath[length - 1] != '\\')
        logLine("TexturePath %s does not end in a backslash: a marker's name is added straight after it (%sstone "
                "for the name stone)",
                settings.TexturePath, settings.TexturePath);
    logLine("texture replacement on: the executable is the supported version, every patch written, texture "
            "folder %s found",
            settings.TexturePath);
}
