// morva-mark, natively: the files it writes, decoded by ImageMagick, give back
// pixels that the library's own marker reader reads as the name asked for;
// and every argument the library could not use is refused.
//
// Decoding indices: the tool's palette gives index i the colour (i, 0, i), so
// ImageMagick's plain RGB output of a written file (convert FILE -depth 8 rgb:-)
// holds each pixel's index as its red byte, whatever ImageMagick makes of the
// palette, and a green byte of 0 and blue equal to red confirm that the colour
// came from the palette and not from a misread.
#include "mark_arguments.h"
#include "marker_image.h"
#include "textures/marker.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh, empty folder for one run, removed afterwards.
struct Folder {
    fs::path path;
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "morva-mark-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// Runs the built tool in `folder` with exactly these arguments (no shell, so
// any byte but zero reaches it), its output and errors caught in files.
Outcome runMark(const Folder& folder, const std::vector<std::string>& arguments)
{
    const fs::path out = folder.path.parent_path() / (folder.path.filename().string() + ".out");
    const fs::path err = folder.path.parent_path() / (folder.path.filename().string() + ".err");
    std::vector<char*> argv{const_cast<char*>(MORVA_MARK)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.path.c_str()) != 0 || !std::freopen(out.c_str(), "wb", stdout) ||
            !std::freopen(err.c_str(), "wb", stderr))
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Outcome run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.out = readAll(out);
    run.err = readAll(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

std::string capture(const std::string& command)
{
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

// What ImageMagick sees: "FORMAT WIDTH HEIGHT", and the pixels' palette indices.
struct Decoded {
    std::string identity;
    std::vector<std::uint8_t> indices;
    bool fromPalette = true;
};

Decoded decode(const fs::path& file)
{
    Decoded decoded;
    decoded.identity = capture("identify -format '%m %w %h' '" + file.string() + "' 2>&1");
    const std::string rgb = capture("convert '" + file.string() + "' -depth 8 rgb:- 2>/dev/null");
    for (std::size_t at = 0; at + 2 < rgb.size(); at += 3) {
        decoded.indices.push_back(std::uint8_t(rgb[at]));
        decoded.fromPalette = decoded.fromPalette && rgb[at + 1] == 0 && rgb[at + 2] == rgb[at];
    }
    return decoded;
}

// A name with its bytes above 0x7E as hexadecimal, for the test's messages.
std::string shown(const std::string& name)
{
    std::string text;
    for (unsigned char c : name) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        text += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : std::string(hex);
    }
    return "\"" + text + "\"";
}

struct RoundTrip {
    std::string name;
    unsigned width, height;
};

const RoundTrip roundTrips[] = {
    {"stone", 64, 64},
    {"stone", 25, 1},  // exactly the marker, all in one row
    {"stone", 1, 25},  // one byte a row: the marker runs down 25 rows
    {"a", 3, 7},       // odd width: PCX pads each line, BMP each row to 4 bytes
    {"flame", 5, 9},
    {"wall 01", 13, 11},
    {std::string("\xC0\xC1\xFF\xFE\xC3\xA9", 6), 7, 5},  // bytes that a PCX reads as counts
    {std::string(63, '\xFF') + "x" + std::string(70, 'z').substr(0, 63), 17, 17},  // the longest name, in runs
    {std::string(127, 'q'), 147, 1},
    {std::string(40, '\xC5'), 2, 61},
};

class MarkRoundTrip : public testing::TestWithParam<const char*> {};

TEST_P(MarkRoundTrip, DecodedPixelsNameTheFile)
{
    const std::string format = GetParam();
    for (const RoundTrip& c : roundTrips) {
        SCOPED_TRACE(testing::Message() << "name " << shown(c.name) << ", " << c.width << "x" << c.height);
        Folder folder;
        Outcome run = runMark(folder, {c.name, std::to_string(c.width), std::to_string(c.height), "--format", format,
                                       "-o", "marked." + format});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Decoded decoded = decode(folder.path / ("marked." + format));
        // BMP3: ImageMagick's name for a BMP with the 40-byte header the game's era wrote.
        EXPECT_EQ(decoded.identity,
                  (format == "pcx" ? "PCX " : "BMP3 ") + std::to_string(c.width) + " " + std::to_string(c.height));
        ASSERT_EQ(decoded.indices.size(), std::size_t(c.width) * c.height);
        EXPECT_TRUE(decoded.fromPalette) << "a colour that is not the tool's palette";
        EXPECT_EQ(parseMarker(decoded.indices.data(), decoded.indices.size()), c.name);
        // The rest: the checkerboard, which uses the palette's two ends only.
        const std::size_t markerEnd = markerNameOffset + c.name.size() + 1;
        std::size_t dark = 0, bright = 0;
        for (std::size_t i = markerEnd; i < decoded.indices.size(); ++i) {
            dark += decoded.indices[i] == checkerDark;
            bright += decoded.indices[i] == checkerBright;
        }
        EXPECT_EQ(dark + bright, decoded.indices.size() - markerEnd);
        if (c.width >= 16 && c.height >= 16) {
            EXPECT_TRUE(dark > 0 && bright > 0) << "no visible pattern";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MarkRoundTrip, testing::Values("pcx", "bmp"));

TEST(Mark, WritesNameDotFormatInTheCurrentFolderByDefault)
{
    for (const char* format : {"pcx", "bmp"}) {
        Folder folder;
        std::vector<std::string> arguments{"stone", "32", "16"};
        if (std::string(format) == "bmp")
            arguments.insert(arguments.end(), {"--format", "bmp"});
        Outcome run = runMark(folder, arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{std::string("stone.") + format});
        Decoded decoded = decode(folder.path / (std::string("stone.") + format));
        EXPECT_EQ(parseMarker(decoded.indices.data(), decoded.indices.size()), "stone");
    }
}

struct Refusal {
    std::vector<std::string> arguments;
    const char* says;  // a part of the message
};

const Refusal refusals[] = {
    {{}, "expected NAME WIDTH HEIGHT"},
    {{"stone", "64"}, "expected NAME WIDTH HEIGHT"},
    {{"stone", "64", "64", "extra"}, "expected NAME WIDTH HEIGHT"},
    {{"", "64", "64"}, "empty"},
    {{std::string(128, 'a'), "64", "64"}, "128 bytes"},
    {{"st\1one", "64", "64"}, "byte 01"},
    {{"walls/stone", "64", "64"}, "'/'"},
    {{"walls\\stone", "64", "64"}, "'\\'"},
    {{"c:stone", "64", "64"}, "':'"},
    // The game adds the extension: these would ask for stone.tga.tga and so on.
    {{"stone.tga", "64", "64"}, "NAME 'stone.tga' ends in .tga: the game adds the extension itself and would "
                                "look for stone.tga.tga; give stone"},
    {{"stone.TGA", "64", "64"}, "ends in .TGA"},
    {{"stone.bmp", "64", "64"}, "ends in .bmp"},
    {{"stone.dds", "64", "64"}, "ends in .dds"},
    {{"flame.avi", "64", "64"}, "ends in .avi"},
    {{"stone.png", "64", "64"}, "ends in .png"},
    {{"stone.jpg", "64", "64"}, "ends in .jpg"},
    {{"stone.jpeg", "64", "64"}, "ends in .jpeg"},
    {{"stone.pcx", "64", "64"}, "ends in .pcx"},
    {{"stone.gif", "64", "64"}, "ends in .gif"},
    {{"stone", "0", "64"}, "WIDTH '0'"},
    {{"stone", "64", "0"}, "HEIGHT '0'"},
    {{"stone", "abc", "64"}, "WIDTH 'abc'"},
    {{"stone", "12x", "64"}, "WIDTH '12x'"},
    {{"stone", "1.5", "64"}, "WIDTH '1.5'"},
    {{"stone", " 64", "64"}, "WIDTH ' 64'"},
    {{"stone", "64", "-5"}, "unknown option '-5'"},
    {{"stone", "8193", "64"}, "WIDTH '8193'"},
    {{"stone", "64", "99999999999"}, "HEIGHT '99999999999'"},
    {{"stone", "4294967297", "1"}, "WIDTH '4294967297'"},
    {{"stone", "24", "1"}, "needs 25"},  // one pixel short of the marker
    {{"stone", "4", "6"}, "needs 25"},
    {{std::string(127, 'n'), "12", "12"}, "needs 147"},
    {{"stone", "64", "64", "--format", "png"}, "format 'png'"},
    {{"stone", "64", "64", "--format"}, "--format needs a value"},
    {{"stone", "64", "64", "-o"}, "-o needs a value"},
    {{"stone", "64", "64", "-o", ""}, "-o needs a file name"},
    {{"stone", "64", "64", "--frobnicate"}, "unknown option '--frobnicate'"},
};

TEST(Mark, RefusesWhatTheLibraryCouldNotUse)
{
    for (const Refusal& r : refusals) {
        std::string arguments;
        for (const std::string& argument : r.arguments)
            arguments += shown(argument) + " ";
        SCOPED_TRACE(arguments);
        Folder folder;
        Outcome run = runMark(folder, r.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.rfind("morva-mark: ", 0), 0u) << run.err;
        EXPECT_TRUE(folder.entries().empty()) << "a refused call wrote a file";
    }
}

// A dot in a NAME is the author's own, unless what follows it is an image's
// extension: those names are taken as they are.
TEST(Mark, ANameWithADotButNoImageExtensionIsTaken)
{
    for (const char* name : {"wall.v2", "a.b", "stone.tga2", "tga", ".tga.old"}) {
        const MarkCommand command = readMarkArguments({name, "64", "64"});
        EXPECT_EQ(command.kind, MarkCommand::write) << name << ": " << command.message;
        EXPECT_EQ(command.request.name, name);
    }
}

TEST(Mark, HelpPrintsTheUsage)
{
    Folder folder;
    Outcome run = runMark(folder, {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("usage: morva-mark NAME WIDTH HEIGHT", 0), 0u) << run.out;
    // Every file the library loads as a replacement, with its format.
    for (const char* format : {"NAME.tga (TGA", "NAME.bmp (BMP", "NAME.dds (DDS", "NAME.avi (AVI video)",
                               "NAME.png (PNG)", "NAME.jpg (JPEG)"})
        EXPECT_NE(run.out.find(format), std::string::npos) << format << " in:\n" << run.out;
    EXPECT_TRUE(folder.entries().empty());
}

TEST(Mark, AFileThatCannotBeWrittenIsExitOne)
{
    Folder folder;
    Outcome run = runMark(folder, {"stone", "64", "64", "-o", "no-such-folder/stone.pcx"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot create no-such-folder/stone.pcx"), std::string::npos) << run.err;
}

// Bytes no command line can carry: the reader's rules themselves.
TEST(MarkName, ABytesZeroEndsTheFileNameAndIsRefused)
{
    EXPECT_TRUE(markNameProblem(std::string("st\0ne", 5)));
    EXPECT_FALSE(markNameProblem(std::string(127, '\xFE')));
    EXPECT_TRUE(markNameProblem(std::string(128, '\xFE')));
}

// The file layouts ImageMagick is lenient about: the game's reader may not be.
TEST(MarkLayout, PcxHeaderAndPaletteAsTheGameReadsThem)
{
    for (unsigned width : {1u, 2u, 7u, 64u}) {
        SCOPED_TRACE(width);
        const std::vector<std::uint8_t> pixels = markedPixels("a", width, 21 + 2);
        const std::vector<std::uint8_t> file = encodePcx(pixels, width, 21 + 2, markPalette());
        ASSERT_GT(file.size(), 128u + 769u);
        EXPECT_EQ(file[0], 0x0A);
        EXPECT_EQ(file[1], 5) << "version";
        EXPECT_EQ(file[2], 1) << "run-length encoded";
        EXPECT_EQ(file[3], 8) << "bits per pixel";
        EXPECT_EQ(file[65], 1) << "planes";
        const unsigned bytesPerLine = file[66] | file[67] << 8;
        EXPECT_EQ(bytesPerLine % 2, 0u);
        EXPECT_GE(bytesPerLine, width);
        EXPECT_LE(bytesPerLine, width + 1);
        EXPECT_EQ(file[file.size() - 769], 0x0C);
        const Palette palette = markPalette();
        EXPECT_TRUE(std::equal(palette.begin(), palette.end(), file.end() - 768));
    }
}

TEST(MarkLayout, BmpRowsArePaddedToFourBytes)
{
    for (unsigned width : {1u, 3u, 4u, 5u, 63u}) {
        SCOPED_TRACE(width);
        const unsigned height = 147 / width + 1;
        const std::vector<std::uint8_t> file =
            encodeBmp(markedPixels("b", width, height), width, height, markPalette());
        const auto word = [&](std::size_t at) {
            return std::uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | std::uint32_t(file[at + 3]) << 24);
        };
        EXPECT_EQ(file[28], 8) << "bits per pixel";
        EXPECT_EQ(word(10), 14u + 40u + 1024u) << "pixels after the 256-entry palette";
        EXPECT_EQ(word(46), 256u) << "colours used";
        EXPECT_EQ(file.size(), word(10) + std::size_t((width + 3) / 4 * 4) * height);
        EXPECT_EQ(word(2), file.size());
    }
}

}  // namespace
