// FrameLog in-process on Wine's Win32: what the game's thread does at each
// frame (never a file call, never a wait, however slow the disk), the lines
// the writer makes of it, the cap, and frames after the writer went idle.
#include "present/frame_log.h"
#include "startup/settings.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Frame n ends at n ms and lasts 1 ms, in ticks of the counter the log reads.
FrameRecord frameNumber(std::int64_t n)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const std::int64_t ms = frequency.QuadPart / 1000;
    FrameRecord record;
    record.end = n * ms;
    record.frame = ms;
    return record;
}

// Each case in a fresh folder, with the log as a freshly loaded library has it.
class FrameLogFile : public testing::Test {
protected:
    void SetUp() override
    {
        settings.FrameLog = 1;
        closeFrameLogAtUnload();
    }
    void TearDown() override
    {
        stopFrameLog();
        closeFrameLogAtUnload();
        frameLogPlatform = {WriteFile};
        frameLogCapLines = defaultFrameLogCapLines;
        settings.FrameLog = 0;
    }
    std::vector<std::string> lines() const { return linesOf(folder.read("morva-frames.csv")); }

    TestFolder folder;
    CurrentDirectory inGameFolder{folder.path()};
};

// A disk that takes as long as the test says: each write waits until the test
// lets the disk go. It stands for a slow or stalled disk on Windows (a USB
// stick, a network folder, a disk spun down), where WriteFile blocks its
// caller for as long as the device takes.
HANDLE diskFree;
DWORD gameThread;
volatile LONG writesOnTheGamesThread;

BOOL WINAPI slowWrite(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (GetCurrentThreadId() == gameThread)
        InterlockedIncrement(&writesOnTheGamesThread);
    WaitForSingleObject(diskFree, INFINITE);
    return WriteFile(file, bytes, size, written, overlapped);
}

constexpr std::int64_t slowFrames = 3 * std::int64_t(frameLogRingCapacity);

DWORD WINAPI playFrames(void*)
{
    for (std::int64_t n = 0; n < slowFrames; ++n)
        logFrame(frameNumber(n));
    return 0;
}

TEST_F(FrameLogFile, ASlowDiskNeverHoldsAFrameItsLinesAreDroppedAndCounted)
{
    diskFree = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    frameLogPlatform.writeFile = slowWrite;
    writesOnTheGamesThread = 0;
    startFrameLog();

    // The game's frames on a thread of their own, so a frame that waited for
    // the disk shows as a hang here rather than one of the test itself.
    HANDLE game = CreateThread(nullptr, 0, playFrames, nullptr, CREATE_SUSPENDED, &gameThread);
    ASSERT_NE(game, nullptr);
    ResumeThread(game);
    const bool played = WaitForSingleObject(game, 10000) == WAIT_OBJECT_0;
    EXPECT_TRUE(played) << "the frames waited for the disk";
    EXPECT_EQ(writesOnTheGamesThread, 0) << "a file call on the game's thread";
    const std::uint32_t dropped = framesWithoutALine();
    EXPECT_GE(dropped, std::uint32_t(slowFrames - 2 * std::int64_t(frameLogRingCapacity)));

    SetEvent(diskFree);
    if (!played)
        WaitForSingleObject(game, INFINITE);
    CloseHandle(game);
    stopFrameLog();
    CloseHandle(diskFree);

    // Every frame is in the file: a line, or counted where its line is missing.
    const std::vector<std::string> all = lines();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0], "time_ms,frame_ms,flip_ms,composite_ms,limiter_ms,screenshot");
    std::int64_t written = 0, counted = 0;
    double last = -1;
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i][0] == '#') {
            unsigned long n = 0;
            ASSERT_EQ(std::sscanf(all[i].c_str(), "# %lu frames without a line here", &n), 1) << all[i];
            counted += std::int64_t(n);
            continue;
        }
        const double time = std::atof(all[i].c_str());
        EXPECT_GT(time, last) << all[i];
        last = time;
        ++written;
    }
    EXPECT_EQ(written + counted, slowFrames);
    EXPECT_EQ(counted, std::int64_t(dropped));
    EXPECT_GT(written, 0);
}

TEST_F(FrameLogFile, StopsAtItsCapWithALastLineSayingSo)
{
    frameLogCapLines = 100;
    startFrameLog();
    for (std::int64_t n = 0; n < 300; ++n)
        logFrame(frameNumber(n));
    stopFrameLog();
    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 1u + 100u + 1u);
    EXPECT_EQ(all[1], "0.000,1.000,0.000,0.000,0.000,0");
    EXPECT_EQ(all[100], "99.000,1.000,0.000,0.000,0.000,0");
    EXPECT_EQ(all[101], "# the frame log stops here: 100 frames, its limit");
    EXPECT_EQ(framesWithoutALine(), 0u);
}

TEST_F(FrameLogFile, FramesAfterAPauseLongerThanTheWritersIdleTimeStillGetTheirLines)
{
    startFrameLog();
    for (std::int64_t n = 0; n < 10; ++n)
        logFrame(frameNumber(n));
    Sleep(1500);  // the writer has ended meanwhile; the next frame starts another
    for (std::int64_t n = 10; n < 20; ++n)
        logFrame(frameNumber(n));
    Sleep(200);
    EXPECT_EQ(lines().size(), 21u) << "written before the game let go";
    stopFrameLog();
    EXPECT_EQ(lines().size(), 21u);
}

TEST_F(FrameLogFile, TheProcesssNextDirectDrawObjectAppends)
{
    startFrameLog();
    logFrame(frameNumber(1));
    stopFrameLog();
    startFrameLog();
    logFrame(frameNumber(2));
    stopFrameLog();
    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].substr(0, 6), "1.000,");
    EXPECT_EQ(all[2].substr(0, 6), "2.000,");
}

TEST_F(FrameLogFile, OffMeansNoFileAndNoThread)
{
    settings.FrameLog = 0;
    startFrameLog();
    EXPECT_FALSE(frameLogging());
    logFrame(frameNumber(1));
    stopFrameLog();
    EXPECT_FALSE(folder.exists("morva-frames.csv"));
}

}  // namespace
