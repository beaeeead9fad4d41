// Screenshots still waiting for the disk when the game stops: the game's
// process ending at once, and the library unloaded by FreeLibrary. Runs in a
// prefix and on a display of its own (tests/CMakeLists.txt), so no other
// program's full screen disturbs it.
#include "child_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int width = 2560, height = 1440, frames = 12;  // large files: slow to write
constexpr std::size_t completeBytes = 54 + std::size_t(width) * 3 * height;
constexpr int screenshotBuffers = 3;  // at most this many wait for the disk at once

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

// The host counts the Flips that surely saw PrintScreen down (taken) and those
// around which the key changed (uncertain), so a screenshot never taken is
// told from one lost. Unloaded by FreeLibrary, the writer keeps the library
// until every screenshot is on disk. Ended at once, with the game's DirectDraw
// object still held (a hard exit: nothing of the library may wait or touch the
// heap then), the screenshots still in the buffers may be lost; never more
// than the buffers hold, never as a truncated file, under any name.
TEST_P(ScreenshotsAtTheEnd, EveryScreenshotTakenIsOnDiskOrInFlightAndNoneTruncated)
{
    const bool hardExit = std::string(GetParam()) == "exit";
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
    if (!hardExit) {
        EXPECT_EQ(hostValue(out, "unloaded"), "1") << "the library stayed loaded:" << out;
    }
    const int taken = std::stoi(hostValue(out, "taken"));
    const int uncertain = std::stoi(hostValue(out, "uncertain"));
    ASSERT_GT(taken, 0) << out;

    std::string listing;
    for (const std::string& entry : entries(folder, "*"))
        listing += " " + entry;
    // Named in the order taken, so what is on disk is screenshot1 to screenshotN.
    const int onDisk = int(entries(folder, "screenshot*").size());
    for (int n = 1; n <= onDisk; ++n) {
        std::string name = "screenshot";
        name.append(std::to_string(n)).append(".bmp");
        ASSERT_TRUE(folder.exists(name)) << name << out << "in the folder:" << listing;
        EXPECT_EQ(folder.read(name).size(), completeBytes) << name;
    }
    RecordProperty("taken", taken);
    RecordProperty("lost", taken - onDisk);
    EXPECT_LE(onDisk, taken + uncertain) << out << "in the folder:" << listing;
    const int mayBeLost = hardExit ? screenshotBuffers : 0;
    EXPECT_GE(onDisk, taken - mayBeLost) << out << "in the folder:" << listing;
    // A partial file deletes itself with its handle; only a complete picture
    // whose rename the exit cut off may stay under the partial name.
    for (const std::string& partial : entries(folder, "*.tmp"))
        EXPECT_EQ(folder.read(partial).size(), completeBytes) << "a truncated file was left: " << partial;
    EXPECT_LE(entries(folder, "*.tmp").size(), std::size_t(hardExit ? 1 : 0)) << listing;
}

INSTANTIATE_TEST_SUITE_P(Ends, ScreenshotsAtTheEnd, testing::Values("exit", "unload"),
                         [](const auto& info) { return std::string(info.param) == "exit" ? "ProcessEnds" : "FreeLibrary"; });

}  // namespace
