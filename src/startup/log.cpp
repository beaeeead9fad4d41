#include "log.h"

#include "settings.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#ifndef MORVA_VERSION
#define MORVA_VERSION "unknown"
#endif

std::uint32_t logCapBytes = defaultLogCapBytes;

namespace {

// INVALID_HANDLE_VALUE while closed. Lines may come from any of the game's
// threads: each is formatted on its caller's stack and appended by one
// WriteFile (the file is opened for appending only), and its room under the
// cap is reserved with one interlocked add, so nothing waits for anything.
HANDLE volatile logHandle = INVALID_HANDLE_VALUE;
LONG volatile reservedBytes;

constexpr std::size_t lineCapacity = 512;

HANDLE takeHandle() noexcept
{
    return static_cast<HANDLE>(InterlockedExchangePointer(const_cast<PVOID volatile*>(&logHandle), INVALID_HANDLE_VALUE));
}

// Any failure to write ends the log: the game goes on as if it had none.
void stop() noexcept
{
    HANDLE handle = takeHandle();
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
}

// WriteFile hands each line to the system at once (nothing is buffered
// here), so a crash of the game leaves every line written before it.
void writeText(const char* text, std::size_t length) noexcept
{
    HANDLE handle = logHandle;
    if (handle == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    if (!WriteFile(handle, text, DWORD(length), &written, nullptr) || written != length)
        stop();
}

void writeStopLine() noexcept
{
    char line[64];
    const std::uint32_t cap = logCapBytes;
    int length = cap % (1u << 20) == 0
                     ? std::snprintf(line, sizeof line, "log stopped: %u MB reached\r\n", unsigned(cap >> 20))
                     : std::snprintf(line, sizeof line, "log stopped: %u bytes reached\r\n", unsigned(cap));
    if (length > 0)
        writeText(line, std::size_t(length));
    stop();
}

void writeLine(const char* format, va_list arguments) noexcept
{
    char line[lineCapacity];
    int length = std::vsnprintf(line, lineCapacity - 2, format, arguments);
    if (length < 0)
        return;
    std::size_t size = std::size_t(length) < lineCapacity - 3 ? std::size_t(length) : lineCapacity - 3;
    line[size++] = '\r';
    line[size++] = '\n';

    // Exactly one line crosses the cap: the one whose reservation starts at or
    // below it and ends past it. It writes the stop line instead of itself.
    const LONG before = InterlockedExchangeAdd(&reservedBytes, LONG(size));
    const std::uint64_t cap = logCapBytes;
    if (std::uint64_t(before) + size <= cap)
        writeText(line, size);
    else if (std::uint64_t(before) <= cap)
        writeStopLine();
}

void writeHeader() noexcept
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    logLine("morva %s log, started %04u-%02u-%02u %02u:%02u:%02u", MORVA_VERSION, now.wYear, now.wMonth, now.wDay,
            now.wHour, now.wMinute, now.wSecond);
}

}  // namespace

bool logging() noexcept { return logHandle != INVALID_HANDLE_VALUE; }

// Any non-zero LogFile turns the log on.
void openLog() noexcept
{
    if (!settings.LogFile || logging())
        return;
    const DWORD error = GetLastError();
    // The last session's log is emptied first, then the file is opened for
    // appending only, where every write lands at its end. Shared for reading,
    // so the author can watch it while the game runs.
    HANDLE handle = CreateFileA(logFileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        handle = CreateFileA(logFileName, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (handle != INVALID_HANDLE_VALUE) {
        reservedBytes = 0;
        logHandle = handle;
        writeHeader();
    }
    SetLastError(error);
}

// Closing a handle is all: safe under the loader lock, and at the end of the
// process as well.
void closeLog() noexcept
{
    const DWORD error = GetLastError();
    stop();
    SetLastError(error);
}

void logLine(const char* format, ...) noexcept
{
    if (!logging())
        return;
    const DWORD error = GetLastError();
    va_list arguments;
    va_start(arguments, format);
    writeLine(format, arguments);
    va_end(arguments);
    SetLastError(error);
}

void logSettings() noexcept
{
#define MORVA_LOG_SETTING(name, fallback) logLine("setting %s=%ld", #name, long(settings.name));
    MORVA_INTEGER_SETTINGS(MORVA_LOG_SETTING)
#undef MORVA_LOG_SETTING
    logLine("setting TexturePath=%s", settings.TexturePath);
}
