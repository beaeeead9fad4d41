// morva-skeleton, the built program, run as a pack author would run it: on a
// ZIP archive and a folder of images made by ImageMagick and zip, on hostile
// and damaged archives made by Python's zipfile, and on cut files
// (tests/fixtures/skeleton/make-fixtures.sh). Its stand-ins are read back with
// the library's own marker reader, its PNGs against ImageMagick's readings.
#include "child_process.h"
#include "test_folder.h"

#include "pcx_reader.h"
#include "textures/marker.h"

#include <gtest/gtest.h>

#include <wincodec.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string fixture(const std::string& name) { return besideSource(__FILE__, "../fixtures/skeleton/" + name); }

// Both paths are quoted so that a folder name with spaces stays one argument. Neither may end in a
// backslash, since the usual Windows argument parsing takes \" as a literal quote. Relative paths
// resolve against the test folder, which the hostile archive test relies on.
ConsoleRun runSkeleton(const TestFolder& folder, const std::string& source, const std::string& output)
{
    return runConsoleProgram(buildFolder() + "\\morva-skeleton.exe", "\"" + source + "\" \"" + output + "\"",
                             folder.path());
}

// Binary mode keeps the manifest's \r\n as it is on disk. A file that cannot be opened reads as an
// empty string, the same as an empty file, so callers learn of a missing image only from its
// failed decoding.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Every file under root, by its path relative to root.
std::set<std::string> filesUnder(const std::string& root, const std::string& relative = {})
{
    std::set<std::string> files;
    WIN32_FIND_DATAA found;
    // `relative` is either empty or ends in a backslash, so the pattern becomes root\* at the top
    // and root\fam\* one level down.
    HANDLE listing = FindFirstFileA((root + "\\" + relative + "*").c_str(), &found);
    // A folder that does not exist gives the same empty set as an empty one.
    if (listing == INVALID_HANDLE_VALUE)
        return files;
    do {
        const std::string name = found.cFileName;
        // Following these two entries would make the recursion go round in the same folder or
        // climb above root.
        if (name == "." || name == "..")
            continue;
        // The recursive call returns paths already relative to root, so they merge without another
        // prefix. A folder holding no files leaves no trace in the set.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            files.merge(filesUnder(root, relative + name + "\\"));
        else
            files.insert(relative + name);
    } while (FindNextFileA(listing, &found));
    FindClose(listing);
    return files;
}

// A 0x0 value with no bytes stands for a failed decoding. Two failures therefore compare equal,
// which is why the callers check the width of the expected side before they compare. Equality
// covers both sizes and every byte, alpha included.
struct Pixels {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> bgra;
    bool operator==(const Pixels&) const = default;
};

// A GIF, BMP or PNG file through the system's imaging component, or a PCX
// file through the tool's reader, as 32-bit BGRA.
Pixels decode(const std::string& path)
{
    Pixels pixels;
    const std::string bytes = readAll(path);
    // The comparison is case-sensitive and so expects a lower-case extension; the length check
    // keeps the subtraction from wrapping on short paths.
    if (path.size() > 4 && path.substr(path.size() - 4) == ".pcx") {
        PcxReading reading = readPcx(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        if (reading.ok)
            pixels = {reading.image.width, reading.image.height, std::move(reading.image.bgra)};
        return pixels;
    }
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&factory));
    // Each step runs only if the one before it succeeded, so the first failure stays in `result`
    // and control falls through to the common release below.
    if (SUCCEEDED(result))
        result = factory->CreateStream(&stream);
    // The stream reads from this memory without copying it, so `bytes` must live until the stream
    // is released further down.
    if (SUCCEEDED(result))
        result = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                              DWORD(bytes.size()));
    if (SUCCEEDED(result))
        result = factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    // Only the first frame is read, which for a GIF is its first picture.
    if (SUCCEEDED(result))
        result = decoder->GetFrame(0, &frame);
    if (SUCCEEDED(result))
        result = frame->GetSize(&pixels.width, &pixels.height);
    if (SUCCEEDED(result))
        result = factory->CreateFormatConverter(&converter);
    // Converting to one layout lets an 8-bit original, a PNG and the PCX reader's output be
    // compared byte for byte.
    if (SUCCEEDED(result))
        result = converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom);
    if (SUCCEEDED(result)) {
        // Rows are packed without padding: a 30x18 image has a stride of 120 bytes and takes 2160
        // in all.
        pixels.bgra.resize(std::size_t(pixels.width) * pixels.height * 4);
        result = converter->CopyPixels(nullptr, pixels.width * 4, UINT(pixels.bgra.size()), pixels.bgra.data());
    }
    // Released in the reverse order of creation; a step that was never reached left its pointer
    // null.
    for (IUnknown* object : {static_cast<IUnknown*>(converter), static_cast<IUnknown*>(frame),
                             static_cast<IUnknown*>(decoder), static_cast<IUnknown*>(stream),
                             static_cast<IUnknown*>(factory)})
        if (object)
            object->Release();
    // GetSize may have filled in the size before a later step failed, so it is cleared to keep a
    // width of 0 meaning failure.
    if (FAILED(result))
        pixels = {};
    return pixels;
}

// The marker a stand-in's pixels carry: its palette gives index i the red
// level i, so the red channel is the 8-bit image the game holds.
std::optional<std::string> markerIn(const Pixels& pixels)
{
    std::vector<std::uint8_t> indices;
    // Red is byte 2 of each BGRA pixel, so the indices come from bytes 2, 6, 10 and so on.
    for (std::size_t i = 2; i < pixels.bgra.size(); i += 4)
        indices.push_back(pixels.bgra[i]);
    return parseMarker(indices.data(), indices.size());
}

struct Made {
    const char* path;    // the stand-in, under the output folder
    const char* marker;  // and res\morva\<marker>.png
    const char* original;  // the fixture image it was made from
};

// A marker joins the last folder and the file's base name: fam\city\brick.pcx gives city_brick.
// The two images named obj\true would share obj_true, so the PCX has its extension added. The rows
// must stand in the order the tool lists them, because expectPack builds the manifest text from
// them in turn.
const Made packImages[] = {
    {"fam\\city\\brick.pcx", "city_brick", "brick"}, {"fam\\city\\sky.gif", "city_sky", "sky"},
    {"fam\\stone\\wood.bmp", "stone_wood", "wood"},  {"obj\\holes.gif", "obj_holes", "holes"},
    {"obj\\true.bmp", "obj_true", "true"},           {"obj\\true.pcx", "obj_true_pcx", "true"},
};

// A path without a dot comes back whole, as npos + 1 wraps to 0.
std::string extensionOf(const std::string& path) { return path.substr(path.rfind('.') + 1); }

// What a run over the pack must have written under `out`, `prefix` before
// each stand-in's path.
void expectPack(const std::string& out, const std::string& prefix)
{
    // The set collects each file the run should leave, and the manifest its exact text, while the
    // loop checks the images one by one.
    std::set<std::string> wanted = {"morva-skeleton.csv"};
    std::string manifest = "marker,path,width,height\r\n";
    for (const Made& made : packImages) {
        const std::string path = prefix + made.path;
        wanted.insert(path);
        wanted.insert("res\\morva\\" + std::string(made.marker) + ".png");
        const std::string kind = extensionOf(made.path);
        const Pixels original = decode(fixture("images/" + std::string(made.original) + "." + kind));
        ASSERT_GT(original.width, 0u) << made.original;
        const Pixels standIn = decode(out + "\\" + path);
        EXPECT_EQ(standIn.width, original.width) << path;
        EXPECT_EQ(standIn.height, original.height) << path;
        EXPECT_EQ(markerIn(standIn), made.marker) << path;
        const Pixels picture = decode(out + "\\res\\morva\\" + made.marker + ".png");
        // The reference is named after both base name and extension, such as
        // images/true-pcx.ref.png, since the BMP and the PCX share a base name.
        const Pixels reference = decode(fixture("images/" + std::string(made.original) + "-" + kind + ".ref.png"));
        ASSERT_GT(reference.width, 0u) << made.original;
        // Compared inside EXPECT_TRUE so that a mismatch prints the names rather than a dump of
        // the objects.
        EXPECT_TRUE(picture == reference) << made.marker << ".png differs from ImageMagick's reading of " << path;
        manifest += std::string(made.marker) + "," + path + "," + std::to_string(original.width) + "," +
                    std::to_string(original.height) + "\r\n";
    }
    // Comparing whole sets catches an unexpected extra file as well as a missing one.
    EXPECT_EQ(filesUnder(out), wanted);
    EXPECT_EQ(readAll(out + "\\morva-skeleton.csv"), manifest);
}

TEST(SkeletonTool, MakesAPackFromAZipArchive)
{
    TestFolder folder;
    const ConsoleRun run = runSkeleton(folder, fixture("pack.zip"), folder.file("pack"));
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    expectPack(folder.file("pack"), "");
    // An original that is not 8-bit is only remarked on: the exit code above is still 0.
    EXPECT_NE(run.out.find("obj\\true.pcx: 30x18 (not 8-bit palettised; the stand-in is)"), std::string::npos)
        << run.out;
}

// A game's folder: its .crf archives read as the folders of their names,
// loose images beside them; the output folder inside it and its texture
// folder (an earlier pack's replacements) left out.
TEST(SkeletonTool, MakesAPackFromAFolderWithArchives)
{
    TestFolder folder;
    // CreateDirectoryA makes one level at a time, so each parent comes before its child.
    CreateDirectoryA(folder.file("game").c_str(), nullptr);
    CreateDirectoryA(folder.file("game\\loose").c_str(), nullptr);
    // The same ZIP under another extension: its images should land under textures\, the archive's
    // base name.
    ASSERT_TRUE(CopyFileA(fixture("pack.zip").c_str(), folder.file("game\\textures.crf").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(fixture("images/brick.pcx").c_str(), folder.file("game\\loose\\stone.pcx").c_str(), FALSE));
    // GIF content under a .txt name: the final check on the remaining files shows that nothing was
    // made from it.
    ASSERT_TRUE(CopyFileA(fixture("images/sky.gif").c_str(), folder.file("game\\README.txt").c_str(), FALSE));
    // Spelled with capitals, unlike the res\morva the tool writes, so leaving it out must not
    // depend on case.
    CreateDirectoryA(folder.file("game\\Res").c_str(), nullptr);
    CreateDirectoryA(folder.file("game\\Res\\Morva").c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(fixture("images/wood.bmp").c_str(), folder.file("game\\Res\\Morva\\old.bmp").c_str(), FALSE));
    const std::string out = folder.file("game\\pack");
    const ConsoleRun run = runSkeleton(folder, folder.file("game"), out);
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    EXPECT_NE(run.out.find("left out Res\\Morva\\: the texture folder"), std::string::npos) << run.out;
    std::set<std::string> files = filesUnder(out);
    // Each expected file is struck off, and erase returning 1 proves it was there; whatever is
    // left at the end is unexpected.
    EXPECT_EQ(files.erase("loose\\stone.pcx"), 1u);
    EXPECT_EQ(files.erase("res\\morva\\loose_stone.png"), 1u);
    EXPECT_EQ(markerIn(decode(out + "\\loose\\stone.pcx")), "loose_stone");
    for (const Made& made : packImages) {
        EXPECT_EQ(files.erase("textures\\" + std::string(made.path)), 1u) << made.path;
        EXPECT_EQ(files.erase("res\\morva\\" + std::string(made.marker) + ".png"), 1u) << made.marker;
    }
    EXPECT_EQ(files, std::set<std::string>{"morva-skeleton.csv"});
}

// Names that would lead out of the output folder, or to a device, are
// refused one by one; nothing is written anywhere else.
TEST(SkeletonTool, WritesNothingOutsideItsFolderWhateverAnArchiveSays)
{
    TestFolder folder;
    CreateDirectoryA(folder.file("work").c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(fixture("hostile.zip").c_str(), folder.file("work\\hostile.zip").c_str(), FALSE));
    const ConsoleRun run = runSkeleton(folder, "work\\hostile.zip", "work\\out\\deep");
    // Exit code 1 means that something was skipped, though the pack was still written from the
    // rest.
    EXPECT_EQ(run.exitCode, 1u) << run.out;
    EXPECT_EQ(filesUnder(folder.path()),
              (std::set<std::string>{"work\\hostile.zip", "work\\out\\deep\\morva-skeleton.csv",
                                     "work\\out\\deep\\ok\\good.pcx", "work\\out\\deep\\res\\morva\\ok_good.png",
                                     "work\\out\\deep\\twice\\Brick.pcx",
                                     "work\\out\\deep\\res\\morva\\twice_brick.png"}));
    for (const char* said :
         {"skipped hostile.zip: ..\\evil.pcx: the name holds '..'", "skipped hostile.zip: C:\\x.pcx: the name holds ':'",
          "skipped hostile.zip: \\abs.pcx: the name is an absolute path",
          "skipped hostile.zip: a\\..\\..\\b.pcx: the name holds a backslash",
          "skipped hostile.zip: deep\\..\\..\\up.pcx: the name holds '..'",
          "skipped hostile.zip: nul.pcx: 'nul.pcx' names a Windows device",
          "skipped hostile.zip: com1\\x.gif: 'com1' names a Windows device",
          "skipped twice\\brick.pcx: another image in the pack has this path"})
        EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
    // Absolute names would land outside the listing above, so they are looked up directly.
    // \abs.pcx resolves on the current drive, which need not be C:. The check needs these paths to
    // be free before the run.
    for (const char* elsewhere : {"C:\\x.pcx", "\\abs.pcx", "C:\\abs.pcx"})
        EXPECT_EQ(GetFileAttributesA(elsewhere), INVALID_FILE_ATTRIBUTES) << elsewhere;
}

struct DamagedCase {
    const char* source;  // a fixture
    // The complete contents of the output folder, relative to it.
    std::set<std::string> written;
    // Pieces of the output to look for; one that ends after the colon checks only that the file
    // was named as skipped, not the reason.
    std::vector<std::string> said;
};

TEST(SkeletonTool, ReportsAndSkipsDamagedArchivesAndImages)
{
    // The first two sources are archives, the last a folder of loose files. Even cut.zip, which
    // yields no image, leaves a manifest with exit code 1.
    const DamagedCase cases[] = {
        {"damaged.zip",
         {"good.pcx", "res\\morva\\good.png", "morva-skeleton.csv"},
         {"skipped cut.pcx: no 256-colour palette at the end", "skipped changed.pcx: its bytes do not match",
          "skipped short.gif: "}},
        {"cut.zip",
         {"morva-skeleton.csv"},
         {"skipped cut.zip: a damaged archive: no ZIP directory", "no PCX, GIF or BMP image found"}},
        {"damaged",
         {"good.bmp", "res\\morva\\good.png", "morva-skeleton.csv"},
         {"skipped cut.bmp: the BMP holds fewer rows", "skipped cut.gif: the GIF does not end in its trailer",
          "skipped cut.pcx: ", "skipped png.gif: its content is not a GIF image"}},
    };
    for (const DamagedCase& c : cases) {
        // A new folder for each case, as the tool refuses an output folder that already holds
        // files.
        TestFolder folder;
        const ConsoleRun run = runSkeleton(folder, fixture(c.source), folder.file("out"));
        EXPECT_EQ(run.exitCode, 1u) << c.source << "\n" << run.out;
        EXPECT_EQ(filesUnder(folder.file("out")), c.written) << c.source;
        for (const std::string& said : c.said)
            EXPECT_NE(run.out.find(said), std::string::npos) << c.source << ": " << said << "\n" << run.out;
    }
}

// A folder already holding files may hold an author's edits: it is refused
// untouched, as are wrong arguments.
TEST(SkeletonTool, RefusesAFolderInUseAndWrongArguments)
{
    TestFolder folder;
    CreateDirectoryA(folder.file("out").c_str(), nullptr);
    folder.write("out\\edited.png", "an author's picture");
    ConsoleRun run = runSkeleton(folder, fixture("pack.zip"), folder.file("out"));
    // Exit code 2 marks a run refused outright, as opposed to 1 for a run that skipped something.
    EXPECT_EQ(run.exitCode, 2u) << run.out;
    EXPECT_NE(run.out.find("is not empty"), std::string::npos) << run.out;
    EXPECT_EQ(filesUnder(folder.file("out")), std::set<std::string>{"edited.png"});

    // Called directly because runSkeleton always passes two arguments.
    const std::string tool = buildFolder() + "\\morva-skeleton.exe";
    run = runConsoleProgram(tool, "only-one", folder.path());
    EXPECT_EQ(run.exitCode, 2u) << run.out;
    // The count is right here, but no such source exists in the test folder.
    run = runConsoleProgram(tool, "missing-source out2", folder.path());
    EXPECT_EQ(run.exitCode, 2u) << run.out;
    // Also a single argument, like the refused one above, yet it must succeed and print the usage.
    run = runConsoleProgram(tool, "--help", folder.path());
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    EXPECT_NE(run.out.find("usage: morva-skeleton SOURCE OUTDIR"), std::string::npos) << run.out;
}

}  // namespace
