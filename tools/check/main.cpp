// morva-check: loads every replacement texture the game would open, its
// TexturePath followed by the name, with the library's own loaders in the
// order the game tries them, and prints what the game would make of each
// name, then what it never opens. The verdict is the game's: the same code
// decides.
#include "pack_check.h"

#include "proxies/directdraw4_proxy.h"
#include "startup/settings.h"
#include "startup/system_ddraw.h"
#include "textures/device_formats.h"
#include "textures/formats/formats.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The entries of folder ("" for the current one) whose names begin with
// prefix, letter case ignored as the platform opens files, the prefix taken
// off; false when the folder cannot be listed.
bool listFolder(const std::string& folder, const std::string& prefix, std::vector<PackEntry>& entries)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;  // nothing begins with the prefix
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == ".." || name.size() < prefix.size() ||
            CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name.c_str(), int(prefix.size()), prefix.c_str(),
                           int(prefix.size())) != CSTR_EQUAL)
            continue;
        entries.push_back({name.substr(prefix.size()), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

// The game's own TexturePath, read from its settings file as the game reads it.
std::string gameTexturePath()
{
    char path[texturePathCapacity];
    if (GetPrivateProfileStringA(settingsSection, "TexturePath", "", path, sizeof path, settingsFile) == 0)
        return defaultTexturePath;
    return path;
}

// The format the file's first bytes hold, or empty when it cannot be read.
std::string sniffFile(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    unsigned char bytes[sniffedBytes];
    DWORD got = 0;
    const BOOL read = ReadFile(file, bytes, sizeof bytes, &got, nullptr);
    CloseHandle(file);
    return read ? sniffedFormat(bytes, got) : std::string();
}

// The system's own DirectDraw object, as the library wraps it in the game, at
// the normal cooperative level on a window never shown: the loaders make only
// system-memory textures, and the display mode is never touched.
IDirectDraw4* systemDirectDraw(HWND window)
{
    using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
    const auto create = systemFunction<Create>(SystemEntry::DirectDrawCreate);
    IDirectDraw* first = nullptr;
    if (!create || FAILED(create(nullptr, &first, nullptr)))
        return nullptr;
    IDirectDraw4* object = nullptr;
    if (FAILED(IDirectDraw_QueryInterface(first, IID_IDirectDraw4, reinterpret_cast<void**>(&object))))
        object = nullptr;
    IDirectDraw_Release(first);
    if (object && FAILED(IDirectDraw4_SetCooperativeLevel(object, window, DDSCL_NORMAL))) {
        IDirectDraw4_Release(object);
        object = nullptr;
    }
    return object;
}

HWND hiddenWindow()
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "morva-check";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, windowClass.lpszClassName, "morva-check", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

std::vector<std::string> tableExtensions()
{
    std::vector<std::string> extensions;
    for (const ReplacementFormat& format : replacementFormats)
        extensions.emplace_back(format.extension);
    return extensions;
}

// The folder's own spelling of file, or empty when the folder has no such file.
std::string listed(const PackName& name, const std::string& file)
{
    for (const std::string& candidate : name.files)
        if (candidate.size() == file.size() &&
            CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, candidate.c_str(), -1, file.c_str(), -1) == CSTR_EQUAL)
            return candidate;
    return {};
}

using Row = std::vector<std::string>;

enum class NameResult { whole, partly, none };

// Tries the name's files as the registry does, from texturePath + the name
// as the game forms the path, adding a row for each file found: refused,
// chosen, or not needed after the chosen one. Files are shown as the folder
// holds them, the TexturePath's prefix before the name.
NameResult checkName(const std::string& texturePath, const std::string& prefix, const PackName& name,
                     std::vector<Row>& rows)
{
    const std::string problem = unreachableNameProblem(name.name);
    if (!problem.empty()) {
        rows.push_back({shownName(name.name), "", "", "", "", "no marker can name it: " + problem});
        return NameResult::none;
    }
    const std::string base = texturePath + name.name;
    std::string label = name.name;  // only on the name's first row
    std::string chosen;
    bool partly = false;
    // One record for all of the name's files, emptied after each refusal, as the registry does.
    ReplacementTexture record{};
    record.currentFrame = -1;
    for (const ReplacementFormat& format : replacementFormats) {
        const std::string inFolder = listed(name, name.name + format.extension);
        const std::string file = prefix + (inFolder.empty() ? name.name + format.extension : inFolder);
        if (!chosen.empty()) {
            if (!inFolder.empty())
                rows.push_back({std::exchange(label, ""), file, "", "", "", "not used: " + chosen + " loads first"});
            continue;
        }
        LoadReport report;
        const bool loaded = format.load(base.c_str(), record, report);
        if (loaded) {
            const FormatAndNote text = splitLoadText(report.text);
            const DWORD levels = record.desc.dwMipMapCount ? record.desc.dwMipMapCount : 1;
            const std::string verdict = report.partial ? "loads only in part: " + text.note
                                        : text.note.empty() ? "OK"
                                                            : "OK, " + text.note;
            rows.push_back({std::exchange(label, ""), file, text.format,
                            std::to_string(record.desc.dwWidth) + "x" + std::to_string(record.desc.dwHeight),
                            std::to_string(levels), verdict});
            chosen = file;
            partly = report.partial;
        } else if (report.found) {
            // A file of another format than its name says: the loader's own
            // reason ("not a DDS file", "image type 78") would mislead.
            const std::string misnamed =
                misnamedProblem(file, sniffFile(base + format.extension), tableExtensions());
            rows.push_back({std::exchange(label, ""), file, "", "", "",
                            "refused: " + (misnamed.empty() ? std::string(report.text) : misnamed)});
        } else if (!inFolder.empty()) {
            rows.push_back({std::exchange(label, ""), file, "", "", "", "refused: the file cannot be opened"});
        }
        releaseLoaded(record);
    }
    if (chosen.empty()) {
        rows.push_back({std::exchange(label, ""), "", "", "", "", "not replaced: the game keeps its own texture"});
        return NameResult::none;
    }
    return partly ? NameResult::partly : NameResult::whole;
}

// The entries the game never opens, as a table of their own; the number of
// them that are mistakes.
std::size_t printIgnored(const std::string& prefix, const std::vector<IgnoredEntry>& ignored)
{
    if (ignored.empty())
        return 0;
    std::vector<Row> rows{{"IGNORED", "WHY"}};
    std::size_t mistakes = 0;
    for (const IgnoredEntry& entry : ignored) {
        rows.push_back({prefix + entry.name, entry.reason});
        mistakes += entry.mistake ? 1 : 0;
    }
    std::fputs(formatTable(rows).c_str(), stdout);
    return mistakes;
}

}  // namespace

int main(int argc, char** argv)
{
    const CheckCommand command = readCheckArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (command.kind == CheckCommand::help) {
        std::fputs(checkUsage, stdout);
        return 0;
    }
    if (command.kind == CheckCommand::refuse) {
        std::fprintf(stderr, "morva-check: %s\n%s", command.message.c_str(), checkUsage);
        return 2;
    }
    // The path as the game forms it: TexturePath, then the name, nothing mended.
    const std::string texturePath = command.texturePath.empty() ? gameTexturePath() : command.texturePath;
    const TexturePathParts parts = splitTexturePath(texturePath);
    if (const std::string warning = texturePathWarning(texturePath); !warning.empty())
        std::printf("%s\n", warning.c_str());
    const DWORD attributes = GetFileAttributesA(parts.folder.empty() ? "." : parts.folder.c_str());
    std::vector<PackEntry> entries;
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !listFolder(parts.folder, parts.prefix, entries)) {
        std::fprintf(stderr, "morva-check: no folder %s\n%s", parts.folder.c_str(), checkUsage);
        return 2;
    }
    std::vector<std::string> files;
    for (const PackEntry& entry : entries)
        if (!entry.folder)
            files.push_back(entry.name);
    const std::vector<PackName> names = groupPackFiles(files, tableExtensions());
    const std::vector<IgnoredEntry> ignored = ignoredPackEntries(entries, tableExtensions());
    if (names.empty()) {
        printIgnored(parts.prefix, ignored);
        std::printf("%s: no replacement file the game can use\n", texturePath.c_str());
        return 1;
    }

    realDirectDraw4 = systemDirectDraw(hiddenWindow());
    if (!realDirectDraw4) {
        std::fprintf(stderr, "morva-check: the system's DirectDraw cannot be had\n");
        return 1;
    }
    // Whether a compressed file stays compressed is the device's to say: a
    // device of this machine's, made as the game makes its own, tells it.
    // Without one the verdict names both outcomes.
    rememberFormatsOfANewDevice(realDirectDraw4);
    std::vector<Row> rows{{"NAME", "FILE", "FORMAT", "SIZE", "LEVELS", "RESULT"}};
    std::size_t loading = 0, partly = 0;
    for (const PackName& name : names) {
        const NameResult result = checkName(texturePath, parts.prefix, name, rows);
        loading += result != NameResult::none ? 1 : 0;
        partly += result == NameResult::partly ? 1 : 0;
    }
    std::fputs(formatTable(rows).c_str(), stdout);
    const std::size_t mistakes = printIgnored(parts.prefix, ignored);
    std::printf("%s: %u of %u names load", texturePath.c_str(), unsigned(loading), unsigned(names.size()));
    if (partly)
        std::printf(", %u of them only in part", unsigned(partly));
    if (mistakes)
        std::printf("; %u misnamed file%s ignored", unsigned(mistakes), mistakes == 1 ? "" : "s");
    std::printf("\n");
    IDirectDraw4_Release(realDirectDraw4);
    realDirectDraw4 = nullptr;
    return loading == names.size() && partly == 0 && mistakes == 0 ? 0 : 1;
}
