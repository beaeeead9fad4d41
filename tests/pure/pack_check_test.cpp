// The pure parts of morva-check: its command line, the grouping of a folder's
// files into replacement names, unreachable names and the table.
#include "../../tools/check/pack_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The TexturePath is taken as the game takes its own: a folder without its
// last backslash is not mended (the game would open res\packstone.tga).
TEST(CheckArguments, OneTexturePathOrTheGamesOwn)
{
    struct { std::vector<std::string> arguments; CheckCommand::Kind kind; const char* texturePath; } cases[] = {
        {{}, CheckCommand::check, ""},
        {{"res\\pack\\"}, CheckCommand::check, "res\\pack\\"},
        {{"res\\pack"}, CheckCommand::check, "res\\pack"},
        {{"C:\\games\\res/pack/"}, CheckCommand::check, "C:\\games\\res/pack/"},
        {{"textures/pack"}, CheckCommand::check, "textures/pack"},
        {{"."}, CheckCommand::check, "."},
        {{"--help"}, CheckCommand::help, ""},
        {{"-h"}, CheckCommand::help, ""},
        {{"/?"}, CheckCommand::help, ""},
        {{"a", "b"}, CheckCommand::refuse, ""},
        {{"-v"}, CheckCommand::refuse, ""},
        {{""}, CheckCommand::refuse, ""},
    };
    for (auto& c : cases) {
        const CheckCommand command = readCheckArguments(c.arguments);
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(command.kind, c.kind) << shown;
        EXPECT_EQ(command.texturePath, c.texturePath) << shown;
        EXPECT_EQ(command.message.empty(), c.kind != CheckCommand::refuse) << shown;
    }
}

// Where the game's files lie and what their names begin with, and the
// warning for a TexturePath without its last separator.
TEST(CheckArguments, TheTexturePathAsTheGameUsesIt)
{
    struct { const char* texturePath, *folder, *prefix; bool warned; } cases[] = {
        {"res\\morva\\", "res\\morva\\", "", false},
        {"res\\mypack", "res\\", "mypack", true},
        {"res/pack/", "res/pack/", "", false},
        {"C:pack", "C:", "pack", true},
        {"pack", "", "pack", true},
        {"res\\tex_", "res\\", "tex_", true},
    };
    for (auto& c : cases) {
        const TexturePathParts parts = splitTexturePath(c.texturePath);
        EXPECT_EQ(parts.folder, c.folder) << c.texturePath;
        EXPECT_EQ(parts.prefix, c.prefix) << c.texturePath;
        EXPECT_EQ(!texturePathWarning(c.texturePath).empty(), c.warned) << c.texturePath;
    }
    EXPECT_EQ(texturePathWarning("res\\mypack"),
              "warning: TexturePath res\\mypack does not end in a backslash: the game puts each name straight after "
              "it, so for a texture named stone it opens res\\mypackstone.tga, not res\\mypack\\stone.tga; write "
              "res\\mypack\\ to use the folder");
}

TEST(PackFiles, GroupedByNameInTheOrderTheFormatsAreTried)
{
    const std::vector<std::string> extensions{".tga", ".bmp", ".dds", ".avi"};
    const std::vector<std::string> files{"wall.DDS", "Wall.tga", "readme.txt", "sky.avi", "sky.bmp", "a.b.tga",
                                         "tga",      ".bmp",     "stone.tga.bak", "STONE.TGA", "stone.bmp"};
    const std::vector<PackName> names = groupPackFiles(files, extensions);
    struct { const char* name; std::vector<std::string> files; } expected[] = {
        {"", {".bmp"}},
        {"a.b", {"a.b.tga"}},
        {"sky", {"sky.bmp", "sky.avi"}},
        {"STONE", {"STONE.TGA", "stone.bmp"}},
        {"wall", {"Wall.tga", "wall.DDS"}},  // the first spelling met names the group
    };
    ASSERT_EQ(names.size(), std::size(expected));
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i].name, expected[i].name) << i;
        EXPECT_EQ(names[i].files, expected[i].files) << i;
    }
    EXPECT_EQ(groupPackFiles(files, {".avi"}).size(), 1u) << "only the formats of the table count";
}

const std::vector<std::string> gameExtensions{".tga", ".bmp", ".dds", ".avi", ".png", ".jpg"};

// What the game never opens is named, with why: folders (it opens files
// directly in its folder), .jpeg (it asks for .jpg only) and other files.
TEST(PackFiles, EveryEntryTheGameNeverOpensIsNamed)
{
    const std::vector<PackEntry> entries{{"stone.tga"}, {"old", true},      {"wall.jpeg"}, {"readme.txt"},
                                         {"sky.JPG"},   {"Brick.JPEG"},     {"a.tga.bak"}, {"flame.AVI"}};
    const std::vector<IgnoredEntry> ignored = ignoredPackEntries(entries, gameExtensions);
    const std::string other = "not a replacement file: the game opens only .tga, .bmp, .dds, .avi, .png and .jpg files";
    struct { const char* name; std::string reason; bool mistake; } expected[] = {
        {"old\\", "a folder: the game opens only the files directly in the texture folder", false},
        {"wall.jpeg", "the game looks for .jpg, not .jpeg: rename it to wall.jpg", true},
        {"readme.txt", other, false},
        {"Brick.JPEG", "the game looks for .jpg, not .jpeg: rename it to Brick.jpg", true},
        {"a.tga.bak", other, false},
    };
    ASSERT_EQ(ignored.size(), std::size(expected));
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        EXPECT_EQ(ignored[i].name, expected[i].name) << i;
        EXPECT_EQ(ignored[i].reason, expected[i].reason) << i;
        EXPECT_EQ(ignored[i].mistake, expected[i].mistake) << i;
    }
}

// A file's content named by its first bytes, whatever its name says.
TEST(PackFiles, TheFormatAFileHoldsByItsFirstBytes)
{
    using Bytes = std::vector<unsigned char>;
    // A 24-bit TGA header, then the same header broken in each field that tells it.
    const Bytes tga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 32, 0, 24, 0x20};
    auto changed = [&](std::size_t at, unsigned char value) {
        Bytes b = tga;
        b[at] = value;
        return b;
    };
    struct { Bytes bytes; const char* format; } cases[] = {
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, "PNG"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, "JPEG"},
        {{'D', 'D', 'S', ' ', 124, 0, 0, 0}, "DDS"},
        {{'B', 'M', 0x36, 0, 0, 0}, "BMP"},
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, "GIF"},
        {{'G', 'I', 'F', '8', '7', 'a', 1, 0}, "GIF"},
        {{0x0A, 5, 1, 8, 0, 0}, "PCX"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, "AVI"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, ""},
        {tga, "TGA"},
        {changed(2, 10), "TGA"},                 // run-length
        {[&] { Bytes b = changed(1, 1); b[2] = 1; return b; }(), "TGA"},  // colour-mapped
        {changed(2, 1), ""},                     // colour-mapped without a colour map
        {changed(2, 78), ""},                    // no image type of the form
        {changed(16, 7), ""},                    // no depth of the form
        {Bytes(tga.begin(), tga.end() - 1), ""},  // shorter than a TGA header
        {{'h', 'e', 'l', 'l', 'o', '\n'}, ""},
        {{}, ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(sniffedFormat(c.bytes.data(), c.bytes.size()), c.format)
            << std::string(c.bytes.begin(), c.bytes.end());
}

// A file the game refused for being another format than its name says gets
// that as its reason, not the loader's ("colour-mapped TGA (image type 78)").
TEST(PackFiles, AFileOfAnotherFormatIsNamedAsSuch)
{
    struct { const char* file, *sniffed, *problem; } cases[] = {
        {"fake.tga", "PNG", "a PNG file named .tga: rename it to .png"},
        {"fake.TGA", "JPEG", "a JPEG file named .tga: rename it to .jpg"},
        {"fake.png", "JPEG", "a JPEG file named .png: rename it to .jpg"},
        {"fake.dds", "BMP", "a BMP file named .dds: rename it to .bmp"},
        {"fake.bmp", "TGA", "a TGA file named .bmp: rename it to .tga"},
        {"fake.jpg", "AVI", "an AVI file named .jpg: rename it to .avi"},
        {"fake.tga", "GIF", "a GIF file named .tga: the game loads no GIF files; convert it to TGA, BMP, DDS, PNG or JPEG"},
        {"fake.bmp", "PCX", "a PCX file named .bmp: the game loads no PCX files; convert it to TGA, BMP, DDS, PNG or JPEG"},
        {"real.tga", "TGA", ""},
        {"real.jpg", "JPEG", ""},
        {"odd.dds", "", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(misnamedProblem(c.file, c.sniffed, gameExtensions), c.problem) << c.file;
}

TEST(PackFiles, NamesNoMarkerCanCarry)
{
    EXPECT_EQ(unreachableNameProblem(std::string(127, 'a')), "");
    EXPECT_EQ(unreachableNameProblem(""), "");
    EXPECT_EQ(unreachableNameProblem(std::string(128, 'a')), "the name is 128 bytes long; a marker holds at most 127");
    EXPECT_EQ(unreachableNameProblem("a\1b"), "the name holds a byte 01, which ends the name in a marker");
    EXPECT_EQ(shownName(std::string(127, 'a')), std::string(127, 'a'));
    EXPECT_EQ(shownName(std::string(128, 'a')), std::string(40, 'a') + "...");
}

TEST(PackTable, ColumnsAsWideAsTheirWidestCell)
{
    EXPECT_EQ(formatTable({{"NAME", "FILE", "RESULT"}, {"stone", "stone.tga", "OK"}, {"", "x.bmp", "refused: 8 bits"}}),
              "NAME   FILE       RESULT\n"
              "stone  stone.tga  OK\n"
              "       x.bmp      refused: 8 bits\n");
    EXPECT_EQ(formatTable({{"a", "", ""}}), "a\n");
    EXPECT_EQ(formatTable({}), "");
}

TEST(PackTable, TheFormatAndItsNoteApart)
{
    struct { const char* text, *format, *note; } cases[] = {
        {"TGA, 24 bits", "TGA, 24 bits", ""},
        {"BMP, 24 bits; truncated at byte 80: 21 bytes", "BMP, 24 bits", "truncated at byte 80: 21 bytes"},
        {"", "", ""},
    };
    for (auto& c : cases) {
        const FormatAndNote split = splitLoadText(c.text);
        EXPECT_EQ(split.format, c.format) << c.text;
        EXPECT_EQ(split.note, c.note) << c.text;
    }
}

}  // namespace
