// The built ddraw.dll loaded into this process by its full path, next to Wine's own.
#include "stack_call.h"
#include "test_folder.h"

#include <ddraw.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string systemDdrawPath()
{
    char path[MAX_PATH];
    GetSystemDirectoryA(path, MAX_PATH);
    return std::string(path) + "\\ddraw.dll";
}

// Our DLL, attached from a folder whose settings keep this process as it is.
class OurDdraw : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new TestFolder;
        library = loadBuiltDdraw(*folder);
    }
    static void TearDownTestSuite()
    {
        FreeLibrary(library);
        delete folder;
    }
    void SetUp() override { ASSERT_NE(library, nullptr); }

    static FARPROC entry(const char* name) { return GetProcAddress(library, name); }

    static TestFolder* folder;
    static HMODULE library;
};
TestFolder* OurDdraw::folder;
HMODULE OurDdraw::library;

std::vector<std::string> devicesSeen;

BOOL WINAPI recordDevice(GUID*, LPSTR description, LPSTR name, LPVOID context)
{
    devicesSeen.push_back(std::string(description) + "|" + name);
    ++*static_cast<int*>(context);
    return DDENUMRET_OK;
}

// Must run first in this process: nothing has loaded the system library yet.
TEST_F(OurDdraw, FirstForwarderCallBindsAndPassesTheSystemResultThrough)
{
    ASSERT_EQ(GetModuleHandleA(systemDdrawPath().c_str()), nullptr)
        << "run this test first, in a fresh process";

    int calls = 0;
    std::uint32_t arguments[] = {std::uint32_t(recordDevice), std::uint32_t(&calls)};
    StackCall viaUs = callMeasuringStack(reinterpret_cast<void*>(entry("DirectDrawEnumerateA")), arguments, 2);
    HMODULE system = GetModuleHandleA(systemDdrawPath().c_str());
    ASSERT_NE(system, nullptr) << "the forwarder did not bind the system library";
    ASSERT_NE(system, library);
    std::vector<std::string> throughUs = devicesSeen;

    devicesSeen.clear();
    int directCalls = 0;
    std::uint32_t directArguments[] = {std::uint32_t(recordDevice), std::uint32_t(&directCalls)};
    StackCall direct =
        callMeasuringStack(reinterpret_cast<void*>(GetProcAddress(system, "DirectDrawEnumerateA")), directArguments, 2);

    EXPECT_EQ(viaUs.leftOver, 0);
    EXPECT_EQ(direct.leftOver, 0);
    EXPECT_EQ(viaUs.eax, direct.eax);
    EXPECT_EQ(viaUs.eax, DD_OK);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(calls, directCalls);
    EXPECT_EQ(throughUs, devicesSeen);
}

TEST_F(OurDdraw, ExportsTheSevenEntryPoints)
{
    for (const char* name : {"DirectDrawCreate", "DirectDrawEnumerateA", "AcquireDDThreadLock", "ReleaseDDThreadLock",
                             "D3DParseUnknownCommand", "DDInternalLock", "DDInternalUnlock"})
        EXPECT_NE(entry(name), nullptr) << name;
}

// Wine's ddraw lacks these three; Windows' has them. The forwarder must not jump
// through null: it fails and removes the arguments as the system function would.
TEST_F(OurDdraw, FunctionsTheSystemLacksFailWithTheStackBalanced)
{
    HMODULE system = LoadLibraryA(systemDdrawPath().c_str());
    ASSERT_NE(system, nullptr);
    struct { const char* name; int arguments; } missing[] = {
        {"AcquireDDThreadLock", 0}, {"ReleaseDDThreadLock", 0}, {"D3DParseUnknownCommand", 2}};
    for (auto m : missing) {
        if (GetProcAddress(system, m.name)) {
            ADD_FAILURE() << m.name << " exists in this system library; the case needs one without it";
            continue;
        }
        std::uint32_t arguments[] = {0x11111111, 0x22222222};
        StackCall call = callMeasuringStack(reinterpret_cast<void*>(entry(m.name)), arguments, m.arguments);
        EXPECT_EQ(call.leftOver, 0) << m.name;
        if (m.arguments) {
            EXPECT_EQ(call.eax, std::uint32_t(DDERR_GENERIC)) << m.name;
        }
    }
    FreeLibrary(system);
}

}  // namespace
