/*
 * Fills the global `settings` from the ini file and ends the process with a message box when the
 * configuration cannot be used. The key list in settings.h drives both the reading and the
 * logging, so a key added there reaches both. checkCamCfg compares against gWidth and gHeight, so
 * readSettings has to run before it.
 */
#include "settings.h"

#include "camcfg.h"
#include "log.h"

#include <windows.h>

#include <cstdio>

Settings settings;

std::int32_t readIntegerSetting(const char* key, std::int32_t fallback)
{
    return std::int32_t(GetPrivateProfileIntA(settingsSection, key, fallback, settingsFile));
}

void failStartup(const char* message, unsigned exitCode)
{
    logLine("the game stops: %s", message);
    MessageBoxA(nullptr, message, "Error", MB_OK);
    ExitProcess(exitCode);
}

void readSettings()
{
// The # turns the field's name into its key: X(gWidth, 800) becomes settings.gWidth =
// readIntegerSetting("gWidth", 800).
#define MORVA_READ_SETTING(name, fallback) settings.name = readIntegerSetting(#name, fallback);
    MORVA_INTEGER_SETTINGS(MORVA_READ_SETTING)
#undef MORVA_READ_SETTING

    // 640x480 is the game's own menu mode, which the primary stretches to the screen.
    if (settings.gWidth == 640 && settings.gHeight == 480)
        failStartup("morva requires a resolution above 640x480", 1);

    // The result counts the characters copied, so a missing key and an empty value both give 0 and
    // take the default folder.
    if (GetPrivateProfileStringA(settingsSection, "TexturePath", "", settings.TexturePath,
                                 sizeof settings.TexturePath, settingsFile) == 0)
        lstrcpynA(settings.TexturePath, defaultTexturePath, sizeof settings.TexturePath);
}

void checkCamCfg()
{
    std::FILE* file = std::fopen("cam.cfg", "r");
    if (!file)
        return;
    std::optional<ScreenSize> size = findScreenSize(file);
    std::fclose(file);

    // An empty `size` skips the comparison and lets the game start.
    if (size && *size != ScreenSize{settings.gWidth, settings.gHeight})
        failStartup("Resolution in cam.cfg does not match that given in morva.ini", unsigned(-1));
}

void logSettings() noexcept
{
#define MORVA_LOG_SETTING(name, fallback) logLine("setting %s=%ld", #name, long(settings.name));
    MORVA_INTEGER_SETTINGS(MORVA_LOG_SETTING)
#undef MORVA_LOG_SETTING
    logLine("setting TexturePath=%s", settings.TexturePath);
}
