// The built ddraw.dll attached to a child process started from a fresh game
// folder: exit codes, error boxes and the process-wide fixes.
#include "child_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char resolutionBox[] = "morva requires a resolution above 640x480";
const char camCfgBox[] = "Resolution in cam.cfg does not match that given in morva.ini";
const char incompatibleBox[] = "Trying to use thief 2 extensions, but the exe version is incompatible";

struct ProcessCase {
    const char* name;
    const char* ini;
    const char* camCfg;      // nullptr: no cam.cfg
    DWORD exitCode;
    const char* boxText;     // nullptr: no box may appear
};

const char quiet[] = "[Main]\nMultiCoreFix=0\nVideoFix=0\n";

const ProcessCase processCases[] = {
    {"defaults_start", nullptr, nullptr, 0, nullptr},
    {"menu_resolution_refused", "[Main]\ngWidth=640\ngHeight=480\n", nullptr, 1, resolutionBox},
    {"menu_resolution_refused_before_cam_cfg", "[Main]\ngWidth=640\ngHeight=480\n", "game_screen_size 1024 768\n", 1,
     resolutionBox},
    {"smaller_width_accepted", "[Main]\ngWidth=640\ngHeight=400\nVideoFix=0\n", nullptr, 0, nullptr},
    {"cam_cfg_agrees", "[Main]\ngWidth=1024\ngHeight=768\nVideoFix=0\n", "game_screen_size 1024 768\n", 0, nullptr},
    {"cam_cfg_disagrees", "[Main]\ngWidth=800\ngHeight=600\n", "game_screen_size 1024 768\n", DWORD(-1), camCfgBox},
    {"cam_cfg_disagrees_with_defaults", nullptr, "fov 90\ngame_screen_size  1024  768\n", DWORD(-1), camCfgBox},
    {"cam_cfg_trailing_space_ignored", "[Main]\nVideoFix=0\n", "game_screen_size 1024 768 \n", 0, nullptr},
    {"extensions_off", "[Main]\nThief2Extensions=0\nVideoFix=0\n", nullptr, 0, nullptr},
    {"extensions_1", "[Main]\nThief2Extensions=1\nVideoFix=0\n", nullptr, 0, nullptr},
    // The host is not the game's executable: mode 1 stays off quietly, mode 2 refuses.
    {"extensions_2_other_executable", "[Main]\nThief2Extensions=2\nVideoFix=0\n", nullptr, DWORD(-1), incompatibleBox},
    {"extensions_5_ends_silently", "[Main]\nThief2Extensions=5\n", nullptr, DWORD(-1), nullptr},
    {"extensions_minus_1_ends_silently", "[Main]\nThief2Extensions=-1\n", nullptr, DWORD(-1), nullptr},
    {"huge_resolution_still_starts", "[Main]\ngWidth=100000\ngHeight=100000\nVideoFix=0\n",
     "game_screen_size 100000 100000\n", 0, nullptr},
};

class ProcessOutcome : public testing::TestWithParam<ProcessCase> {};

TEST_P(ProcessOutcome, ExitCodeAndBox)
{
    const ProcessCase& c = GetParam();
    TestFolder folder;
    folder.populateGameFolder();
    if (c.ini)
        folder.write("morva.ini", c.ini);
    if (c.camCfg)
        folder.write("cam.cfg", c.camCfg);

    Outcome outcome = runHost(folder);
    ASSERT_TRUE(outcome.exitCode) << "the host did not end";
    EXPECT_EQ(*outcome.exitCode, c.exitCode);
    if (!c.boxText) {
        EXPECT_FALSE(outcome.box) << "unexpected box: " << outcome.box->text;
        return;
    }
    ASSERT_TRUE(outcome.box) << "no error box";
    EXPECT_EQ(outcome.box->title, "Error");
    EXPECT_EQ(outcome.box->text, c.boxText);
    EXPECT_FALSE(outcome.box->hasOwner);
    EXPECT_TRUE(outcome.box->onlyOk);
    // A refused start never reaches the codec registration.
    EXPECT_FALSE(folder.exists("regsvr32.log"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessOutcome, testing::ValuesIn(processCases),
                         [](const auto& info) { return std::string(info.param.name); });

class GameFolder : public testing::Test {
protected:
    void SetUp() override { folder.populateGameFolder(); }
    TestFolder folder;
};

// The stand-in may still be running when the host has ended.
std::string waitForFile(const TestFolder& folder, const std::string& name)
{
    for (int i = 0; i < 250 && !folder.exists(name); ++i)
        Sleep(20);
    Sleep(50);
    return folder.exists(name) ? folder.read(name) : std::string();
}

TEST_F(GameFolder, ExtensionsOutOfRangeStopBeforeTheFixes)
{
    folder.write("morva.ini", "[Main]\nThief2Extensions=5\nVideoFix=1\n");
    Outcome outcome = runHost(folder);
    ASSERT_TRUE(outcome.exitCode);
    EXPECT_EQ(*outcome.exitCode, DWORD(-1));
    Sleep(300);
    EXPECT_FALSE(folder.exists("regsvr32.log"));
}

TEST_F(GameFolder, CodecRegistrationRunsTheExactCommandLine)
{
    folder.write("morva.ini", "[Main]\nMultiCoreFix=0\n");
    Outcome outcome = runHost(folder);
    ASSERT_TRUE(outcome.exitCode);
    EXPECT_EQ(*outcome.exitCode, 0u);
    EXPECT_EQ(waitForFile(folder, "regsvr32.log"), "regsvr32 /s LGVID.AX\n");
}

TEST_F(GameFolder, VideoFixOffStartsNothing)
{
    folder.write("morva.ini", "[Main]\nVideoFix=0\n");
    Outcome outcome = runHost(folder);
    ASSERT_TRUE(outcome.exitCode);
    EXPECT_EQ(*outcome.exitCode, 0u);
    Sleep(500);
    EXPECT_FALSE(folder.exists("regsvr32.log"));
}

// Which masks each MultiCoreFix value leaves under Wine: the process's, the
// loading thread's (the game's main thread) and that of a thread started
// afterwards. With 1 the process mask stays wide there, so that the platform's
// renderer keeps every processor, and each of the game's threads is pinned
// itself (Windows keeps the process mask: startup_tests and pure_tests).
struct AffinityCase {
    const char* name;
    const char* ini;
    bool processPinned, loadingThreadPinned, laterThreadPinned;
};

const AffinityCase affinityCases[] = {
    {"default_pins_every_thread", "[Main]\nVideoFix=0\n", false, true, true},
    {"1_pins_every_thread", "[Main]\nVideoFix=0\nMultiCoreFix=1\n", false, true, true},
    {"2_pins_only_the_loading_thread", "[Main]\nVideoFix=0\nMultiCoreFix=2\n", false, true, false},
    {"0_changes_nothing", "[Main]\nVideoFix=0\nMultiCoreFix=0\n", false, false, false},
    {"other_values_act_as_1", "[Main]\nVideoFix=0\nMultiCoreFix=3\n", false, true, true},
    {"negative_values_act_as_1", "[Main]\nVideoFix=0\nMultiCoreFix=-1\n", false, true, true},
};

class MultiCoreFix : public testing::TestWithParam<AffinityCase> {};

TEST_P(MultiCoreFix, LeavesTheMasks)
{
    const AffinityCase& c = GetParam();
    TestFolder folder;
    folder.populateGameFolder();
    folder.write("morva.ini", c.ini);
    ASSERT_EQ(runHost(folder, "affinity").exitCode, 0u);
    std::string out = folder.read("host.out");
    std::string all = hostValue(out, "system");
    ASSERT_NE(all, "missing");
    ASSERT_NE(all, "1") << "the machine has one processor: nothing can be told apart";
    auto expected = [&](bool pinned) { return pinned ? std::string("1") : all; };
    EXPECT_EQ(hostValue(out, "process"), expected(c.processPinned));
    EXPECT_EQ(hostValue(out, "thread"), expected(c.loadingThreadPinned));
    EXPECT_EQ(hostValue(out, "other_thread"), expected(c.laterThreadPinned));
}

INSTANTIATE_TEST_SUITE_P(Values, MultiCoreFix, testing::ValuesIn(affinityCases),
                         [](const auto& info) { return std::string(info.param.name); });

// MultiCoreFix=1 under Wine: every thread of the game's on the first
// processor, whether it started before the library loaded, during the load,
// after it, or while the platform's DirectDraw and display calls ran (another
// of the game's threads keeps starting threads throughout); the platform's
// renderer thread, started inside those calls, keeps every processor.
TEST(MultiCoreFixUnderWine, EveryGameThreadConfinedAndThePlatformsRendererFree)
{
    TestFolder folder;
    folder.populateGameFolder();
    folder.write("morva.ini", "[Main]\nVideoFix=0\nMultiCoreFix=1\n");
    Outcome outcome = runHost(folder, "confinement", 60000);
    ASSERT_TRUE(outcome.exitCode) << "the host did not end";
    ASSERT_EQ(*outcome.exitCode, 0u);
    std::string out = folder.read("host.out");
    ASSERT_EQ(hostValue(out, "created"), "0");
    for (const char* phase : {"before", "during", "after", "display", "after_display"}) {
        std::string made = hostValue(out, std::string("game_") + phase);
        ASSERT_NE(made, "missing") << phase;
        EXPECT_GT(std::stoi(made), 0) << phase;
        EXPECT_EQ(hostValue(out, std::string("game_") + phase + "_confined"), made) << phase;
    }
    EXPECT_EQ(hostValue(out, "main_thread"), "1");
    std::string renderers = hostValue(out, "renderers");
    ASSERT_NE(renderers, "missing");
    EXPECT_GT(std::stoi(renderers), 0) << "the platform's renderer thread was not found";
    EXPECT_EQ(hostValue(out, "renderers_confined"), "0");
}

// The game lets go of its DirectDraw object and exits while the library still
// holds its own reference; the process must end, not hang in the real teardown.
TEST_F(GameFolder, TheGameEndsWithTheDirectDrawObjectStillHeld)
{
    folder.write("morva.ini", "[Main]\nVideoFix=0\nMultiCoreFix=0\n");
    for (const char* arguments : {"directdraw", "directdraw unload"}) {
        Outcome outcome = runHost(folder, arguments, 20000);
        ASSERT_TRUE(outcome.exitCode) << arguments << ": the process did not end";
        EXPECT_EQ(*outcome.exitCode, 0u) << arguments;
        std::string out = folder.read("host.out");
        EXPECT_EQ(hostValue(out, "created"), "0") << arguments;
        EXPECT_EQ(hostValue(out, "cooperative"), "0") << arguments;
        EXPECT_EQ(hostValue(out, "left"), "1") << arguments << ": the library keeps a reference";
        EXPECT_NE(out.find("done"), std::string::npos) << arguments;
    }
}

// Every processor of the machine kept busy until it goes out of scope.
class FullLoad {
public:
    FullLoad()
    {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        for (DWORD i = 0; i < info.dwNumberOfProcessors; ++i)
            if (HANDLE thread = CreateThread(nullptr, 0, spin, &stop_, 0, nullptr))
                threads_.push_back(thread);
    }
    ~FullLoad()
    {
        InterlockedExchange(&stop_, 1);
        for (HANDLE thread : threads_) {
            WaitForSingleObject(thread, 5000);
            CloseHandle(thread);
        }
    }
    FullLoad(const FullLoad&) = delete;
    FullLoad& operator=(const FullLoad&) = delete;

private:
    static DWORD WINAPI spin(void* stop)
    {
        volatile std::uint64_t work = 0;
        while (!*static_cast<volatile LONG*>(stop))
            work = work + 1;
        return 0;
    }
    LONG stop_ = 0;
    std::vector<HANDLE> threads_;
};

// The "key=value" words of the host's lines that begin with round=N.
std::map<std::string, std::string> roundWords(const std::string& out, int round)
{
    std::map<std::string, std::string> words;
    std::istringstream lines(out);
    const std::string start = "round=" + std::to_string(round) + " ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(start, 0) != 0)
            continue;
        std::istringstream split(line);
        for (std::string word; split >> word;)
            if (auto equals = word.find('='); equals != std::string::npos)
                words[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return words;
}

// A host that loads the library, uses it and unloads it, again and again,
// with every processor busy: the game's last Release restores the display
// mode, and no unload waits for the platform's threads under the loader's lock
// (under Wine one such wait never returned).
TEST_F(GameFolder, LoadUseAndUnloadManyTimesUnderFullLoad)
{
    folder.write("morva.ini", "[Main]\nVideoFix=0\nMultiCoreFix=0\ngWidth=1024\ngHeight=768\n");
    const int rounds = 12;
    Outcome outcome;
    {
        FullLoad load;
        outcome = runHost(folder, "rounds " + std::to_string(rounds), 120000);
    }
    const std::string out = folder.read("host.out");
    ASSERT_TRUE(outcome.exitCode) << "the host hung; what it wrote:\n" << out;
    EXPECT_EQ(*outcome.exitCode, 0u) << out;
    const std::string before = hostValue(out, "mode_before");
    ASSERT_NE(before, "1024x768x32") << "the desktop is already in the game's mode: nothing to tell apart";
    for (int round = 0; round < rounds; ++round) {
        auto words = roundWords(out, round);
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(words["mode_during"], "1024x768x32");
        EXPECT_EQ(words["3d"], "0x00000000");
        EXPECT_EQ(words["flipped"], "5");
        EXPECT_EQ(words["left"], "1") << "the library keeps a reference";
        EXPECT_EQ(words["mode_released"], before) << "the game's last Release restores the display mode";
        ASSERT_NE(words.count("unload_ms"), 0u) << "the unload never returned:\n" << out;
        EXPECT_LT(std::stoul(words["unload_ms"]), 5000u);
        EXPECT_EQ(words["mode_after"], before);
    }
    EXPECT_NE(out.find("done"), std::string::npos);
}

TEST_F(GameFolder, WindowsKeysAreSwallowedWhileLoaded)
{
    folder.write("morva.ini", "[Main]\nVideoFix=0\nMultiCoreFix=0\nDisableWindowsKey=1\n");
    ASSERT_EQ(runHost(folder, "keys", 60000).exitCode, 0u);
    std::string out = folder.read("host.out");
    ASSERT_EQ(hostValue(out, "A"), "1") << "key input does not reach the host at all:\n" << out;
    EXPECT_EQ(hostValue(out, "LWIN"), "0");
    EXPECT_EQ(hostValue(out, "RWIN"), "0");
    EXPECT_EQ(hostValue(out, "ALT+LWIN"), "1");
    EXPECT_EQ(hostValue(out, "LWIN_AFTER_UNLOAD"), "1");
}

// A Windows key already down when the game starts: its release must reach the
// system, or the system keeps it held and the next keys become Windows shortcuts.
TEST_F(GameFolder, AWindowsKeyHeldBeforeTheFilterIsReleased)
{
    folder.write("morva.ini", "[Main]\nVideoFix=0\nMultiCoreFix=0\nDisableWindowsKey=1\n");
    ASSERT_EQ(runHost(folder, "held", 60000).exitCode, 0u);
    std::string out = folder.read("host.out");
    ASSERT_EQ(hostValue(out, "HELD"), "1") << "key input does not reach the host at all:\n" << out;
    EXPECT_EQ(hostValue(out, "RELEASED"), "1");
}

TEST_F(GameFolder, WindowsKeysPassWithoutTheFilter)
{
    folder.write("morva.ini", "[Main]\nVideoFix=0\nMultiCoreFix=0\n");
    ASSERT_EQ(runHost(folder, "keys", 60000).exitCode, 0u);
    std::string out = folder.read("host.out");
    EXPECT_EQ(hostValue(out, "LWIN"), "1");
    EXPECT_EQ(hostValue(out, "RWIN"), "1");
}

}  // namespace
