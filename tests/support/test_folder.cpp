/*
 * Gives each test a temp folder of its own and fills it with built programs, settings and
 * fixtures. The folder lives as long as its TestFolder object: the constructor creates it or
 * throws, and the destructor deletes the whole tree. Files come from the running program's folder
 * or, for fixtures, from the source tree, whose paths are turned into Windows form first. The
 * current directory is switched for a scope and put back at its end.
 */
#include "test_folder.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Depth first, because RemoveDirectoryA only removes an empty folder. Failures are ignored, so a
// file still open leaves its parent folders behind.
void removeTree(const std::string& path)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string full = path + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(full);
            else
                DeleteFileA(full.c_str());
        } while (FindNextFileA(search, &entry));
        // Closed before the removal below, since an open search handle can keep the folder in use.
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

}  // namespace

std::string buildFolder()
{
    char module[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string path(module, length);
    return path.substr(0, path.find_last_of("\\/"));
}

TestFolder::TestFolder()
{
    static std::atomic<unsigned> counter;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::ostringstream name;
    // The process id separates programs running at once, the counter separates folders within one
    // program.
    name << temp << "morva-test-" << GetCurrentProcessId() << "-" << counter++ << "-" << GetTickCount();
    path_ = name.str();
    // This also fails when the folder already exists, so a test never starts in another's
    // leftovers.
    if (!CreateDirectoryA(path_.c_str(), nullptr))
        throw std::runtime_error("cannot create " + path_);
}

TestFolder::~TestFolder() { removeTree(path_); }

void TestFolder::write(const std::string& name, const std::string& contents) const
{
    std::ofstream out(file(name), std::ios::binary);
    out << contents;
}

bool TestFolder::exists(const std::string& name) const
{
    return GetFileAttributesA(file(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string TestFolder::read(const std::string& name) const
{
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void TestFolder::copyFromBuild(const std::string& name, const std::string& as) const
{
    std::string from = buildFolder() + "\\" + name;
    if (!CopyFileA(from.c_str(), file(as.empty() ? name : as).c_str(), FALSE))
        throw std::runtime_error("cannot copy " + from);
}

bool copySharedFile(const std::string& from, const std::string& to)
{
    // Up to 200 tries with 10 ms pauses: about two seconds before giving up.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (CopyFileA(from.c_str(), to.c_str(), FALSE))
            return true;
        if (GetLastError() != ERROR_SHARING_VIOLATION)
            return false;
        Sleep(10);
    }
    return false;
}

std::string privateTextureFixture(const std::string& name)
{
    // Created on the first call and kept until the program exits, so returned paths outlast a
    // single test.
    static TestFolder copies;
    std::string flat = name;  // a fixture of a subfolder ("codecs/png24.png") is copied flat
    for (char& c : flat)
        if (c == '/')
            c = '_';
    std::string copy = copies.file(flat);
    if (GetFileAttributesA(copy.c_str()) == INVALID_FILE_ATTRIBUTES)
        copySharedFile(MORVA_TEXTURE_FIXTURE(name), copy);
    return copy;
}

void TestFolder::populateGameFolder() const
{
    copyFromBuild("ddraw.dll");
    copyFromBuild("attach_host.exe");
    // Found first by CreateProcessA's search, so the system's regsvr32 never runs in a test.
    copyFromBuild("regsvr32_standin.exe", "regsvr32.exe");
}

HMODULE loadBuiltDdraw(const TestFolder& folder, const std::string& extraSettings)
{
    folder.write("morva.ini", "[Main]\nMultiCoreFix=0\nVideoFix=0\n" + extraSettings);
    // Lasts until LoadLibraryA has returned, then the former directory is restored.
    CurrentDirectory inFolder(folder.path());
    return LoadLibraryA((buildFolder() + "\\ddraw.dll").c_str());
}

std::string besideSource(const char* sourceFile, const std::string& relative)
{
    std::string path = sourceFile;
    // The + 1 keeps the separator: "/src/a.h" with "../t.tga" gives "/src/../t.tga", finally
    // "Z:\src\..\t.tga".
    path = path.substr(0, path.find_last_of("/\\") + 1) + relative;
    if (path[0] == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// The current directory belongs to the whole process, so nested scopes must end in reverse order.
CurrentDirectory::CurrentDirectory(const std::string& path)
{
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    previous_ = previous;
    SetCurrentDirectoryA(path.c_str());
}

CurrentDirectory::~CurrentDirectory() { SetCurrentDirectoryA(previous_.c_str()); }
