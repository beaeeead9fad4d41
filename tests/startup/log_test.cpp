// morva.log itself, in-process: written only when asked for, replaced at each
// start, capped with one last line, and never felt by the game: no last error
// changed, nothing shown when the file cannot be made.
#include "startup/log.h"
#include "startup/settings.h"

#include "test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

class LogFile : public testing::Test {
protected:
    void TearDown() override
    {
        closeLog();
        logCapBytes = defaultLogCapBytes;
        settings = saved;
    }
    // Opens the log in the test's folder with LogFile at value.
    void open(std::int32_t value)
    {
        settings.LogFile = value;
        CurrentDirectory here(folder.path());
        openLog(settings.LogFile != 0);
    }
    std::string written() const { return folder.exists("morva.log") ? folder.read("morva.log") : "<none>"; }

    Settings saved = settings;
    TestFolder folder;
};

TEST_F(LogFile, OffWritesNoFile)
{
    open(0);
    EXPECT_FALSE(logging());
    logLine("marker in texture %08x: %s", 0x1234u, "wall");
    closeLog();
    EXPECT_FALSE(folder.exists("morva.log"));
}

// The previous session's log is replaced, and each line is in the file as soon
// as it is logged (before the log is closed), so a crash loses nothing.
TEST_F(LogFile, OnReplacesTheLastLogAndWritesEachLineAtOnce)
{
    folder.write("morva.log", std::string(4000, 'x') + "\r\nthe last session\r\n");
    open(1);
    ASSERT_TRUE(logging());
    logLine("marker in texture %08x: %s", 0xC0FFEEu, "wall");
    std::vector<std::string> lines = linesOf(written());
    ASSERT_EQ(lines.size(), 2u) << written();
    EXPECT_EQ(lines[0].rfind("morva " MORVA_TEST_VERSION " log, started ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "marker in texture 00c0ffee: wall");

    closeLog();
    EXPECT_FALSE(logging());
    logLine("after the end");
    EXPECT_EQ(linesOf(written()).size(), 2u) << written();
}

// Any non-zero value turns the log on.
TEST_F(LogFile, AnyNonZeroValueTurnsItOn)
{
    for (std::int32_t value : {2, -1}) {
        open(value);
        EXPECT_TRUE(logging()) << value;
        closeLog();
    }
}

TEST_F(LogFile, SettingsAreListedAsRead)
{
    open(1);
    settings.gWidth = 1920;
    std::strcpy(settings.TexturePath, "pack\\");
    logSettings();
    closeLog();
    std::vector<std::string> lines = linesOf(written());
    std::vector<std::string> expected;
#define MORVA_EXPECT_SETTING(name, fallback) expected.push_back("setting " #name "=" + std::to_string(settings.name));
    MORVA_INTEGER_SETTINGS(MORVA_EXPECT_SETTING)
#undef MORVA_EXPECT_SETTING
    expected.push_back("setting TexturePath=pack\\");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(), "setting gWidth=1920"), expected.end());
}

// A line longer than the buffer is cut, still ending with its line end.
TEST_F(LogFile, ALongLineIsCutButStaysALine)
{
    open(1);
    logLine("%s", std::string(5000, 'n').c_str());
    logLine("next");
    closeLog();
    std::vector<std::string> lines = linesOf(written());
    ASSERT_EQ(lines.size(), 3u) << written().size();
    EXPECT_GT(lines[1].size(), 400u);
    EXPECT_LT(lines[1].size(), 1000u);
    EXPECT_EQ(lines[1].find_first_not_of('n'), std::string::npos);
    EXPECT_EQ(lines[2], "next");
}

struct CapCase {
    std::uint32_t cap;
    const char* stopLine;
};

class LogCap : public LogFile, public testing::WithParamInterface<CapCase> {};

// Past the cap one line says the log stopped and nothing follows: the file
// holds whole lines up to the cap, then that line.
TEST_P(LogCap, EndsWithOneStopLine)
{
    const CapCase& c = GetParam();
    logCapBytes = c.cap;
    open(1);
    const std::string line = "loaded res\\morva\\wall.tga: TGA, 32 bits, 256x256, 9 levels";
    const std::uint32_t lines = c.cap / std::uint32_t(line.size() + 2) + 10;
    for (std::uint32_t i = 0; i < lines; ++i)
        logLine("%s", line.c_str());
    EXPECT_FALSE(logging()) << "the log writes nothing once it stops";
    logLine("%s", line.c_str());
    closeLog();

    const std::string text = written();
    const std::string stop = std::string(c.stopLine) + "\r\n";
    EXPECT_LE(text.size(), c.cap + stop.size());
    ASSERT_GT(text.size(), stop.size());
    EXPECT_EQ(text.substr(text.size() - stop.size()), stop);
    EXPECT_GT(text.size(), c.cap - (line.size() + 2)) << "the log stopped before it was full";
    std::vector<std::string> all = linesOf(text);
    for (std::size_t i = 1; i + 1 < all.size(); ++i)
        ASSERT_EQ(all[i], line) << i;
}

const CapCase capCases[] = {
    {300, "log stopped: 300 bytes reached"},
    {defaultLogCapBytes, "log stopped: 1 MB reached"},
};
INSTANTIATE_TEST_SUITE_P(Caps, LogCap, testing::ValuesIn(capCases),
                         [](const auto& info) { return std::to_string(info.param.cap); });

// The log stopping while another thread writes: the file stays open until
// detach, so a line that thread is in the middle of can only ever reach
// morva.log. (Windows gives a closed handle's value to the next file opened,
// at once, so a write through a handle closed under it lands in whatever
// file that is.) Nothing more is written after the stop, from any thread.
// Whether the log still holds its file is seen from outside: it is shared
// for reading only, so the file cannot be deleted while it is open.
TEST_F(LogFile, AStopUnderAnotherThreadKeepsTheFileOpenUntilDetach)
{
    logCapBytes = 20000;
    open(1);
    ASSERT_TRUE(logging());
    std::atomic<bool> finish{false};
    std::atomic<int> linesAfterStop{0};
    std::thread other([&] {
        for (int i = 0; !finish; ++i) {
            const bool before = logging();
            logLine("line %d from another thread", i);
            if (!before)
                ++linesAfterStop;
        }
    });
    for (int i = 0; logging() && i < 1000000; ++i)
        logLine("line %d from the game's thread", i);
    EXPECT_FALSE(logging()) << "the cap was never reached";
    while (linesAfterStop < 2000)
        std::this_thread::yield();
    const std::string atStop = written();
    const std::string path = folder.file("morva.log");
    EXPECT_FALSE(DeleteFileA(path.c_str())) << "the log's file was closed when it stopped";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    for (int i = 0; i < 100; ++i)
        logLine("line %d after the stop", i);
    finish = true;
    other.join();

    EXPECT_EQ(written(), atStop) << "written to after the stop";
    const std::string stopLine = "log stopped: 20000 bytes reached";
    std::vector<std::string> lines = linesOf(atStop);
    EXPECT_LE(atStop.size(), logCapBytes + stopLine.size() + 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), stopLine), 1);
    for (const std::string& line : lines)
        EXPECT_TRUE(line.find(" from ") != std::string::npos || line == stopLine || line == lines[0]) << "[" << line << "]";

    closeLog();
    EXPECT_TRUE(DeleteFileA(path.c_str())) << "closed at detach";
}

// What the game's own calls see of the platform's last error is what the
// platform left: logging, opening and closing put it back.
TEST_F(LogFile, TheLastErrorIsKept)
{
    // Replacing an existing file is where the platform sets a last error of its own.
    folder.write("morva.log", "the last session\r\n");
    SetLastError(0xE0E0);
    open(1);
    EXPECT_EQ(GetLastError(), 0xE0E0u);
    ASSERT_TRUE(logging());
    SetLastError(ERROR_FILE_NOT_FOUND);
    logLine("mission %s opened", "miss1.mis");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    SetLastError(0xE1E1);
    closeLog();
    EXPECT_EQ(GetLastError(), 0xE1E1u);
}

// A folder in the log's place: no log, no message, and the last error kept.
TEST_F(LogFile, AnUnwritableLogIsSilentlyOff)
{
    ASSERT_TRUE(CreateDirectoryA(folder.file("morva.log").c_str(), nullptr));
    SetLastError(0xE2E2);
    open(1);
    EXPECT_EQ(GetLastError(), 0xE2E2u);
    EXPECT_FALSE(logging());
    logLine("nothing to write to");
    EXPECT_EQ(GetLastError(), 0xE2E2u);
    closeLog();
    EXPECT_EQ(GetFileAttributesA(folder.file("morva.log").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              DWORD(FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace
