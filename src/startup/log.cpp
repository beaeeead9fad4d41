#include "log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#ifndef MORVA_VERSION
#define MORVA_VERSION "unknown"
#endif

std::uint32_t logCapBytes = defaultLogCapBytes;

namespace {

// INVALID_HANDLE_VALUE while closed. Lines may come from any of the game's
// threads: each is formatted on its caller's stack, its place in the file is
// reserved with one interlocked add, and it is written there by one WriteFile
// at that offset, so nothing waits for anything and no two lines meet. (Not
// appended at the file's end: Wine finds the end and writes there as two
// steps, so two threads' lines written at once overwrite each other.)
//
// A log that must stop (the cap reached, a write failed) only sets
// `stopped`; the handle stays open until detach. Another thread may have read
// the handle just before and be about to write with it: had the handle been
// closed, the system could already have given its value to a file opened
// since, and that late line would land there. At detach no other thread is
// in the library any more.
HANDLE volatile logHandle = INVALID_HANDLE_VALUE;
LONG volatile stopped = 1;  // no more lines are taken
LONG volatile failed;       // a write failed: nothing more is written at all
LONG volatile reservedBytes;

constexpr std::size_t lineCapacity = 512;

HANDLE takeHandle() noexcept
{
    return static_cast<HANDLE>(InterlockedExchangePointer(const_cast<PVOID volatile*>(&logHandle), INVALID_HANDLE_VALUE));
}

void stop() noexcept { InterlockedExchange(&stopped, 1); }

// WriteFile hands each line to the system at once (nothing is buffered
// here), so a crash of the game leaves every line written before it. A line
// whose place was reserved below the cap is written even when the cap has
// been reached since, so the file has no gap before its stop line. Any
// failure to write ends the log: the game goes on as if it had none.
void writeAt(std::uint32_t offset, const char* text, std::size_t length) noexcept
{
    HANDLE handle = logHandle;
    if (failed || handle == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED at{};
    at.Offset = offset;
    DWORD written = 0;
    if (!WriteFile(handle, text, DWORD(length), &written, &at) || written != length) {
        InterlockedExchange(&failed, 1);
        stop();
    }
}

void writeStopLine(std::uint32_t offset) noexcept
{
    stop();
    char line[64];
    const std::uint32_t cap = logCapBytes;
    int length = cap % (1u << 20) == 0
                     ? std::snprintf(line, sizeof line, "log stopped: %u MB reached\r\n", unsigned(cap >> 20))
                     : std::snprintf(line, sizeof line, "log stopped: %u bytes reached\r\n", unsigned(cap));
    if (length > 0)
        writeAt(offset, line, std::size_t(length));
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
    // below it and ends past it. It writes the stop line in its place instead
    // of itself. (The cap is far below 2 GB, and once it is crossed lines are
    // no longer taken, so the count does not wrap.)
    const LONG before = InterlockedExchangeAdd(&reservedBytes, LONG(size));
    const std::uint64_t cap = logCapBytes;
    if (std::uint64_t(std::uint32_t(before)) + size <= cap)
        writeAt(std::uint32_t(before), line, size);
    else if (std::uint64_t(std::uint32_t(before)) <= cap)
        writeStopLine(std::uint32_t(before));
}

void writeHeader() noexcept
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    logLine("morva %s log, started %04u-%02u-%02u %02u:%02u:%02u", MORVA_VERSION, now.wYear, now.wMonth, now.wDay,
            now.wHour, now.wMinute, now.wSecond);
}

}  // namespace

bool logging() noexcept { return !stopped && logHandle != INVALID_HANDLE_VALUE; }

void openLog(bool on) noexcept
{
    // A log already open stays as it is, stopped or not, until closeLog.
    if (!on || logHandle != INVALID_HANDLE_VALUE)
        return;
    const DWORD error = GetLastError();
    // The last session's log is replaced. Shared for reading, so the author
    // can watch it while the game runs.
    HANDLE handle = CreateFileA(logFileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        reservedBytes = 0;
        failed = 0;
        logHandle = handle;
        InterlockedExchange(&stopped, 0);
        writeHeader();
    }
    SetLastError(error);
}

// The only place the handle is closed. Closing a handle is all: safe under
// the loader lock, and at the end of the process as well (no heap, no wait).
void closeLog() noexcept
{
    const DWORD error = GetLastError();
    stop();
    HANDLE handle = takeHandle();
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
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
