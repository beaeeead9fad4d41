#pragma once
// CrashDump: what a crash the game does not handle leaves for its bug report.
// In the game's folder, morva-crash.dmp (a minidump, by the system's debug-help
// library, loaded only then) and morva-crash.txt (the exception, where it
// happened, the library's version, the settings read); then the desktop's
// display mode back, and the crash handed on to the handler before ours, so
// the game ends as it would have.

#include <windows.h>

#include <cstdint>

inline constexpr char crashDumpFileName[] = ".\\morva-crash.dmp";
inline constexpr char crashTextFileName[] = ".\\morva-crash.txt";

// At attach, after the settings: installs the filter (with CrashDump on).
void startCrashReport();
// A setting read outside Settings (MultiCoreFix, VideoFix), for the text.
void noteCrashSetting(const char* name, std::int32_t value);
// At detach: the filter before ours back in place, where ours is still the top.
void endCrashReport();

// The filter itself; a test calls it as the system would.
LONG WINAPI crashReportFilter(EXCEPTION_POINTERS* exception);
