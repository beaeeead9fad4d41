#include "game_session.h"

// What the screen shows, read back through GDI.
Screen captureScreen(int width, int height)
{
    Screen screen;
    screen.width = width;
    screen.height = height;
    screen.pixels.resize(std::size_t(width) * height);
    HDC display = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(display);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(display, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, display, 0, 0, SRCCOPY);
    GdiFlush();
    std::memcpy(screen.pixels.data(), bits, screen.pixels.size() * 4);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, display);
    return screen;
}

std::uint32_t le32(const std::string& file, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, file.data() + at, 4);
    return value;
}
std::uint16_t le16(const std::string& file, std::size_t at)
{
    std::uint16_t value = 0;
    std::memcpy(&value, file.data() + at, 2);
    return value;
}

// A pixel of a 24-bit bottom-up BMP at screen coordinates.
std::uint32_t bmpPixel(const std::string& file, int width, int height, int x, int y)
{
    std::size_t row = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
    std::size_t at = 54 + std::size_t(height - 1 - y) * row + std::size_t(x) * 3;
    return std::uint8_t(file[at]) | std::uint8_t(file[at + 1]) << 8 | std::uint32_t(std::uint8_t(file[at + 2])) << 16;
}

namespace {

HRESULT WINAPI firstZFormat(DDPIXELFORMAT* format, void* context)
{
    *static_cast<DDPIXELFORMAT*>(context) = *format;
    return D3DENUMRET_CANCEL;
}

}  // namespace

bool Game::start3D()
{
    if (!ready() || FAILED(dd4_->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d_))))
        return false;
    DDPIXELFORMAT zFormat{};
    d3d_->EnumZBufferFormats(IID_IDirect3DHALDevice, firstZFormat, &zFormat);
    DDSURFACEDESC2 z{};
    z.dwSize = sizeof z;
    z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    z.dwWidth = DWORD(width_);
    z.dwHeight = DWORD(height_);
    z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
    z.ddpfPixelFormat = zFormat;
    if (FAILED(dd4_->CreateSurface(&z, &zbuffer_, nullptr)) || FAILED(primary_->AddAttachedSurface(zbuffer_)))
        return false;
    if (FAILED(d3d_->CreateDevice(IID_IDirect3DHALDevice, primary_, &device_, nullptr)))
        return false;
    if (FAILED(d3d_->CreateViewport(&viewport_, nullptr)) || FAILED(device_->AddViewport(viewport_)))
        return false;
    D3DVIEWPORT2 view{};
    view.dwSize = sizeof view;
    view.dwWidth = DWORD(width_);
    view.dwHeight = DWORD(height_);
    view.dvClipX = -1.0f;
    view.dvClipY = 1.0f;
    view.dvClipWidth = 2.0f;
    view.dvClipHeight = 2.0f;
    view.dvMaxZ = 1.0f;
    return SUCCEEDED(viewport_->SetViewport2(&view)) && SUCCEEDED(device_->SetCurrentViewport(viewport_));
}

std::string Game::flipWithScreenshot()
{
    withPrintScreenHeld([&](bool) { primary_->Flip(nullptr, DDFLIP_WAIT); });
    std::string name = "screenshot" + std::to_string(++screenshots_) + ".bmp";
    return waitForFile(folder_, name) ? folder_.read(name) : std::string();
}
