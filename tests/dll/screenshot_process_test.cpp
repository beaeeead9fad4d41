// Screenshots still waiting for the disk when the game stops: the game's
// process ending at once, and the library unloaded by FreeLibrary. Either way
// every screenshot taken is on disk, complete, and no partial file is left.
#include "child_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int width = 2560, height = 1440, frames = 12;  // large files: slow to write
constexpr std::size_t completeBytes = 54 + std::size_t(width) * 3 * height;

std::vector<std::string> entries(const TestFolder& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(folder.file(pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(entry.cFileName);
    while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
}

// The writer thread comes with the first screenshot: a player who never takes one gets none.
TEST(ScreenshotWriter, LoadingTheLibraryStartsNoThread)
{
    TestFolder folder;
    folder.populateGameFolder();
    folder.write("morva.ini", "[Main]\nMultiCoreFix=0\nVideoFix=0\n");
    Outcome outcome = runHost(folder, "threads");
    ASSERT_EQ(outcome.exitCode, 0u);
    std::string out = "\n";
    out += folder.read("host.out");
    ASSERT_NE(hostValue(out, "before"), "-1") << out;
    ASSERT_NE(hostValue(out, "before"), "missing") << out;
    EXPECT_EQ(hostValue(out, "after"), hostValue(out, "before")) << out;
}

class ScreenshotsAtTheEnd : public testing::TestWithParam<const char*> {};

TEST_P(ScreenshotsAtTheEnd, EveryScreenshotTakenIsCompleteOnDisk)
{
    TestFolder folder;
    folder.populateGameFolder();
    folder.write("morva.ini", "[Main]\nMultiCoreFix=0\nVideoFix=0\ngWidth=" + std::to_string(width) +
                                  "\ngHeight=" + std::to_string(height) + "\n");
    std::string arguments = "shots ";
    arguments.append(std::to_string(frames)).append(" ").append(GetParam());
    Outcome outcome = runHost(folder, arguments, 60000);
    ASSERT_TRUE(outcome.exitCode) << "the game did not end";
    std::string out = "\n";
    out += folder.read("host.out");
    EXPECT_EQ(*outcome.exitCode, 0u) << out;
    ASSERT_EQ(hostValue(out, "printscreen"), "1") << "PrintScreen never arrived:" << out;
    ASSERT_EQ(hostValue(out, "flipped"), std::to_string(frames)) << out;
    if (std::string(GetParam()) == "unload") {
        EXPECT_EQ(hostValue(out, "unloaded"), "1") << "the library stayed loaded:" << out;
    }
    // How many were on disk when the game stopped (the rest waited for the writer).
    RecordProperty("written_before_the_end", hostValue(out, "written_before_the_end"));

    std::string listing;
    for (const std::string& entry : entries(folder, "*"))
        listing += " " + entry;
    for (int n = 1; n <= frames; ++n) {
        std::string name = "screenshot";
        name.append(std::to_string(n)).append(".bmp");
        ASSERT_TRUE(folder.exists(name)) << name << out << "in the folder:" << listing;
        EXPECT_EQ(folder.read(name).size(), completeBytes) << name;
    }
    EXPECT_EQ(entries(folder, "screenshot*").size(), std::size_t(frames));
    EXPECT_TRUE(entries(folder, "*.tmp").empty()) << "a partial file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Ends, ScreenshotsAtTheEnd, testing::Values("exit", "unload"),
                         [](const auto& info) { return std::string(info.param) == "exit" ? "ProcessEnds" : "FreeLibrary"; });

}  // namespace
