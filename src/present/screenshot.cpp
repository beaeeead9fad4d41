#include "screenshot.h"

#include "present/screenshot_convert.h"
#include "present/screenshot_layout.h"
#include "startup/lifecycle.h"
#include "startup/settings.h"

#include <cstdio>
#include <iterator>

ScreenshotPlatform screenshotPlatform = {MoveFileExA, WriteFile, Sleep, HeapAlloc};

namespace {

// How long the writer waits for the next screenshot before its thread ends: a
// held PrintScreen hands one over every frame, far more often than this.
constexpr DWORD writerIdleMs = 500;

// How long the game's last Release waits for the disk at most: far more than
// the buffers' screenshots take, even with every rename retried.
constexpr DWORD finishBoundMs = 30000;

// On Windows a virus scanner or the indexer opens a file the moment it is
// closed, and a rename meanwhile fails with ERROR_SHARING_VIOLATION (or
// ERROR_ACCESS_DENIED); they let go within moments. The rename is tried again
// after each of these waits, about a second and a half in all.
constexpr DWORD renameWaitsMs[] = {10, 20, 50, 100, 200, 400, 800};

enum SlotState : LONG {
    slotFree,
    slotFilling,  // the game's thread holds it (reserved, converting)
    slotQueued,
    slotWriting,
};

struct Slot {
    std::uint8_t* buffer;
    volatile LONG state;
    std::uint32_t order;  // screenshots are named in the order they were taken
    std::int32_t width, height;
    std::uint32_t imageBytes;
    bool listFolder;  // the first of a PrintScreen hold
    // The current folder when it was taken, ending in a backslash; empty when
    // too long to hold, and the names are then left relative.
    char folder[MAX_PATH];
};

Slot slots[screenshotBufferCount];
SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE workArrived = CONDITION_VARIABLE_INIT;
CONDITION_VARIABLE slotFreed = CONDITION_VARIABLE_INIT;
bool writerRunning;
std::uint32_t nextOrder;
volatile LONG burstEnded = 1;

// The buffers beyond screenshotBuffer, of its size; null when they could not
// be had (fewer screenshots then wait for the disk at once). Allocated by the
// game's thread at its first screenshot, before it takes the lock.
std::uint8_t* moreBuffers[screenshotBufferCount - 1];
bool moreBuffersTried;

// Only one thread names files at a time: the writer, or the game's thread when
// no writer could be started.
ScreenshotNumbers numbers;
bool numbersListed;
char listedFolder[MAX_PATH];  // the slot's folder when it was listed

std::uint8_t* bufferOf(int slot) { return slot == 0 ? screenshotBuffer : moreBuffers[slot - 1]; }

// The file a screenshot is written into before it gets its number: never a
// screenshot name, so a listing never counts it, and this process's own.
const char* partialName()
{
    static char name[48];
    if (!name[0])
        std::snprintf(name, sizeof name, ".\\~screenshot.%lu.tmp", (unsigned long)GetCurrentProcessId());
    return name;
}

// The folder the game is in now, as a slot keeps it.
void currentFolder(char (&folder)[MAX_PATH])
{
    DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH - 1) {
        folder[0] = 0;
        return;
    }
    if (folder[length - 1] != '\\') {
        folder[length] = '\\';
        folder[length + 1] = 0;
    }
}

// A name relative to the current folder (".\\name") in the slot's folder.
struct Path {
    Path(const Slot& slot, const char* relative)
    {
        if (!slot.folder[0]) {
            lstrcpynA(text, relative, sizeof text);
            return;
        }
        lstrcpynA(text, slot.folder, sizeof text);
        lstrcpynA(text + lstrlenA(text), relative + 2, int(sizeof text) - lstrlenA(text));
    }
    char text[MAX_PATH + screenshotNameCapacity + 32];
};

// Whether the numbers must be found again: a new press of PrintScreen, or
// another folder than the one listed.
bool mustList(const Slot& slot)
{
    bool moved = !slot.folder[0] || lstrcmpiA(slot.folder, listedFolder) != 0;
    lstrcpynA(listedFolder, slot.folder, MAX_PATH);
    return slot.listFolder || !numbersListed || moved;
}

void listFolder(const Slot& slot)
{
    numbers.clear();
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(Path(slot, ".\\screenshot*.bmp").text, &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do
            numbers.takeEntry(entry.cFileName);
        while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    numbersListed = true;
}

bool writeAll(HANDLE file, const void* bytes, DWORD size)
{
    DWORD written = 0;
    return screenshotPlatform.writeFile(file, bytes, size, &written, nullptr) && written == size;
}

// A partial file is marked to be deleted when its handle closes, and the mark
// is taken off only once the file is complete: a writer stopped in the middle
// at the end of the process leaves nothing, as the system deletes the file
// when it closes the process's handles, and the exit itself has nothing to do.
bool deleteWhenClosed(HANDLE file, bool yes)
{
    FILE_DISPOSITION_INFO disposition = {BOOLEAN(yes)};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

bool heldByAnother(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// Renames a complete partial file to the lowest free number, without
// replacing: a name that something took since the listing (a file or a
// folder) is marked and the next free one tried. A file something else holds
// open is tried again a few times; only then, or when the folder refuses the
// rename outright, is the picture given up.
void nameFile(Slot& slot, const char* partial)
{
    std::size_t retries = 0;
    for (std::uint32_t number = numbers.firstFree(); number;) {
        char relative[screenshotNameCapacity];
        formatScreenshotName(relative, number);
        const Path name(slot, relative);
        if (screenshotPlatform.moveFile(partial, name.text, 0)) {
            numbers.take(number);
            return;
        }
        const DWORD error = GetLastError();
        if (GetFileAttributesA(name.text) != INVALID_FILE_ATTRIBUTES) {
            numbers.take(number);
            number = numbers.firstFree();
            continue;
        }
        if (!heldByAnother(error) || retries == std::size(renameWaitsMs))
            break;
        screenshotPlatform.sleep(renameWaitsMs[retries++]);
    }
    DeleteFileA(partial);
}

// Writes the slot's picture completely under a partial name, then renames it
// to the lowest free number; a failed write leaves nothing behind.
void save(Slot& slot)
{
    if (mustList(slot))
        listFolder(slot);
    std::uint8_t header[bmpHeaderBytes];
    fillScreenshotHeaders(header, slot.width, slot.height);
    if (!numbers.firstFree())
        return;

    const Path partialPath(slot, partialName());
    const char* partial = partialPath.text;
    HANDLE file = CreateFileA(partial, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const bool deletesItself = deleteWhenClosed(file, true);
    bool complete = writeAll(file, header, bmpFileHeaderBytes) &&
                    writeAll(file, header + bmpFileHeaderBytes, bmpInfoHeaderBytes) &&
                    writeAll(file, slot.buffer, slot.imageBytes);
    if (complete && deletesItself)
        complete = deleteWhenClosed(file, false);
    complete = CloseHandle(file) && complete;
    if (!complete) {
        if (!deletesItself)
            DeleteFileA(partial);
        return;
    }
    nameFile(slot, partial);
}

// Under the lock: the oldest slot that waits for the disk.
Slot* oldestQueued()
{
    Slot* oldest = nullptr;
    for (Slot& slot : slots)
        if (slot.state == slotQueued && (!oldest || std::int32_t(slot.order - oldest->order) < 0))
            oldest = &slot;
    return oldest;
}

// Under the lock: gives a slot back to the game's thread.
void freeSlot(Slot& slot)
{
    InterlockedExchange(&slot.state, slotFree);
    WakeAllConditionVariable(&slotFreed);
}

// Writes the slot and gives it back; without the lock.
void saveAndFree(Slot& slot)
{
    save(slot);
    AcquireSRWLockExclusive(&lock);
    freeSlot(slot);
    ReleaseSRWLockExclusive(&lock);
}

// The writer holds a reference to the library for as long as it runs, so a
// FreeLibrary meanwhile leaves the library loaded until the writer has
// finished and gives the reference back as its very last act, in
// FreeLibraryAndExitThread: none of the library's code runs after that on
// this thread, and nobody ever has to wait for the thread under the loader lock.
DWORD WINAPI writerMain(void* module)
{
    AcquireSRWLockExclusive(&lock);
    for (;;) {
        Slot* slot = oldestQueued();
        if (!slot) {
            if (!SleepConditionVariableSRW(&workArrived, &lock, writerIdleMs, 0) && !oldestQueued()) {
                writerRunning = false;
                ReleaseSRWLockExclusive(&lock);
                FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
            }
            continue;
        }
        InterlockedExchange(&slot->state, slotWriting);
        ReleaseSRWLockExclusive(&lock);
        saveAndFree(*slot);
        AcquireSRWLockExclusive(&lock);
    }
}

// Under the lock.
bool startWriter()
{
    HMODULE self;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&writerMain), &self))
        return false;
    HANDLE thread = CreateThread(nullptr, 0, writerMain, self, 0, nullptr);
    if (!thread) {
        FreeLibrary(self);
        return false;
    }
    CloseHandle(thread);
    writerRunning = true;
    return true;
}

// Under the lock: a free slot with a buffer, waiting while all are busy (the
// writer frees them). -1 when there is no buffer at all.
int takeFreeSlot()
{
    for (;;) {
        bool anyBuffer = false;
        for (int i = 0; i < screenshotBufferCount; ++i) {
            anyBuffer = anyBuffer || bufferOf(i);
            if (bufferOf(i) && slots[i].state == slotFree) {
                slots[i].buffer = bufferOf(i);
                InterlockedExchange(&slots[i].state, slotFilling);
                return i;
            }
        }
        if (!anyBuffer)
            return -1;
        SleepConditionVariableSRW(&slotFreed, &lock, INFINITE, 0);
    }
}

// The game's thread at its first screenshot: the buffers beyond the first,
// each one that cannot be had one screenshot fewer waiting for the disk.
void allocateMoreBuffers()
{
    moreBuffersTried = true;
    for (std::uint8_t*& buffer : moreBuffers)
        buffer = static_cast<std::uint8_t*>(screenshotPlatform.heapAlloc(GetProcessHeap(), 0, screenshotBufferSize));
}

}  // namespace

ScreenshotTicket reserveScreenshot()
{
    if (!screenshotBuffer)
        return {};
    if (!moreBuffersTried)
        allocateMoreBuffers();
    AcquireSRWLockExclusive(&lock);
    ScreenshotTicket ticket{takeFreeSlot()};
    ReleaseSRWLockExclusive(&lock);
    return ticket;
}

// Runs in the middle of the game's frame with the back buffer locked: nothing
// is allocated, no lock is taken, the disk is left to the writer, and any
// failure just means no screenshot.
void fillScreenshot(ScreenshotTicket& ticket, const void* pixels, std::int32_t pitch, std::uint32_t surfaceWidth,
                    std::uint32_t surfaceHeight)
{
    if (!ticket)
        return;
    const std::int32_t width = settings.gWidth;
    const std::int32_t height = settings.gHeight;
    auto imageBytes = screenshotCopyBytes(width, height, pitch, surfaceWidth, surfaceHeight, screenshotBufferSize);
    if (!pixels || !imageBytes)
        return;
    Slot& slot = slots[ticket.slot];
    convertScreenshotFast(slot.buffer, pixels, pitch, width, height);
    currentFolder(slot.folder);
    slot.width = width;
    slot.height = height;
    slot.imageBytes = *imageBytes;
    ticket.filled = true;
}

void handOverScreenshot(ScreenshotTicket& ticket)
{
    if (!ticket)
        return;
    Slot& slot = slots[ticket.slot];
    const bool filled = ticket.filled;
    ticket = {};
    AcquireSRWLockExclusive(&lock);
    if (!filled) {
        freeSlot(slot);
        ReleaseSRWLockExclusive(&lock);
        return;
    }
    slot.listFolder = InterlockedExchange(&burstEnded, 0) != 0;
    slot.order = nextOrder++;
    InterlockedExchange(&slot.state, slotQueued);
    if (writerRunning || startWriter()) {
        WakeConditionVariable(&workArrived);
        ReleaseSRWLockExclusive(&lock);
        return;
    }
    // No thread to be had: written here, as no writer is running to name files.
    InterlockedExchange(&slot.state, slotWriting);
    ReleaseSRWLockExclusive(&lock);
    saveAndFree(slot);
}

void writeScreenshot(const void* pixels, std::int32_t pitch, std::uint32_t surfaceWidth, std::uint32_t surfaceHeight)
{
    ScreenshotTicket ticket = reserveScreenshot();
    fillScreenshot(ticket, pixels, pitch, surfaceWidth, surfaceHeight);
    handOverScreenshot(ticket);
}

void endScreenshotBurst() { InterlockedExchange(&burstEnded, 1); }

void waitForScreenshots()
{
    const DWORD start = GetTickCount();
    AcquireSRWLockExclusive(&lock);
    for (;;) {
        bool busy = false;
        for (Slot& slot : slots)
            busy = busy || slot.state != slotFree;
        const DWORD waited = GetTickCount() - start;
        if (!busy || waited >= finishBoundMs)
            break;
        SleepConditionVariableSRW(&slotFreed, &lock, finishBoundMs - waited, 0);
    }
    ReleaseSRWLockExclusive(&lock);
}

int screenshotBuffersHeld()
{
    int held = 0;
    for (int i = 0; i < screenshotBufferCount; ++i)
        held += bufferOf(i) != nullptr;
    return held;
}

void freeScreenshotBuffers()
{
    for (std::uint8_t*& buffer : moreBuffers) {
        if (buffer)
            HeapFree(GetProcessHeap(), 0, buffer);
        buffer = nullptr;
    }
    moreBuffersTried = false;
    if (screenshotBuffer)
        HeapFree(GetProcessHeap(), 0, screenshotBuffer);
    screenshotBuffer = nullptr;
    screenshotBufferSize = 0;
}
