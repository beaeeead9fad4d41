// Screenshots against the recording fakes: when the game's thread takes its
// buffer, relative to the lock of the back buffer, and the game's final
// Release of its DirectDraw object, which waits for every file. The disk is
// made slow by answering the writer's WriteFile here.
#include "present/primary_surface_proxy.h"
#include "present/screenshot.h"
#include "present/screenshot_layout.h"
#include "proxies/directdraw4_proxy.h"
#include "startup/lifecycle.h"
#include "startup/settings.h"

#include "fake_com.h"
#include "primary_on_fakes.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands for a slow disk (a busy hard disk, a network share): each WriteFile
// of the pixel rows takes its time, or waits until the test lets it go.
HANDLE diskGate;  // while not set, pixel writes wait for it; null: they only take a while
volatile LONG pixelWritesStarted;

BOOL WINAPI slowWrite(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (size > bmpInfoHeaderBytes) {
        InterlockedIncrement(&pixelWritesStarted);
        if (diskGate)
            WaitForSingleObject(diskGate, 20000);
        else
            Sleep(150);
    }
    return WriteFile(file, bytes, size, written, overlapped);
}

class ScreenshotSequence : public PrimaryOnFakes {
protected:
    void SetUp() override
    {
        settings.gWidth = 64;
        settings.gHeight = 32;
        settings.UseSysMemOverlay = 0;
        const std::uint32_t bytes = *screenshotBufferBytes(64, 32);
        screenshotBuffer = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, bytes));
        ASSERT_NE(screenshotBuffer, nullptr);
        screenshotBufferSize = bytes;
        screenshotPlatform.writeFile = slowWrite;
        pixelWritesStarted = 0;
    }
    void TearDown() override
    {
        if (diskGate)
            SetEvent(diskGate);
        waitForScreenshots();
        if (diskGate)
            CloseHandle(diskGate);
        diskGate = nullptr;
        releasePrimary();
        freeScreenshotBuffers();
        screenshotPlatform = savedPlatform;
        settings = saved;
    }

    // One frame's picture handed over, as a Flip with PrintScreen held does.
    void handOverFrame()
    {
        std::vector<std::uint32_t> pixels(64 * 32, 0x00336699);
        writeScreenshot(pixels.data(), 64 * 4, 64, 32);
    }
    void expectScreenshots(int count)
    {
        for (int n = 1; n <= count; ++n) {
            std::string name = "screenshot";
            name.append(std::to_string(n)).append(".bmp");
            ASSERT_TRUE(folder.exists(name)) << name;
            EXPECT_EQ(folder.read(name).size(), bmpHeaderBytes + *screenshotImageBytes(64, 32)) << name;
        }
    }

    TestFolder folder;
    CurrentDirectory inFolder{folder.path()};
    ScreenshotPlatform savedPlatform = screenshotPlatform;
};

DWORD WINAPI screenshotFrame(void* primary)
{
    static_cast<PrimarySurfaceProxy*>(primary)->takeScreenshot();
    return 0;
}

TEST_F(ScreenshotSequence, TheGameWaitsForABufferBeforeItLocksTheBackBuffer)
{
    makePrimary();
    diskGate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(diskGate, nullptr);
    // Every buffer waits for the disk: one is being written, two are queued.
    for (int i = 0; i < screenshotBufferCount; ++i)
        handOverFrame();
    ASSERT_EQ(screenshotBuffersHeld(), screenshotBufferCount);
    fakes->clearLog();

    HANDLE frame = CreateThread(nullptr, 0, screenshotFrame, proxy, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(WaitForSingleObject(frame, 300), DWORD(WAIT_TIMEOUT)) << "the frame did not wait for a buffer";
    // The frame's thread is waiting now; what it did so far is in the log.
    EXPECT_EQ(fake("back").locksHeld, 0) << "the back buffer stayed locked while the disk was waited for";
    EXPECT_TRUE(fakes->calls.empty());
    SetEvent(diskGate);
    EXPECT_EQ(WaitForSingleObject(frame, 20000), DWORD(WAIT_OBJECT_0));
    CloseHandle(frame);
    EXPECT_EQ(fakes->calls, (std::vector<std::string>{"back.Lock", "back.Unlock"}));
    waitForScreenshots();
    expectScreenshots(screenshotBufferCount + 1);
}

TEST_F(ScreenshotSequence, WithScreenshotsOffTheBackBufferIsNeverLocked)
{
    freeScreenshotBuffers();  // a resolution the process could not hold a buffer for
    makePrimary();
    fakes->clearLog();
    proxy->takeScreenshot();
    EXPECT_TRUE(fakes->calls.empty());
}

TEST_F(ScreenshotSequence, TheGamesFinalReleaseWaitsForEveryScreenshot)
{
    DirectDraw4Proxy* directDraw = createDirectDraw4Proxy(fakes->directDraw.com());
    ASSERT_NE(directDraw, nullptr);
    const int taken = screenshotBufferCount;
    for (int i = 0; i < taken; ++i)
        handOverFrame();
    ASSERT_EQ(IDirectDraw4_Release(reinterpret_cast<IDirectDraw4*>(directDraw)), 0u);
    // The game may end its process the moment its Release returns.
    EXPECT_EQ(pixelWritesStarted, taken);
    expectScreenshots(taken);
}

}  // namespace
