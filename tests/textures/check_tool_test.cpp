// morva-check, the built program, run as a player would run it: on texture
// packs made in fresh folders from the fixtures, good files and one bad file
// of each kind, its table read from its output and its exit status checked.
#include "child_process.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include "proxies/com.h"
#include "system_directdraw.h"
#include "textures/formats/formats.h"
#include "textures/replacement.h"

#include <cstdio>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using CheckRun = ConsoleRun;

// Runs the built program (morva-check.exe, morva-mark.exe) in folder with the
// arguments.
CheckRun runTool(const char* program, const std::string& folder, const std::string& arguments)
{
    return runConsoleProgram(buildFolder() + "\\" + program, arguments, folder);
}

CheckRun runCheck(const std::string& folder, const std::string& arguments)
{
    return runTool("morva-check.exe", folder, arguments);
}

// The output's lines with every run of spaces made one, so that a line reads
// "stone stone.tga TGA, 32 bits 5x3 2 OK" however wide the columns are.
std::vector<std::string> lines(const std::string& out)
{
    std::vector<std::string> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::string squeezed;
        for (char c : line) {
            if (c == '\r')
                continue;
            if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ')
                continue;
            squeezed += c;
        }
        while (!squeezed.empty() && squeezed.back() == ' ')
            squeezed.pop_back();
        result.push_back(squeezed);
    }
    return result;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void set16(std::string& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = char(value), bytes[at + 1] = char(value >> 8);
}
void set32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    set16(bytes, at, value), set16(bytes, at + 2, value >> 16);
}

// One file of a pack: a fixture under the pack's name, changed or not.
struct PackFile {
    std::string name;
    const char* fixture;
    std::function<void(std::string&)> change;
};

// A file without a fixture is a folder.
void makePack(const std::string& folder, const std::vector<PackFile>& files)
{
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const PackFile& file : files) {
        const std::string to = folder + "\\" + file.name;
        if (!file.fixture) {
            CreateDirectoryA(to.c_str(), nullptr);
            continue;
        }
        if (!file.change) {
            ASSERT_TRUE(copySharedFile(MORVA_TEXTURE_FIXTURE(file.fixture), to)) << file.fixture;
            continue;
        }
        std::string bytes = readFile(privateTextureFixture(file.fixture));
        ASSERT_FALSE(bytes.empty()) << file.fixture;
        file.change(bytes);
        std::ofstream(to, std::ios::binary) << bytes;
    }
}

// Good files of every kind; "sky" loads from its BMP after its TGA is refused.
const std::vector<PackFile> goodFiles{
    {"stone.tga", "tga32-top-down.tga", {}},
    {"brick.bmp", "bmp24-256x64.bmp", {}},
    {"metal.dds", "dds32-mips.dds", {}},
    {"flame.avi", "avi-cinepak.avi", {}},
    {"sky.tga", "tga-rle.tga", {}},
    {"sky.bmp", "bmp24-v3.bmp", {}},
    {"sky.dds", "dds32-single.dds", {}},
    {"notes.txt", "make-fixtures.sh", {}},  // no replacement: listed as ignored
};

const std::vector<std::string> goodTable{
    "NAME FILE FORMAT SIZE LEVELS RESULT",
    "brick brick.bmp BMP, 24 bits 256x64 8 OK",
    "flame flame.avi AVI video 64x32 5 OK",
    "metal metal.dds DDS, 32 bits 8x4 4 OK",
    "sky sky.tga refused: compressed (RLE) TGA is not supported (image type 10)",
    " sky.bmp BMP, 24 bits 5x3 2 OK",
    " sky.dds not used: sky.bmp loads first",
    "stone stone.tga TGA, 32 bits 5x3 2 OK",
    "IGNORED WHY",
    "notes.txt not a replacement file: the game opens only .tga, .bmp, .dds, .avi, .png and .jpg files",
};

const std::string longName(130, 'l');

// One bad file of each kind beside the good ones.
std::vector<PackFile> mixedFiles()
{
    std::vector<PackFile> files = goodFiles;
    files.push_back({"huge.tga", "tga32-top-down.tga", [](std::string& b) { set16(b, 12, 16384); }});
    files.push_back({"cut.bmp", "bmp24-256x64.bmp", [](std::string& b) { b.resize(20000); }});
    files.push_back({"stub.bmp", "bmp24-256x64.bmp", [](std::string& b) { b.resize(30); }});
    // A pixel format named by a four-character code no loader reads.
    files.push_back({"odd.dds", "dds32-single.dds", [](std::string& b) {
                         set32(b, 4 + 76, 0x4);
                         set32(b, 4 + 80, 0x44434241);  // "ABCD"
                     }});
    // A codec no decompressor knows, in the stream header and the format.
    files.push_back({"movie.avi", "avi-cinepak.avi", [](std::string& b) {
                         for (std::size_t at = b.find("cvid"); at != std::string::npos; at = b.find("cvid"))
                             b.replace(at, 4, "zzzz");
                     }});
    files.push_back({"square.avi", "avi-640x480.avi", {}});
    files.push_back({longName + ".tga", "tga32-top-down.tga", {}});
    return files;
}

const std::vector<std::string> mixedTable{
    "NAME FILE FORMAT SIZE LEVELS RESULT",
    "brick brick.bmp BMP, 24 bits 256x64 8 OK",
    "cut cut.bmp BMP, 24 bits 256x64 8 loads only in part: truncated at byte 20000: 29206 bytes of pixels missing, "
    "those texels are zero",
    "flame flame.avi AVI video 64x32 5 OK",
    "huge huge.tga refused: 16384x3: a side is over 8192",
    " not replaced: the game keeps its own texture",
    std::string(40, 'l') + "... no marker can name it: the name is 130 bytes long; a marker holds at most 127",
    "metal metal.dds DDS, 32 bits 8x4 4 OK",
    "movie movie.avi refused: codec missing: no decompressor for \"zzzz\", and the frames are not uncompressed",
    " not replaced: the game keeps its own texture",
    "odd odd.dds refused: unsupported pixel format \"ABCD\"",
    " not replaced: the game keeps its own texture",
    "sky sky.tga refused: compressed (RLE) TGA is not supported (image type 10)",
    " sky.bmp BMP, 24 bits 5x3 2 OK",
    " sky.dds not used: sky.bmp loads first",
    "square square.avi refused: 640x480: side 640 is not a power of two",
    " not replaced: the game keeps its own texture",
    "stone stone.tga TGA, 32 bits 5x3 2 OK",
    "stub stub.bmp refused: truncated at byte 30: shorter than the 54 bytes of the BMP headers",
    " not replaced: the game keeps its own texture",
    "IGNORED WHY",
    "notes.txt not a replacement file: the game opens only .tga, .bmp, .dds, .avi, .png and .jpg files",
};

// The table's lines: the output without its last line, the count.
std::vector<std::string> table(const CheckRun& run)
{
    std::vector<std::string> all = lines(run.out);
    if (!all.empty())
        all.pop_back();
    return all;
}

// The files as a pack in a fresh folder, checked with the argument: the exit
// status, the table and the count line after it.
void expectPackChecked(const std::vector<PackFile>& files, const std::string& argument, DWORD exitCode,
                       const std::vector<std::string>& wantTable, const std::string& count)
{
    TestFolder folder;
    makePack(folder.file("pack"), files);
    const CheckRun run = runCheck(folder.path(), argument);
    EXPECT_EQ(run.exitCode, exitCode) << run.out;
    EXPECT_EQ(table(run), wantTable) << run.out;
    EXPECT_EQ(lines(run.out).back(), count) << run.out;
}

TEST(CheckTool, AnAllGoodPackLoadsEveryNameAndExitsZero)
{
    expectPackChecked(goodFiles, "pack\\", 0, goodTable, "pack\\: 5 of 5 names load");
}

TEST(CheckTool, AMixedPackNamesEachRefusalAndExitsOne)
{
    expectPackChecked(mixedFiles(), "pack\\", 1, mixedTable, "pack\\: 6 of 12 names load, 1 of them only in part");
}

TEST(CheckTool, WithoutArgumentsTheGamesOwnFolderIsChecked)
{
    TestFolder folder;
    CreateDirectoryA(folder.file("res").c_str(), nullptr);
    makePack(folder.file("res\\morva"), {{"stone.tga", "tga32-top-down.tga", {}}});
    const CheckRun run = runCheck(folder.path(), "");
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{"NAME FILE FORMAT SIZE LEVELS RESULT",
                                                        "stone stone.tga TGA, 32 bits 5x3 2 OK",
                                                        "res\\morva\\: 1 of 1 names load"}))
        << run.out;
}

// What this machine's hardware device says of DXT1, asked here as the game
// would ask its own: 1 takes it, 0 does not, -1 no device can be had.
int deviceTakesDxt1()
{
    IDirectDraw4* directDraw = systemDirectDraw4();
    if (!directDraw)
        return -1;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = desc.dwHeight = 64;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
    IDirectDrawSurface4* target = nullptr;
    IDirect3D3* direct3D = nullptr;
    IDirect3DDevice3* device = nullptr;
    int takes = -1;
    if (SUCCEEDED(IDirectDraw4_CreateSurface(directDraw, &desc, &target, nullptr)) &&
        SUCCEEDED(IDirectDraw4_QueryInterface(directDraw, IID_IDirect3D3, reinterpret_cast<void**>(&direct3D))) &&
        SUCCEEDED(IDirect3D3_CreateDevice(direct3D, IID_IDirect3DHALDevice, target, &device, nullptr))) {
        int found = 0;
        auto note = [](DDPIXELFORMAT* format, void* context) CALLBACK -> HRESULT {
            if ((format->dwFlags & DDPF_FOURCC) && format->dwFourCC == MAKEFOURCC('D', 'X', 'T', '1'))
                *static_cast<int*>(context) = 1;
            return D3DENUMRET_OK;
        };
        if (SUCCEEDED(IDirect3DDevice3_EnumTextureFormats(device, note, &found)))
            takes = found;
        IDirect3DDevice3_Release(device);
    }
    if (direct3D)
        IDirect3D3_Release(direct3D);
    if (target)
        IDirectDrawSurface4_Release(target);
    return takes;
}

// The tool makes no game, but the verdict on a compressed file is the one
// the game would give on this machine: kept compressed where its device
// takes the format, not "decompressed" because the tool had no device.
TEST(CheckTool, ACompressedFileGetsTheVerdictOfThisMachinesDevice)
{
    const int takes = deviceTakesDxt1();
    const std::string verdict = takes == 1   ? "DDS, DXT1, kept compressed"
                                : takes == 0 ? "DDS, DXT1, decompressed to 32 bits"
                                             : "DDS, DXT1, kept compressed where the device takes DXT1, else "
                                               "decompressed to 32 bits";
    std::printf("this machine's device takes DXT1: %d\n", takes);
    expectPackChecked({{"glass.dds", "codecs/dxt1-mips.dds", {}}}, "pack\\", 0,
                      {"NAME FILE FORMAT SIZE LEVELS RESULT", "glass glass.dds " + verdict + " 64x32 7 OK"},
                      "pack\\: 1 of 1 names load");
}

// Verdicts that once misled an author, each in a pack of its own: the exit
// status and lines the output must hold. A file that loads only in part, one
// of another format than its name, an entry the game never opens, a folder
// with nothing usable: each is named, and each but a harmless extra file or
// folder fails the check.
struct Verdict {
    const char* what;
    std::vector<PackFile> files;
    DWORD exitCode;
    std::vector<std::string> lines;
};

const std::string ignoredOther =
    "not a replacement file: the game opens only .tga, .bmp, .dds, .avi, .png and .jpg files";
const std::string ignoredFolder = "a folder: the game opens only the files directly in the texture folder";
const std::string nothingUsable = "pack\\: no replacement file the game can use";

void cutBy(std::string& bytes, std::size_t end) { bytes.resize(bytes.size() - end); }

const Verdict verdicts[] = {
    {"a cut TGA",
     {{"cut.tga", "tga32-64x32.tga", [](std::string& b) { b.resize(70); }}},
     1,
     {"cut cut.tga TGA, 32 bits 64x32 6 loads only in part: truncated at byte 70: 8140 bytes of pixels missing, "
      "those texels are zero",
      "pack\\: 1 of 1 names load, 1 of them only in part"}},
    {"a cut 32-bit DDS",
     {{"cut.dds", "dds32-mips.dds", [](std::string& b) { b.resize(200); }}},
     1,
     {"cut cut.dds DDS, 32 bits 8x4 4 loads only in part: truncated at byte 200: 100 bytes of pixels missing, "
      "those texels are zero"}},
    {"a cut DXT1 DDS",
     {{"cut.dds", "codecs/dxt1-mips.dds", [](std::string& b) { b.resize(200); }}},
     1,
     {"pack\\: 1 of 1 names load, 1 of them only in part"}},
    // Wine's decoder hands out a PNG whose IEND chunk is cut off.
    {"a PNG without its end",
     {{"cut.png", "codecs/png24.png", [](std::string& b) { cutBy(b, 6); }}},
     1,
     {"cut cut.png PNG, 64x32 64x32 6 loads only in part: truncated at byte 473: the file ends before its IEND "
      "chunk, the decoder filled in the rest"}},
    // Wine's AVIFile opens a video cut in its frames, and plays what is left.
    {"a cut AVI",
     {{"flame.avi", "avi-cinepak.avi", [](std::string& b) { b.resize(6508); }}},
     1,
     {"flame flame.avi AVI video 64x32 5 loads only in part: truncated at byte 6508: 6508 bytes less than its "
      "header says, the frames there are missing"}},
    {"a PNG named .tga",
     {{"fake.tga", "codecs/png24.png", {}}},
     1,
     {"fake fake.tga refused: a PNG file named .tga: rename it to .png"}},
    {"a JPEG named .dds",
     {{"fake.dds", "codecs/jpeg-64x32.jpg", {}}},
     1,
     {"fake fake.dds refused: a JPEG file named .dds: rename it to .jpg"}},
    {"a TGA named .bmp",
     {{"fake.bmp", "tga24-top-down.tga", {}}},
     1,
     {"fake fake.bmp refused: a TGA file named .bmp: rename it to .tga"}},
    {"a GIF named .bmp",
     {{"anim.bmp", "bmp24-v3.bmp", [](std::string& b) { b = std::string("GIF89a\x05\0\x03\0\0\0\0;", 14); }}},
     1,
     {"anim anim.bmp refused: a GIF file named .bmp: the game loads no GIF files; convert it to TGA, BMP, DDS, PNG "
      "or JPEG"}},
    {"only a .jpeg",
     {{"stone.jpeg", "codecs/jpeg-64x32.jpg", {}}},
     1,
     {"IGNORED WHY", "stone.jpeg the game looks for .jpg, not .jpeg: rename it to stone.jpg", nothingUsable}},
    {"a .jpeg beside a good file",
     {{"stone.tga", "tga32-top-down.tga", {}}, {"wall.jpeg", "codecs/jpeg-64x32.jpg", {}}},
     1,
     {"wall.jpeg the game looks for .jpg, not .jpeg: rename it to wall.jpg",
      "pack\\: 1 of 1 names load; 1 misnamed file ignored"}},
    {"other files and a subfolder only",
     {{"readme.txt", "make-fixtures.sh", {}}, {"old", nullptr, {}}, {"old\\stone.tga", "tga32-top-down.tga", {}}},
     1,
     {"IGNORED WHY", "readme.txt " + ignoredOther, "old\\ " + ignoredFolder, nothingUsable}},
    {"an empty folder", {}, 1, {nothingUsable}},
};

TEST(CheckTool, EachOnceMisleadingVerdictIsRight)
{
    for (const Verdict& verdict : verdicts) {
        SCOPED_TRACE(verdict.what);
        TestFolder folder;
        makePack(folder.file("pack"), verdict.files);
        const CheckRun run = runCheck(folder.path(), "pack\\");
        EXPECT_EQ(run.exitCode, verdict.exitCode) << run.out;
        const std::vector<std::string> got = lines(run.out);
        for (const std::string& line : verdict.lines)
            EXPECT_NE(std::find(got.begin(), got.end(), line), got.end()) << line << "\nin:\n" << run.out;
    }
}

// The game puts each name straight after its TexturePath. Without its last
// backslash the files it opens are beside the folder, their names starting
// with the folder's: those are checked, with a warning, and the folder is
// one more entry the game never opens.
TEST(CheckTool, ATexturePathWithoutItsBackslashIsUsedAsTheGameUsesIt)
{
    const std::string warning = "warning: TexturePath res\\mypack does not end in a backslash: the game puts each "
                                "name straight after it, so for a texture named stone it opens "
                                "res\\mypackstone.tga, not res\\mypack\\stone.tga; write res\\mypack\\ to use "
                                "the folder";
    TestFolder folder;
    CreateDirectoryA(folder.file("res").c_str(), nullptr);
    makePack(folder.file("res\\mypack"), {{"stone.tga", "tga32-top-down.tga", {}}});
    makePack(folder.file("res"), {{"mypackwall.bmp", "bmp24-v3.bmp", {}}, {"other.tga", "tga32-top-down.tga", {}}});
    const std::vector<std::string> want{warning,
                                        "NAME FILE FORMAT SIZE LEVELS RESULT",
                                        "wall mypackwall.bmp BMP, 24 bits 5x3 2 OK",
                                        "IGNORED WHY",
                                        "mypack\\ " + ignoredFolder,
                                        "res\\mypack: 1 of 1 names load"};
    const CheckRun given = runCheck(folder.path(), "res\\mypack");
    EXPECT_EQ(given.exitCode, 0u) << given.out;
    EXPECT_EQ(lines(given.out), want) << given.out;

    // Without arguments the TexturePath is the game's own, from .\morva.ini.
    std::ofstream(folder.file("morva.ini")) << "[Main]\r\nTexturePath=res\\mypack\r\n";
    const CheckRun fromSettings = runCheck(folder.path(), "");
    EXPECT_EQ(fromSettings.exitCode, 0u) << fromSettings.out;
    EXPECT_EQ(lines(fromSettings.out), want) << fromSettings.out;
}

// morva-mark's help names the file of every format the library tries, from
// the library's own table, and the Windows build refuses a NAME with an
// extension the game would add a second time.
TEST(MarkTool, TheHelpNamesEveryReplacementFormatAndANameWithAnExtensionIsRefused)
{
    TestFolder folder;
    const CheckRun help = runTool("morva-mark.exe", folder.path(), "--help");
    EXPECT_EQ(help.exitCode, 0u) << help.out;
    for (const ReplacementFormat& format : replacementFormats)
        EXPECT_NE(help.out.find(std::string("NAME") + format.extension + " ("), std::string::npos)
            << format.extension << " in:\n" << help.out;
    const CheckRun named = runTool("morva-mark.exe", folder.path(), "stone.tga 64 64");
    EXPECT_EQ(named.exitCode, 2u) << named.out;
    EXPECT_NE(named.out.find("would look for stone.tga.tga"), std::string::npos) << named.out;
    EXPECT_EQ(GetFileAttributesA(folder.file("stone.tga.pcx").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(CheckTool, BadArgumentsExitTwoWithTheUsage)
{
    TestFolder folder;
    for (const char* arguments : {"one two", "--verbose", "missing-folder\\"}) {
        const CheckRun run = runCheck(folder.path(), arguments);
        EXPECT_EQ(run.exitCode, 2u) << arguments;
        EXPECT_NE(run.out.find("usage: morva-check [TEXTUREPATH]"), std::string::npos) << arguments << ": " << run.out;
    }
}

}  // namespace
