#include "present/frame_log.h"

#include "startup/settings.h"

std::uint32_t frameLogCapLines = defaultFrameLogCapLines;
FrameLogPlatform frameLogPlatform = {WriteFile};

namespace {

// How often the writer looks at the ring, and how long it goes on looking
// while no frame comes (the menus, a loading screen) before its thread ends.
// The ring holds a minute of frames, far more than a look's interval.
constexpr DWORD writerPollMs = 20;
constexpr DWORD writerIdleMs = 1000;
// How long the game's last Release waits for the writer at most.
constexpr DWORD stopBoundMs = 10000;

FrameRing<frameLogRingCapacity> ring;

// The file and the buffer belong to the writer while it runs (writerRunning
// is 1), and to the game's thread otherwise. Static, like the ring: the log
// allocates nothing.
HANDLE file = INVALID_HANDLE_VALUE;
bool fileMade;  // once per process: a later DirectDraw object's frames are appended
char path[MAX_PATH];
char out[64 * 1024];
std::size_t outLength;
std::uint32_t linesWritten;

bool started;  // the game's thread: between startFrameLog and stopFrameLog
std::int64_t origin, frequency;
volatile LONG writerRunning;
volatile LONG stopRequested;
volatile LONG ended;    // the cap reached or the file failed: no more lines
volatile LONG dropped;  // frames without a line not yet said in the file
volatile LONG droppedTotal;

void flush()
{
    if (outLength == 0 || file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    if (!frameLogPlatform.writeFile(file, out, DWORD(outLength), &written, nullptr) || written != outLength)
        InterlockedExchange(&ended, 1);
    outLength = 0;
}

void append(const char* text, std::size_t length)
{
    if (outLength + length > sizeof out)
        flush();
    for (std::size_t i = 0; i < length; ++i)
        out[outLength++] = text[i];
}

bool openFile()
{
    if (file != INVALID_HANDLE_VALUE)
        return true;
    file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, fileMade ? OPEN_ALWAYS : CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (fileMade) {
        SetFilePointer(file, 0, nullptr, FILE_END);
        return true;
    }
    fileMade = true;
    append(frameLogHeader, sizeof frameLogHeader - 1);
    return true;
}

// Everything in the ring into the file; whether there was anything.
bool drain()
{
    bool any = false;
    FrameRecord record;
    char line[frameLineCapacity];
    while (ring.pop(record)) {
        any = true;
        if (ended)
            continue;
        append(line, formatFrameLine(line, record, frequency));
        if (++linesWritten >= frameLogCapLines) {
            append(line, formatCapLine(line, linesWritten));
            InterlockedExchange(&ended, 1);
        }
    }
    // Frames the full ring refused came after those it held.
    if (const LONG missed = InterlockedExchange(&dropped, 0); missed && !ended)
        append(line, formatDroppedLine(line, std::uint32_t(missed)));
    flush();
    return any;
}

// Holds a reference to the library while it runs (FreeLibraryAndExitThread
// gives it back as the thread's last act), so a FreeLibrary meanwhile never
// unloads the code under it, and no one waits for it under the loader lock.
DWORD WINAPI writerMain(void* module)
{
    if (!openFile())
        InterlockedExchange(&ended, 1);
    DWORD idleSince = GetTickCount();
    for (;;) {
        if (drain())
            idleSince = GetTickCount();
        if (stopRequested) {
            InterlockedExchange(&writerRunning, 0);
            break;
        }
        if (GetTickCount() - idleSince >= writerIdleMs) {
            // A frame that came just now either finds the writer gone and
            // starts another, or is seen here, and this one goes on.
            InterlockedExchange(&writerRunning, 0);
            if (ring.empty() || InterlockedCompareExchange(&writerRunning, 1, 0) != 0)
                break;
            idleSince = GetTickCount();
            continue;
        }
        Sleep(writerPollMs);
    }
    FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

// The game's thread, once it holds writerRunning.
void startWriter()
{
    HMODULE self;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&writerMain), &self)) {
        InterlockedExchange(&writerRunning, 0);
        return;
    }
    HANDLE thread = CreateThread(nullptr, 0, writerMain, self, 0, nullptr);
    if (!thread) {
        FreeLibrary(self);
        InterlockedExchange(&writerRunning, 0);
        return;
    }
    CloseHandle(thread);
}

void wakeWriter()
{
    if (!writerRunning && InterlockedCompareExchange(&writerRunning, 1, 0) == 0)
        startWriter();
}

}  // namespace

void startFrameLog()
{
    if (!settings.FrameLog || started)
        return;
    if (!frequency) {
        LARGE_INTEGER value;
        if (!QueryPerformanceFrequency(&value) || value.QuadPart <= 0)
            return;
        frequency = value.QuadPart;
        QueryPerformanceCounter(&value);
        origin = value.QuadPart;
    }
    // The game's folder now, whatever the current folder is when the writer opens it.
    if (!path[0]) {
        const DWORD length = GetFullPathNameA(frameLogFileName, sizeof path, path, nullptr);
        if (length == 0 || length >= sizeof path)
            lstrcpynA(path, frameLogFileName, sizeof path);
    }
    started = true;
    InterlockedExchange(&stopRequested, 0);
    wakeWriter();
}

bool frameLogging() { return started && !ended; }

std::int64_t frameLogOrigin() { return origin; }

void logFrame(const FrameRecord& record)
{
    if (!started || ended)
        return;
    if (!ring.push(record)) {
        InterlockedIncrement(&dropped);
        InterlockedIncrement(&droppedTotal);
    }
    wakeWriter();
}

void stopFrameLog()
{
    if (!started)
        return;
    started = false;
    InterlockedExchange(&stopRequested, 1);
    const DWORD start = GetTickCount();
    while (writerRunning) {
        // A disk that does not answer keeps its writer: the file stays open,
        // and that writer ends by itself once the write returns.
        if (GetTickCount() - start >= stopBoundMs)
            return;
        Sleep(1);
    }
    // No writer any more: the rest from here, then the file closed.
    if (file != INVALID_HANDLE_VALUE || openFile()) {
        drain();
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    ring.clear();
}

std::uint32_t framesWithoutALine() { return std::uint32_t(droppedTotal); }

void closeFrameLogAtUnload()
{
    if (writerRunning)
        return;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    fileMade = false;
    path[0] = 0;
    outLength = 0;
    linesWritten = 0;
    started = false;
    origin = frequency = 0;
    ring.clear();
    InterlockedExchange(&stopRequested, 0);
    InterlockedExchange(&ended, 0);
    InterlockedExchange(&dropped, 0);
    InterlockedExchange(&droppedTotal, 0);
}
