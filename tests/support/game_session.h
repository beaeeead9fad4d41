#pragma once
// A game session on the built DLL in this process, as the game sets it up: the
// library loaded with the case's settings from a fresh game folder (which is the
// current folder for the session, so screenshots land there), a window, the
// DirectDraw object, the primary with its back buffer, and on request the 3D
// device with a Z-buffer and a viewport. Plus ways to read what is shown.

#include "game_3d.h"
#include "input.h"
#include "screen.h"
#include "test_folder.h"

#include <ddraw.h>
#include <d3d.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);

// Screenshots reach the disk from the library's writer thread, each file under
// its final name only once complete: pumps until the file is there (false: it
// never came).
inline bool waitForFile(const TestFolder& folder, const std::string& name, DWORD ms = 10000)
{
    DWORD start = GetTickCount();
    while (!folder.exists(name)) {
        if (GetTickCount() - start > ms)
            return false;
        pumpMessages(10);
    }
    return true;
}

// A writer thread still writing keeps the library loaded past FreeLibrary:
// waits until it is gone (false: still there), so that the next session loads
// it afresh with its own settings.
inline bool waitForUnload(HMODULE library, DWORD ms = 10000)
{
    DWORD start = GetTickCount();
    HMODULE still;
    while (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCSTR>(library), &still)) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(10);
    }
    return true;
}

// The library loaded with the case's settings, a game window, and the game's
// primary with its back buffer, as the game sets them up.
class Game {
public:
    Game(int width, int height, const std::string& extra = {}) : width_(width), height_(height)
    {
        library_ = loadBuiltDdraw(folder_, "gWidth=" + std::to_string(width) + "\ngHeight=" +
                                               std::to_string(height) + "\n" + extra);
        if (!library_)
            return;
        window_ = CreateWindowExA(0, "STATIC", "game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
        auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(library_, "DirectDrawCreate")));
        IDirectDraw* directDraw = nullptr;
        if (FAILED(create(nullptr, &directDraw, nullptr)))
            return;
        directDraw->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd4_));
        directDraw->Release();
        dd4_->SetCooperativeLevel(window_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
        dd4_->SetDisplayMode(640, 480, 16, 0, 0);
        DDSURFACEDESC2 request{};
        request.dwSize = sizeof request;
        request.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        request.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
        request.dwBackBufferCount = 1;
        dd4_->CreateSurface(&request, &primary_, nullptr);
        SetForegroundWindow(window_);
        pumpMessages(50);
    }
    ~Game()
    {
        objects3D_.release();
        if (primary_)
            primary_->Release();
        // The game's own reference only, as the game lets go: the real teardown
        // runs here, not inside FreeLibrary, where Wine's Direct3D would wait
        // for a thread that needs the loader lock.
        if (dd4_)
            dd4_->Release();
        if (library_) {
            FreeLibrary(library_);
            waitForUnload(library_);
        }
        if (window_)
            DestroyWindow(window_);
    }

    bool ready() const { return primary_ != nullptr; }
    // The game lets go of its display as it ends, before the library is
    // unloaded: what the library finishes at that moment can be looked at
    // while the folder is still there.
    void letGo()
    {
        objects3D_.release();
        if (primary_)
            primary_->Release();
        primary_ = nullptr;
        if (dd4_)
            dd4_->Release();
        dd4_ = nullptr;
    }
    // Direct3D, a Z-buffer of the reported format on the back buffer, the device
    // and a full-screen viewport; false when any of it fails.
    bool start3D();
    IDirect3D3* direct3D() const { return objects3D_.d3d; }
    IDirect3DDevice3* device() const { return objects3D_.device; }
    IDirect3DViewport3* viewport() const { return objects3D_.viewport; }
    // Flips once with PrintScreen held and returns the screenshot file it wrote (empty: none).
    std::string flipWithScreenshot();
    IDirectDraw4* directDraw() const { return dd4_; }
    HWND window() const { return window_; }
    IDirectDrawSurface4* primary() const { return primary_; }
    const TestFolder& folder() const { return folder_; }

    // Draws through Lock/Unlock of the primary: pixel(x, y) gives each 565 value.
    template <typename Pixel>
    HRESULT draw(Pixel pixel)
    {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        HRESULT result = primary_->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
        if (FAILED(result))
            return result;
        for (DWORD y = 0; y < desc.dwHeight; ++y) {
            auto* row = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(desc.lpSurface) + y * desc.lPitch);
            for (DWORD x = 0; x < desc.dwWidth; ++x)
                row[x] = pixel(x, y);
        }
        return primary_->Unlock(nullptr);
    }

private:
    TestFolder folder_;
    CurrentDirectory inGameFolder_{folder_.path()};  // where the screenshots go
    HMODULE library_ = nullptr;
    HWND window_ = nullptr;
    IDirectDraw4* dd4_ = nullptr;
    IDirectDrawSurface4* primary_ = nullptr;
    Game3D objects3D_;
    int width_ = 0, height_ = 0, screenshots_ = 0;
};

std::uint32_t le32(const std::string& file, std::size_t at);
std::uint16_t le16(const std::string& file, std::size_t at);
// A pixel of a 24-bit bottom-up BMP at screen coordinates.
std::uint32_t bmpPixel(const std::string& file, int width, int height, int x, int y);

// Holds PrintScreen down around what `frames` does.
template <typename Frames>
void withPrintScreenHeld(Frames frames)
{
    sendKey(VK_SNAPSHOT, false);
    bool down = waitForKeyDown(VK_SNAPSHOT, 2000);
    frames(down);
    sendKey(VK_SNAPSHOT, true);
    waitForKeyUp(VK_SNAPSHOT, 2000);
}
