#pragma once
// The process-wide configuration, read once from ".\morva.ini" [Main] while the
// library attaches, and read-only afterwards (Thief2Extensions is reduced to
// 2 = installed or 0 = off by the attach sequence).

#include <cstdint>

// Integer keys kept in Settings, in the order they are read, with their defaults.
#define MORVA_INTEGER_SETTINGS(X) \
    X(gWidth, 800)                \
    X(gHeight, 600)               \
    X(UseCompatibleZBuffer, 0)    \
    X(UseSysMemOverlay, 0)        \
    X(OverlayColourKey, 0)        \
    X(DisableWindowsKey, 0)       \
    X(AnisotropicFiltering, 0)    \
    X(RefreshRate, 0)             \
    X(LogFile, 0)                 \
    X(FrameRateLimit, 0)          \
    X(Windowed, 0)                \
    X(RenderScale, 1)             \
    X(ShowFrameRate, 0)           \
    X(FrameLog, 0)                \
    X(CrashDump, 1)

inline constexpr char settingsFile[] = ".\\morva.ini";
inline constexpr char settingsSection[] = "Main";
inline constexpr char defaultTexturePath[] = "res\\morva\\";
inline constexpr unsigned texturePathCapacity = 128;  // 127 characters and the terminator
inline constexpr unsigned keyNameCapacity = 32;

struct Settings {
#define MORVA_SETTING_FIELD(name, fallback) std::int32_t name = fallback;
    MORVA_INTEGER_SETTINGS(MORVA_SETTING_FIELD)
#undef MORVA_SETTING_FIELD
    char TexturePath[texturePathCapacity] = "res\\morva\\";
    // The key that loads changed replacement files again while playing: a
    // virtual-key code, 0 for none (the default, and what a name that is no
    // key gives). ReloadKeyName is the text as written, for the log.
    std::int32_t ReloadKey = 0;
    char ReloadKeyName[keyNameCapacity] = "";
    std::int32_t Thief2Extensions = 0;
};

extern Settings settings;

// One integer key of [Main]; a missing file or key gives the fallback.
std::int32_t readIntegerSetting(const char* key, std::int32_t fallback);

// Fills `settings` (all but Thief2Extensions). Refuses 640x480 with a message
// and exit code 1, so it does not return then.
void readSettings();

// The keys readSettings read, one line each, into the log.
void logSettings() noexcept;

// Compares the game's own "cam.cfg" with gWidth x gHeight. On a disagreement
// it shows a message and ends the process with exit code -1.
void checkCamCfg();

// A fatal configuration error at start-up: a box with no owner, title "Error",
// an OK button, then the end of the process.
[[noreturn]] void failStartup(const char* message, unsigned exitCode);
