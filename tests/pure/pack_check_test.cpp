// The pure parts of morva-check: its command line, the grouping of a folder's
// files into replacement names, unreachable names and the table.
#include "../../tools/check/pack_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CheckArguments, OneFolderOrTheGamesDefault)
{
    struct { std::vector<std::string> arguments; CheckCommand::Kind kind; const char* folder; } cases[] = {
        {{}, CheckCommand::check, "res\\morva\\"},
        {{"res\\pack\\"}, CheckCommand::check, "res\\pack\\"},
        {{"res\\pack"}, CheckCommand::check, "res\\pack\\"},
        {{"C:\\games\\res/pack/"}, CheckCommand::check, "C:\\games\\res/pack/"},
        {{"textures/pack"}, CheckCommand::check, "textures/pack/"},
        {{"."}, CheckCommand::check, ".\\"},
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
        EXPECT_EQ(command.folder, c.folder) << shown;
        EXPECT_EQ(command.message.empty(), c.kind != CheckCommand::refuse) << shown;
    }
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
