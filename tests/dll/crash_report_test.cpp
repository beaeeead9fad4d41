// CrashDump in a child process that crashes with the built ddraw.dll loaded:
// the dump and the text in the game's folder, the crash handed on so the
// process ends as it would have without them, and nothing at all for an
// exception the game handles itself.
#include "child_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CrashCase {
    const char* name;
    const char* settings;
    const char* arguments;
    bool reported;  // morva-crash.dmp and morva-crash.txt written
};

const CrashCase crashCases[] = {
    {"default_reports", "", "crash", true},
    {"on_reports", "CrashDump=1\n", "crash", true},
    {"off_writes_nothing", "CrashDump=0\n", "crash", false},
    {"handled_exception_writes_nothing", "", "crash handled", false},
};

struct HostRun {
    Outcome outcome;
    std::string out;
};

HostRun crashHost(TestFolder& folder, const std::string& settings, const std::string& arguments)
{
    folder.populateGameFolder();
    folder.write("morva.ini", "[Main]\nMultiCoreFix=0\nVideoFix=0\n" + settings);
    HostRun run{runHost(folder, arguments, 60000), {}};
    run.out = folder.exists("host.out") ? folder.read("host.out") : std::string();
    return run;
}

// How the host ends when nothing of the library's is in the way.
DWORD crashExitCodeWithoutReport()
{
    static const DWORD code = [] {
        TestFolder folder;
        HostRun run = crashHost(folder, "CrashDump=0\n", "crash");
        return run.outcome.exitCode.value_or(DWORD(-2));
    }();
    return code;
}

class CrashDump : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashDump, WritesTheReportOnlyForAnUnhandledCrash)
{
    const CrashCase& c = GetParam();
    TestFolder folder;
    HostRun run = crashHost(folder, c.settings, c.arguments);
    ASSERT_TRUE(run.outcome.exitCode) << "the host did not end";
    if (std::string(c.arguments) == "crash handled") {
        EXPECT_EQ(*run.outcome.exitCode, 0u);
        EXPECT_EQ(hostValue(run.out, "handled"), "1");
    } else {
        EXPECT_NE(run.out.find("crashing"), std::string::npos);
        EXPECT_EQ(*run.outcome.exitCode, DWORD(EXCEPTION_ACCESS_VIOLATION));
        EXPECT_EQ(*run.outcome.exitCode, crashExitCodeWithoutReport()) << "the process ends as it would have";
    }
    EXPECT_EQ(folder.exists("morva-crash.dmp"), c.reported);
    EXPECT_EQ(folder.exists("morva-crash.txt"), c.reported);
    EXPECT_EQ(folder.exists("earlier-filter.txt"), std::string(c.arguments) == "crash")
        << "the game's filter from before the library's runs after it";
    if (!c.reported)
        return;
    const std::string dump = folder.read("morva-crash.dmp");
    EXPECT_EQ(dump.substr(0, 4), "MDMP") << "a minidump's signature";
    EXPECT_GT(dump.size(), 1000u);
    const std::string text = folder.read("morva-crash.txt");
    EXPECT_NE(text.find("morva " MORVA_TEST_VERSION), std::string::npos) << text;
    EXPECT_NE(text.find("exception code: 0xc0000005"), std::string::npos) << text;
    EXPECT_NE(text.find("faulting address: attach_host.exe+0x"), std::string::npos) << text;
    EXPECT_NE(text.find("access: writing 0x00000000"), std::string::npos) << text;
    EXPECT_NE(text.find("setting CrashDump=1"), std::string::npos) << text;
    EXPECT_NE(text.find("setting MultiCoreFix=0"), std::string::npos) << text;
    EXPECT_NE(text.find("setting TexturePath=res\\morva\\"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashDump, testing::ValuesIn(crashCases),
                         [](const auto& info) { return std::string(info.param.name); });

DEVMODEA currentMode()
{
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return mode;
}

// A crash in full screen leaves the desktop's display mode behind it.
TEST(CrashDumpDisplay, TheDesktopsModeIsBackAfterACrashInFullScreen)
{
    const DEVMODEA before = currentMode();
    TestFolder folder;
    HostRun run = crashHost(folder, "gWidth=1024\ngHeight=768\n", "crash display");
    ASSERT_TRUE(run.outcome.exitCode) << "the host did not end";
    ASSERT_EQ(hostValue(run.out, "created"), "0");
    ASSERT_NE(hostValue(run.out, "mode"), std::to_string(before.dmPelsWidth) + "x" + std::to_string(before.dmPelsHeight))
        << "the game's mode must differ from the desktop's for the test to tell anything";
    EXPECT_TRUE(folder.exists("morva-crash.txt"));
    const DEVMODEA after = currentMode();
    EXPECT_EQ(after.dmPelsWidth, before.dmPelsWidth);
    EXPECT_EQ(after.dmPelsHeight, before.dmPelsHeight);
    EXPECT_EQ(after.dmBitsPerPel, before.dmBitsPerPel);
    ChangeDisplaySettingsA(nullptr, 0);  // for the tests after this one, whatever happened
}

}  // namespace
