#include "screenshot.h"

#include <windows.h>

#include "present/screenshot_layout.h"
#include "startup/lifecycle.h"
#include "startup/settings.h"

namespace {

// A name is taken when anything answers to it, a folder as well as a file.
bool nameTaken(const char* name)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(name, &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

}  // namespace

// Runs in the middle of the game's frame with the back buffer locked: nothing
// is allocated, and any failure just means no screenshot.
void writeScreenshot(const void* pixels, std::int32_t pitch, std::uint32_t surfaceWidth, std::uint32_t surfaceHeight)
{
    const std::int32_t width = settings.gWidth;
    const std::int32_t height = settings.gHeight;
    auto imageBytes = screenshotCopyBytes(width, height, pitch, surfaceWidth, surfaceHeight,
                                          screenshotBuffer ? screenshotBufferSize : 0);
    if (!pixels || !imageBytes)
        return;

    std::uint8_t header[bmpHeaderBytes];
    fillScreenshotHeaders(header, width, height);

    char name[screenshotNameCapacity];
    if (!chooseScreenshotName(name, nameTaken))
        return;
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;

    DWORD written;
    WriteFile(file, header, bmpFileHeaderBytes, &written, nullptr);
    WriteFile(file, header + bmpFileHeaderBytes, bmpInfoHeaderBytes, &written, nullptr);
    convertScreenshot(screenshotBuffer, pixels, pitch, width, height);
    WriteFile(file, screenshotBuffer, *imageBytes, &written, nullptr);
    CloseHandle(file);
}
