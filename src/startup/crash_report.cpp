/*
 * Writes a text report and a minidump when an unhandled exception reaches the process's top-level
 * filter, then passes the exception on. Installing saves the filter that was there, and that one
 * decides the outcome after ours has run. The text is collected in one static buffer and its file
 * closed before the dump is tried, so a fault while dumping still leaves the text on disk. The
 * display mode comes last. Settings noted from outside must be noted before the crash, as the
 * report only reads them.
 */
#include "crash_report.h"

#include "settings.h"

#include <dbghelp.h>  // the minidump's types only: the library is loaded at the crash

#include <cstdarg>
#include <cstdio>

#ifndef MORVA_VERSION
#define MORVA_VERSION "unknown"
#endif

namespace {

// A crashed process may have a broken heap: everything the filter needs is
// here, in fixed buffers, and nothing it calls of ours allocates.
bool installed;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter;
LONG volatile reporting;  // a crash inside the report goes straight on

struct NotedSetting {
    // Only the pointer is kept, so the string must live until the report is written; a literal
    // does.
    const char* name;
    std::int32_t value;
};
NotedSetting notedSettings[4];
unsigned notedCount;

char text[8192];
// Characters used, without the terminator: at most 8191, so the terminating null always fits.
unsigned textLength;

void append(const char* format, ...) __attribute__((format(printf, 1, 2)));
void append(const char* format, ...)
{
    if (textLength >= sizeof text - 1)
        return;
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(text + textLength, sizeof text - textLength, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length it wanted, not what it stored. With 8000 characters used, a
    // 300-character line gives 8300, past the buffer, so the length becomes 8191 and later appends
    // return at once.
    if (length > 0)
        textLength = textLength + unsigned(length) < sizeof text ? textLength + unsigned(length) : sizeof text - 1;
}

// "module+0xOFFSET", or the bare address outside every module.
void appendPlace(const char* label, const void* address)
{
    HMODULE module = nullptr;
    char path[MAX_PATH];
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module) ||
        !GetModuleFileNameA(module, path, sizeof path)) {
        append("%s: %p (in no module)\r\n", label, address);
        return;
    }
    const char* name = path;
    for (const char* at = path; *at; ++at)
        if (*at == '\\' || *at == '/')
            name = at + 1;
    // A module's handle is its load address, so the difference is an offset that holds wherever
    // the module was loaded: 0x00401234 in a module at 0x00400000 prints +0x1234.
    append("%s: %s+0x%lx (%s)\r\n", label, name,
           static_cast<unsigned long>(static_cast<const char*>(address) - reinterpret_cast<const char*>(module)), path);
}

void writeText(const EXCEPTION_POINTERS* exception)
{
    textLength = 0;
    const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
    append("morva %s: a crash the game did not handle\r\n", MORVA_VERSION);
    if (record) {
        append("exception code: 0x%08lx\r\n", static_cast<unsigned long>(record->ExceptionCode));
        appendPlace("faulting address", record->ExceptionAddress);
        // For an access violation the first parameter tells the kind of access and the second the
        // address touched, so both must be present.
        if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
            append("access: %s 0x%08lx\r\n",
                   record->ExceptionInformation[0] == 0   ? "reading"
                   : record->ExceptionInformation[0] == 8 ? "executing"
                                                          : "writing",
                   static_cast<unsigned long>(record->ExceptionInformation[1]));
    }
    append("thread: %lu\r\n", static_cast<unsigned long>(GetCurrentThreadId()));
// Expanded for the entries of the settings list: #name prints the setting's spelling,
// settings.name reads its current value, and the fallback goes unused.
#define MORVA_CRASH_SETTING(name, fallback) append("setting %s=%ld\r\n", #name, long(settings.name));
    MORVA_INTEGER_SETTINGS(MORVA_CRASH_SETTING)
#undef MORVA_CRASH_SETTING
    append("setting TexturePath=%s\r\n", settings.TexturePath);
    append("setting Thief2Extensions=%ld\r\n", long(settings.Thief2Extensions));
    for (unsigned i = 0; i < notedCount; ++i)
        append("setting %s=%ld\r\n", notedSettings[i].name, long(notedSettings[i].value));

    HANDLE file = CreateFileA(crashTextFileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text, textLength, &written, nullptr);
    CloseHandle(file);
}

void writeDump(EXCEPTION_POINTERS* exception)
{
    using WriteDump = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                    PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
    char path[MAX_PATH];
    const UINT folder = GetSystemDirectoryA(path, MAX_PATH);
    // The sizeof counts the terminator, 13 in all, so a folder of up to 247 characters fits. A
    // folder too long for the buffer returns the size it needs, which fails this test too.
    if (!folder || folder + sizeof "\\dbghelp.dll" > MAX_PATH)
        return;
    std::snprintf(path + folder, MAX_PATH - folder, "\\dbghelp.dll");
    HMODULE library = LoadLibraryA(path);
    if (!library)
        return;
    auto write = reinterpret_cast<WriteDump>(reinterpret_cast<void*>(GetProcAddress(library, "MiniDumpWriteDump")));
    // Created only once the function is found, so a library without it leaves no empty dump file.
    HANDLE file = write ? CreateFileA(crashDumpFileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)
                        : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
        return;  // the library stays: the process is ending
    MINIDUMP_EXCEPTION_INFORMATION where{GetCurrentThreadId(), exception, FALSE};
    write(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, exception ? &where : nullptr, nullptr,
          nullptr);
    CloseHandle(file);
}

// The desktop's own mode, where the game's is still on the screen (the
// desktop's gamma ramp has its own crash filter, with the gamma control).
void putBackDesktopMode()
{
    DEVMODEA current{}, desktop{};
    current.dmSize = desktop.dmSize = sizeof(DEVMODEA);
    // The registry holds the desktop's stored mode, which a temporary mode change leaves alone.
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current) ||
        !EnumDisplaySettingsA(nullptr, ENUM_REGISTRY_SETTINGS, &desktop))
        return;
    if (current.dmPelsWidth != desktop.dmPelsWidth || current.dmPelsHeight != desktop.dmPelsHeight ||
        current.dmBitsPerPel != desktop.dmBitsPerPel)
        ChangeDisplaySettingsA(nullptr, 0);
}

}  // namespace

LONG WINAPI crashReportFilter(EXCEPTION_POINTERS* exception)
{
    // The exchange returns the old value, so only the first crash gets 0 and reports; a second
    // thread crashing meanwhile goes straight to the earlier filter.
    if (InterlockedExchange(&reporting, 1) == 0) {
        writeText(exception);
        writeDump(exception);
        putBackDesktopMode();
    }
    return previousFilter ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void noteCrashSetting(const char* name, std::int32_t value)
{
    // With all four slots taken, a further note is dropped.
    if (notedCount < sizeof notedSettings / sizeof notedSettings[0])
        notedSettings[notedCount++] = {name, value};
}

void startCrashReport()
{
    // A second install would save our own filter as the previous one, and a crash would then call
    // it without end.
    if (!settings.CrashDump || installed)
        return;
    previousFilter = SetUnhandledExceptionFilter(crashReportFilter);
    installed = true;
}

void endCrashReport()
{
    // Cleared before the check below, since notes are taken even when the filter was never
    // installed.
    notedCount = 0;
    if (!installed)
        return;
    // Put back only where ours is still the top: one set over it since would be cut out.
    LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(previousFilter);
    if (current != crashReportFilter)
        SetUnhandledExceptionFilter(current);
    installed = false;
    previousFilter = nullptr;
}
