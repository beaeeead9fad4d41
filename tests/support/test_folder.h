#pragma once
// A fresh folder for one test case: the DLL as ddraw.dll, the programs a case
// starts, and the case's morva.ini and cam.cfg. Removed again afterwards.

#include <windows.h>

#include <string>

// The folder of the running test program, where the build puts the DLL and the hosts.
std::string buildFolder();

class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

    void write(const std::string& name, const std::string& contents) const;
    bool exists(const std::string& name) const;
    std::string read(const std::string& name) const;
    // Copies a file of the build folder in, optionally under another name.
    void copyFromBuild(const std::string& name, const std::string& as = {}) const;
    // ddraw.dll, attach_host.exe and the stand-in regsvr32.exe: what a game folder holds.
    void populateGameFolder() const;

private:
    std::string path_;
};

// Loads the built ddraw.dll into this process, attached in folder with the
// extra [Main] lines given; the fixes that would change this test process
// (affinity, codec registration) are off.
HMODULE loadBuiltDdraw(const TestFolder& folder, const std::string& extraSettings = {});

// A file of the source tree, by its path relative to the folder of sourceFile
// (pass __FILE__, the absolute Unix path of the build, which Wine shows as drive Z).
std::string besideSource(const char* sourceFile, const std::string& relative);

// The fixture files of tests/fixtures/textures.
#define MORVA_TEXTURE_FIXTURE(name) besideSource(__FILE__, "../fixtures/textures/" + std::string(name))

// CopyFileA of a file that another test program may be reading at the same
// moment: the loaders open their files without sharing, so a copy meets a
// sharing violation while one of them reads, and is tried again then.
bool copySharedFile(const std::string& from, const std::string& to);

// A fixture of tests/fixtures/textures as this program's own copy, made once:
// the loaders open their files without sharing, and other test programs copy
// or load the same fixtures at the same time, so neither side's open may be
// refused. Fixtures a loader opens itself are reached through this.
std::string privateTextureFixture(const std::string& name);

// Makes the current directory a folder for the scope's lifetime.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& path);
    ~CurrentDirectory();

private:
    std::string previous_;
};
