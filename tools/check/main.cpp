// morva-check: loads every replacement texture of a folder with the library's
// own loaders, in the order the game tries them, and prints what the game
// would make of each name. The verdict is the game's: the same code decides.
#include "pack_check.h"

#include "proxies/directdraw4_proxy.h"
#include "startup/system_ddraw.h"
#include "textures/device_formats.h"
#include "textures/formats/formats.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The files (not folders) directly in folder; false when it cannot be listed.
bool listFolder(const std::string& folder, std::vector<std::string>& files)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty folder
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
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

// Tries the name's files as the registry does, adding a row for each file
// found: refused, chosen, or not needed after the chosen one. True when one loads.
bool checkName(const std::string& folder, const PackName& name, std::vector<Row>& rows)
{
    const std::string problem = unreachableNameProblem(name.name);
    if (!problem.empty()) {
        rows.push_back({shownName(name.name), "", "", "", "", "no marker can name it: " + problem});
        return false;
    }
    const std::string base = folder + name.name;
    std::string label = name.name;  // only on the name's first row
    std::string chosen;
    // One record for all of the name's files, emptied after each refusal, as the registry does.
    ReplacementTexture record{};
    record.currentFrame = -1;
    for (const ReplacementFormat& format : replacementFormats) {
        const std::string inFolder = listed(name, name.name + format.extension);
        const std::string file = inFolder.empty() ? name.name + format.extension : inFolder;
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
            rows.push_back({std::exchange(label, ""), file, text.format,
                            std::to_string(record.desc.dwWidth) + "x" + std::to_string(record.desc.dwHeight),
                            std::to_string(levels), text.note.empty() ? "OK" : "OK, " + text.note});
            chosen = file;
        } else if (report.found) {
            rows.push_back({std::exchange(label, ""), file, "", "", "", std::string("refused: ") + report.text});
        } else if (!inFolder.empty()) {
            rows.push_back({std::exchange(label, ""), file, "", "", "", "refused: the file cannot be opened"});
        }
        releaseLoaded(record);
    }
    if (chosen.empty()) {
        rows.push_back({std::exchange(label, ""), "", "", "", "", "not replaced: the game keeps its own texture"});
        return false;
    }
    return true;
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
    const DWORD attributes = GetFileAttributesA(command.folder.c_str());
    std::vector<std::string> files;
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !listFolder(command.folder, files)) {
        std::fprintf(stderr, "morva-check: no folder %s\n%s", command.folder.c_str(), checkUsage);
        return 2;
    }
    const std::vector<PackName> names = groupPackFiles(files, tableExtensions());
    if (names.empty()) {
        std::printf("%s: no replacement files\n", command.folder.c_str());
        return 0;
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
    std::size_t loading = 0;
    for (const PackName& name : names)
        loading += checkName(command.folder, name, rows) ? 1 : 0;
    std::fputs(formatTable(rows).c_str(), stdout);
    std::printf("%s: %u of %u names load\n", command.folder.c_str(), unsigned(loading), unsigned(names.size()));
    IDirectDraw4_Release(realDirectDraw4);
    realDirectDraw4 = nullptr;
    return loading == names.size() ? 0 : 1;
}
