#pragma once
// morva.log, the log for texture-pack authors: with LogFile=1 the library
// writes into the game's folder what it read, chose, found, loaded and
// refused. One line per event (never per frame). Nothing here allocates,
// throws, waits or changes the caller's last error, so any hook of the game
// may log; a log that cannot be written simply stops. A stopped log keeps its
// file open, writing nothing more, until closeLog at detach: a line another
// thread is writing at that moment still goes to morva.log and nowhere else.

#include <cstdint>

inline constexpr char logFileName[] = ".\\morva.log";
inline constexpr std::uint32_t defaultLogCapBytes = std::uint32_t(1) << 20;

// Past this many bytes the log gets one last line saying it stopped, then
// nothing more. 1 MB; a test may set a smaller cap before openLog.
extern std::uint32_t logCapBytes;

// Called once the settings are read, `on` when LogFile is (any non-zero
// value): replaces the previous log with a new one starting with its header
// line. Does nothing when off.
void openLog(bool on) noexcept;
// Closes the file (at detach, when no other thread is in the library). Later
// lines are dropped.
void closeLog() noexcept;
// Whether lines are being written, to skip the work of gathering a line's
// facts: false when off, stopped or closed.
bool logging() noexcept;

// One line, printf-style, cut to fit one line's buffer; the line end is added.
#ifdef __MINGW_PRINTF_FORMAT
#define MORVA_LOG_FORMAT __MINGW_PRINTF_FORMAT
#else
#define MORVA_LOG_FORMAT printf
#endif
void logLine(const char* format, ...) noexcept __attribute__((format(MORVA_LOG_FORMAT, 1, 2)));
