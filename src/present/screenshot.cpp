#include "screenshot.h"

#include <windows.h>

#include "present/screenshot_convert.h"
#include "present/screenshot_layout.h"
#include "startup/lifecycle.h"
#include "startup/settings.h"

#include <cstdio>

namespace {

// How long the writer waits for the next screenshot before its thread ends: a
// held PrintScreen hands one over every frame, far more often than this.
constexpr DWORD writerIdleMs = 500;

enum SlotState : LONG {
    slotFree,
    slotFilling,  // the game's thread converts into it
    slotQueued,
    slotWriting,
    slotNaming,   // complete under the partial name, being renamed
    slotTaken,    // taken over by the end of the process before it was named
    slotDone,     // under its final name; the writer has yet to free it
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

// Only one thread names files at a time: the writer, or the game's thread when
// no writer could be started, or the detaching thread when the writer is gone.
ScreenshotNumbers numbers;
bool numbersListed;
char listedFolder[MAX_PATH];  // the slot's folder when it was listed

std::uint8_t* bufferOf(int slot) { return slot == 0 ? screenshotBuffer : moreScreenshotBuffers[slot - 1]; }

// The file a screenshot is written into before it gets its number: never a
// screenshot name, so a listing never counts it, and this process's own. The
// end of the process writes under a name of its own (see finishScreenshotsAtExit).
bool processEnding;
const char* partialName()
{
    static char names[2][48];
    char* name = names[processEnding];
    if (!name[0])
        std::snprintf(name, sizeof names[0], processEnding ? ".\\~screenshot.%lu.end.tmp" : ".\\~screenshot.%lu.tmp",
                      (unsigned long)GetCurrentProcessId());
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
    return WriteFile(file, bytes, size, &written, nullptr) && written == size;
}

// Renames a complete partial file to the lowest free number, without
// replacing: a name that something took since the listing (a file or a
// folder) is marked and the next free one tried. A partial file that is gone
// (another thread named it) or cannot be named is no screenshot.
void nameFile(Slot& slot, const char* partial)
{
    for (std::uint32_t number = numbers.firstFree(); number; number = numbers.firstFree()) {
        char relative[screenshotNameCapacity];
        formatScreenshotName(relative, number);
        const Path name(slot, relative);
        if (MoveFileExA(partial, name.text, 0)) {
            InterlockedExchange(&slot.state, slotDone);
            numbers.take(number);
            return;
        }
        if (GetFileAttributesA(name.text) == INVALID_FILE_ATTRIBUTES)
            break;  // not a name clash: the folder refuses the rename
        numbers.take(number);
    }
    DeleteFileA(partial);
}

// Writes the slot's picture completely under a partial name, then renames it
// to the lowest free number; a failed write leaves nothing behind. `held` is
// the state the slot has while its holder writes it.
void save(Slot& slot, LONG held = slotWriting)
{
    if (mustList(slot))
        listFolder(slot);
    std::uint8_t header[bmpHeaderBytes];
    fillScreenshotHeaders(header, slot.width, slot.height);
    if (!numbers.firstFree())
        return;

    const Path partialPath(slot, partialName());
    const char* partial = partialPath.text;
    // Shared for deletion only: a writer stopped with the file open leaves it
    // to be deleted by the end of the process, gone once the handle closes.
    HANDLE file = CreateFileA(partial, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    bool complete = writeAll(file, header, bmpFileHeaderBytes) &&
                    writeAll(file, header + bmpFileHeaderBytes, bmpInfoHeaderBytes) &&
                    writeAll(file, slot.buffer, slot.imageBytes);
    complete = CloseHandle(file) && complete;
    // Named by whoever holds the slot now: the end of the process may have
    // taken it over, and writes it again under its own partial name.
    if (!complete || InterlockedCompareExchange(&slot.state, slotNaming, held) != held) {
        DeleteFileA(partial);
        return;
    }
    nameFile(slot, partial);
}

// Under the lock (or at the end of the process): the oldest slot that waits
// for the disk, and with alsoWriting one that a writer has not named yet.
Slot* oldestQueued(bool alsoWriting = false)
{
    Slot* oldest = nullptr;
    for (Slot& slot : slots)
        if ((slot.state == slotQueued || (alsoWriting && slot.state == slotWriting)) &&
            (!oldest || std::int32_t(slot.order - oldest->order) < 0))
            oldest = &slot;
    return oldest;
}

// Writes the slot and gives it back to the game's thread; without the lock.
void saveAndFree(Slot& slot)
{
    save(slot);
    AcquireSRWLockExclusive(&lock);
    InterlockedExchange(&slot.state, slotFree);
    WakeAllConditionVariable(&slotFreed);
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

// Under the lock: a free slot with a buffer, waiting while all are busy.
Slot* takeFreeSlot()
{
    for (;;) {
        for (int i = 0; i < screenshotBufferCount; ++i) {
            if (bufferOf(i) && slots[i].state == slotFree) {
                slots[i].buffer = bufferOf(i);
                InterlockedExchange(&slots[i].state, slotFilling);
                return &slots[i];
            }
        }
        SleepConditionVariableSRW(&slotFreed, &lock, INFINITE, 0);
    }
}

}  // namespace

// Runs in the middle of the game's frame with the back buffer locked: nothing
// is allocated, the disk is left to the writer, and any failure just means no
// screenshot.
void writeScreenshot(const void* pixels, std::int32_t pitch, std::uint32_t surfaceWidth, std::uint32_t surfaceHeight)
{
    const std::int32_t width = settings.gWidth;
    const std::int32_t height = settings.gHeight;
    auto imageBytes = screenshotCopyBytes(width, height, pitch, surfaceWidth, surfaceHeight,
                                          screenshotBuffer ? screenshotBufferSize : 0);
    if (!pixels || !imageBytes)
        return;

    AcquireSRWLockExclusive(&lock);
    Slot* slot = takeFreeSlot();
    ReleaseSRWLockExclusive(&lock);

    convertScreenshotFast(slot->buffer, pixels, pitch, width, height);
    currentFolder(slot->folder);
    slot->width = width;
    slot->height = height;
    slot->imageBytes = *imageBytes;

    AcquireSRWLockExclusive(&lock);
    slot->listFolder = InterlockedExchange(&burstEnded, 0) != 0;
    slot->order = nextOrder++;
    InterlockedExchange(&slot->state, slotQueued);
    bool handedOver = writerRunning || startWriter();
    if (handedOver) {
        WakeConditionVariable(&workArrived);
        ReleaseSRWLockExclusive(&lock);
        return;
    }
    // No thread to be had: written here, as no writer is running to name files.
    InterlockedExchange(&slot->state, slotWriting);
    ReleaseSRWLockExclusive(&lock);
    saveAndFree(*slot);
}

void endScreenshotBurst() { InterlockedExchange(&burstEnded, 1); }

void waitForScreenshots()
{
    AcquireSRWLockExclusive(&lock);
    for (;;) {
        bool busy = false;
        for (Slot& slot : slots)
            busy = busy || slot.state != slotFree;
        if (!busy)
            break;
        SleepConditionVariableSRW(&slotFreed, &lock, INFINITE, 0);
    }
    ReleaseSRWLockExclusive(&lock);
}

void finishScreenshotsAtExit()
{
    // At the end of the process the platform stops the other threads, but
    // under Wine a thread stops only when a signal reaches it, a moment later:
    // the writer may still be in the middle of a file. So nothing of the
    // writer's is touched here but the slots. A slot it had not yet begun is
    // written here; one it was writing is taken over (it then drops its own
    // file, if it gets that far), each under a partial name of this path's
    // own; one it was naming is named. The writer's partial file, if it
    // stopped with it open, is deleted when that handle closes.
    // The writer may have been marking numbers: count them afresh. No lock:
    // a stopped thread may hold it.
    char writersPartial[48];
    lstrcpynA(writersPartial, partialName(), sizeof writersPartial);
    processEnding = true;
    numbersListed = false;
    // A slot the writer was naming holds a complete file under the writer's
    // partial name, older than the rest: named first (a writer still running
    // names it at most once with this, as only one rename of a file succeeds).
    for (Slot& slot : slots) {
        if (slot.state != slotNaming)
            continue;
        if (mustList(slot))
            listFolder(slot);
        nameFile(slot, Path(slot, writersPartial).text);
    }
    while (Slot* next = oldestQueued(true)) {
        if (InterlockedCompareExchange(&next->state, slotTaken, slotQueued) != slotQueued &&
            InterlockedCompareExchange(&next->state, slotTaken, slotWriting) != slotWriting)
            continue;  // the writer got to it first: named by it, or not at all
        save(*next, slotTaken);
        InterlockedExchange(&next->state, slotFree);
    }
    DeleteFileA(writersPartial);
    for (Slot& slot : slots)
        slot.state = slotFree;
    processEnding = false;
    writerRunning = false;
}
