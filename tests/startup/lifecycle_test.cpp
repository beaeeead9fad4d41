// The attach and detach sequences in-process, with the fixes that would touch
// this test process (affinity, codec registration) switched off.
#include "present/screenshot.h"
#include "startup/lifecycle.h"
#include "startup/settings.h"

#include "test_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct KeyCase {
    int code;
    WPARAM message;
    DWORD key;
    LRESULT expected;  // 1: swallowed; 0: what CallNextHookEx gives with no further hook
};

const KeyCase keyCases[] = {
    {HC_ACTION, WM_KEYDOWN, VK_LWIN, 1},   {HC_ACTION, WM_KEYUP, VK_LWIN, 1},
    {HC_ACTION, WM_KEYDOWN, VK_RWIN, 1},   {HC_ACTION, WM_KEYUP, VK_RWIN, 1},
    {HC_ACTION, WM_SYSKEYDOWN, VK_LWIN, 0}, {HC_ACTION, WM_SYSKEYUP, VK_RWIN, 0},
    {HC_ACTION, WM_KEYDOWN, VK_APPS, 0},   {HC_ACTION, WM_KEYDOWN, 'A', 0},
    {HC_ACTION, WM_KEYDOWN, VK_SNAPSHOT, 0}, {HC_ACTION, WM_KEYUP, VK_MENU, 0},
    {1, WM_KEYDOWN, VK_LWIN, 0},             {-1, WM_KEYUP, VK_RWIN, 0},
};

TEST(KeyboardFilter, SwallowsOnlyWindowsKeyDownAndUp)
{
    for (const KeyCase& c : keyCases) {
        KBDLLHOOKSTRUCT event{};
        event.vkCode = c.key;
        EXPECT_EQ(keyboardFilter(c.code, c.message, reinterpret_cast<LPARAM>(&event)), c.expected)
            << "code " << c.code << " message 0x" << std::hex << c.message << " key 0x" << c.key;
    }
}

// A release is swallowed only when the press that began its hold was: a key
// the system saw go down must be seen to go up, or it stays held there.
struct KeyEvent {
    WPARAM message;
    DWORD key;
    LRESULT expected;
};

struct KeySequence {
    const char* name;
    std::vector<KeyEvent> events;
};

const KeySequence keySequences[] = {
    {"release of a key held before the filter", {{WM_KEYUP, VK_LWIN, 0}}},
    {"press and release", {{WM_KEYDOWN, VK_LWIN, 1}, {WM_KEYUP, VK_LWIN, 1}}},
    {"repeated press, one release", {{WM_KEYDOWN, VK_RWIN, 1}, {WM_KEYDOWN, VK_RWIN, 1}, {WM_KEYUP, VK_RWIN, 1}}},
    {"second release", {{WM_KEYDOWN, VK_LWIN, 1}, {WM_KEYUP, VK_LWIN, 1}, {WM_KEYUP, VK_LWIN, 0}}},
    {"each key on its own",
     {{WM_KEYDOWN, VK_LWIN, 1}, {WM_KEYUP, VK_RWIN, 0}, {WM_KEYUP, VK_LWIN, 1}, {WM_KEYUP, VK_RWIN, 0}}},
    {"pressed with Alt, released without", {{WM_SYSKEYDOWN, VK_LWIN, 0}, {WM_KEYUP, VK_LWIN, 0}}},
    {"pressed with Alt, repeating without",
     {{WM_SYSKEYDOWN, VK_RWIN, 0}, {WM_KEYDOWN, VK_RWIN, 1}, {WM_KEYUP, VK_RWIN, 0}}},
    {"released with Alt", {{WM_KEYDOWN, VK_LWIN, 1}, {WM_SYSKEYUP, VK_LWIN, 0}, {WM_KEYUP, VK_LWIN, 0}}},
};

TEST(KeyboardFilter, SwallowsAReleaseOnlyWhenItsPressWasSwallowed)
{
    for (const KeySequence& sequence : keySequences) {
        int step = 0;
        for (const KeyEvent& e : sequence.events) {
            KBDLLHOOKSTRUCT event{};
            event.vkCode = e.key;
            EXPECT_EQ(keyboardFilter(HC_ACTION, e.message, reinterpret_cast<LPARAM>(&event)), e.expected)
                << sequence.name << ", event " << step;
            ++step;
        }
    }
}

class Attach : public testing::Test {
protected:
    void attachWith(const std::string& keys)
    {
        folder.write("morva.ini", "[Main]\nMultiCoreFix=0\nVideoFix=0\n" + keys);
        CurrentDirectory inFolder(folder.path());
        attachLibrary();
    }
    void TearDown() override { detachLibrary(); }

    TestFolder folder;
};

TEST_F(Attach, ScreenshotBufferHoldsOneScreenshot)
{
    struct { int width, height; SIZE_T bytes; } sizes[] = {{800, 600, 1440004}, {1366, 768, 3148804}};
    for (auto size : sizes) {
        attachWith("gWidth=" + std::to_string(size.width) + "\ngHeight=" + std::to_string(size.height) + "\n");
        ASSERT_NE(screenshotBuffer, nullptr);
        EXPECT_EQ(HeapSize(GetProcessHeap(), 0, screenshotBuffer), size.bytes);
        EXPECT_EQ(screenshotBufferSize, size.bytes);
        // Only this one: the others, in which screenshots wait for the disk,
        // come with the first screenshot (a full frame each, out of the same
        // 2 GB the game's textures need).
        EXPECT_EQ(screenshotBuffersHeld(), 1);
        detachLibrary();
        EXPECT_EQ(screenshotBuffer, nullptr);
        EXPECT_EQ(screenshotBufferSize, 0u);
        EXPECT_EQ(screenshotBuffersHeld(), 0);
    }
}

TEST_F(Attach, ImpossibleSizesLeaveScreenshotsOff)
{
    for (const char* size : {"gWidth=65536\ngHeight=65536\n", "gWidth=0\n", "gHeight=-600\n",
                             "gWidth=30000\ngHeight=20000\n"}) {
        attachWith(size);
        EXPECT_EQ(screenshotBuffer, nullptr) << size;
        EXPECT_EQ(screenshotBufferSize, 0u) << size;
        EXPECT_EQ(screenshotBuffersHeld(), 0) << size;
        detachLibrary();
    }
}

TEST_F(Attach, WindowsKeyFilterLivesFromAttachToDetach)
{
    attachWith("DisableWindowsKey=0\n");
    EXPECT_EQ(keyboardHook, nullptr);
    detachLibrary();

    attachWith("DisableWindowsKey=1\n");
    EXPECT_NE(keyboardHook, nullptr);
    detachLibrary();
    EXPECT_EQ(keyboardHook, nullptr);
}

// Without the game's executable in this process (mode 2 would refuse with a
// message; the child-process tests cover it), both requests that need no game
// leave the extensions off.
TEST_F(Attach, ExtensionsStayOffWithoutTheGame)
{
    for (const char* value : {"0", "1"}) {
        attachWith(std::string("Thief2Extensions=") + value + "\n");
        EXPECT_EQ(settings.Thief2Extensions, 0) << value;
        detachLibrary();
    }
}

}  // namespace

namespace {

DWORD_PTR threadMask()
{
    // Setting a mask answers the one it replaces; the same mask back leaves it.
    DWORD_PTR mask = SetThreadAffinityMask(GetCurrentThread(), 1);
    SetThreadAffinityMask(GetCurrentThread(), mask);
    return mask;
}

DWORD WINAPI reportMask(void* into)
{
    *static_cast<DWORD_PTR*>(into) = threadMask();
    return 0;
}

// Not the main thread: freeing it changes nothing.
DWORD WINAPI reportMaskUnpinned(void* into)
{
    PlatformThreadsFree unpinned;
    *static_cast<DWORD_PTR*>(into) = threadMask();
    return 0;
}

// MultiCoreFix=2 pins the main thread; around the platform's calls that may
// start threads (which could take over its mask) the thread runs with the
// process's mask, and is pinned again afterwards. Other threads are untouched.
TEST(MultiCoreFix, TheMainThreadRunsFreeOnlyAroundThePlatformsCalls)
{
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    if (process == 1)
        GTEST_SKIP() << "one processor: nothing to tell apart";
    pinMainThread();
    EXPECT_EQ(threadMask(), DWORD_PTR(1));
    {
        PlatformThreadsFree unpinned;
        EXPECT_EQ(threadMask(), process);
        DWORD_PTR started = 0;
        HANDLE thread = CreateThread(nullptr, 0, reportMask, &started, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        EXPECT_EQ(started, process) << "a thread started meanwhile is free";
    }
    EXPECT_EQ(threadMask(), DWORD_PTR(1)) << "pinned again";

    DWORD_PTR elsewhere = 0;
    HANDLE other = CreateThread(nullptr, 0, reportMaskUnpinned, &elsewhere, 0, nullptr);
    ASSERT_NE(other, nullptr);
    WaitForSingleObject(other, INFINITE);
    CloseHandle(other);
    EXPECT_EQ(elsewhere, process) << "another thread is neither pinned nor freed";
    EXPECT_EQ(threadMask(), DWORD_PTR(1));
    SetThreadAffinityMask(GetCurrentThread(), process);
}

// The Windows arrangement of MultiCoreFix=1 (what confinementFor chooses when
// the platform is not Wine): the process's mask, which every thread takes, the
// ones already running and the ones started later.
TEST(MultiCoreFix, OnWindowsTheProcessMaskHoldsEveryThread)
{
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    if (process == 1)
        GTEST_SKIP() << "one processor: nothing to tell apart";
    confine(confinementFor(1, false));
    DWORD_PTR now = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &now, &system));
    EXPECT_EQ(now, DWORD_PTR(1));
    EXPECT_EQ(threadMask(), DWORD_PTR(1));
    DWORD_PTR started = 0;
    HANDLE thread = CreateThread(nullptr, 0, reportMask, &started, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(started, DWORD_PTR(1));
    SetProcessAffinityMask(GetCurrentProcess(), process);
}

TEST(MultiCoreFix, WineIsToldApart)
{
    // These tests run under Wine only.
    EXPECT_TRUE(runningUnderWine());
}

}  // namespace
