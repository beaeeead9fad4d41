// The scripted demo game: a stand-in for Thief 2 that meets ddraw.dll the way
// the game does (imported by name, found in the game's folder) and plays a
// short session through it:
//   1. the entry points: DirectDrawEnumerateA, the forwarders, DirectDrawCreate;
//   2. the menus: a 640x480 picture drawn through Lock/Unlock of the primary,
//      which the library stretches to the screen between black bars (saved as
//      menu-screen.bmp from what the screen shows);
//   3. play: a 3D view rendered through the Direct3D device on the back buffer
//      (a textured floor and a turning coloured triangle, drawn with
//      DrawPrimitive), a 2D layer drawn through Lock/Unlock over it, and Flip,
//      with PrintScreen held for some frames, so the library writes
//      screenshotN.bmp files into the current folder;
//   4. texture replacement: the demo owns the game's fixed addresses (a
//      simulated game image, laid out before ddraw.dll is loaded, which then
//      patches it), and its textures pass through the game's routines there.
//      Two of them are the game's own 8-bit PCX textures, stone.pcx and
//      flame.pcx beside the demo (written by morva-mark at build time), whose
//      pixels carry markers: "stone" is replaced by res\morva\stone.tga and
//      "flame" by the video res\morva\flame.avi, which plays. Play is one
//      mission: the game's file routine opens miss1.mis before the textures
//      are made and miss2.mis after the last frame, as a game moving on to
//      its next mission (each opening is a mission reset for the library).
// Run it through tools/run-demo.sh.
#include <windows.h>

#include <ddraw.h>

#include <d3d.h>

#include "game_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int frames = 24;
constexpr int screenshotFirst = 8, screenshotLast = 10;  // frames with PrintScreen held

BOOL WINAPI printDevice(GUID* guid, LPSTR description, LPSTR name, LPVOID count)
{
    std::printf("  device: %s (%s)%s\n", description, name, guid ? "" : " [primary display]");
    ++*static_cast<int*>(count);
    return DDENUMRET_OK;
}

template <typename Function>
Function entryPoint(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

void pump(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

void printScreenKey(bool down)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_SNAPSHOT;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
    // The key state arrives asynchronously: wait until it shows.
    for (int i = 0; i < 200 && bool(GetAsyncKeyState(VK_SNAPSHOT) & 0x8000) != down; ++i)
        pump(10);
}

std::uint16_t rgb565(int r, int g, int b) { return std::uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

// One of the game's 8-bit textures as it holds it once read from its PCX file:
// the pixels a byte each, top row first, rows packed, and the 256 colours.
struct IndexedImage {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t palette[256 * 3] = {};
};

// The PCX files the game's textures come in: version 5, 8 bits, one plane,
// run-length encoded lines of an even length, the palette after 0x0C at the end.
bool readPcx(const char* path, IndexedImage& image)
{
    std::vector<std::uint8_t> file;
    if (std::FILE* in = std::fopen(path, "rb")) {
        std::uint8_t buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            file.insert(file.end(), buffer, buffer + got);
        std::fclose(in);
    }
    constexpr std::size_t header = 128, paletteTail = 1 + 256 * 3;
    if (file.size() < header + paletteTail || file[0] != 0x0A || file[2] != 1 || file[3] != 8 || file[65] != 1)
        return false;
    auto word = [&](std::size_t at) { return unsigned(file[at] | file[at + 1] << 8); };
    image.width = word(8) - word(4) + 1;
    image.height = word(10) - word(6) + 1;
    const unsigned bytesPerLine = word(66);
    if (image.width > 8192 || image.height > 8192 || bytesPerLine < image.width ||
        file[file.size() - paletteTail] != 0x0C)
        return false;
    const std::size_t total = std::size_t(bytesPerLine) * image.height, end = file.size() - paletteTail;
    std::vector<std::uint8_t> lines;
    lines.reserve(total);
    for (std::size_t at = header; at < end && lines.size() < total;) {
        std::size_t run = 1;
        if (file[at] >= 0xC0) {
            run = file[at] & 0x3F;
            if (++at == end)
                return false;
        }
        lines.insert(lines.end(), std::min(run, total - lines.size()), file[at++]);
    }
    if (lines.size() != total)
        return false;
    image.pixels.resize(std::size_t(image.width) * image.height);
    for (unsigned y = 0; y < image.height; ++y)
        std::memcpy(&image.pixels[std::size_t(y) * image.width], &lines[std::size_t(y) * bytesPerLine], image.width);
    std::memcpy(image.palette, &file[file.size() - 256 * 3], sizeof image.palette);
    return true;
}

// Draws into the primary through Lock/Unlock, as the game draws its 2D picture.
template <typename Pixel>
HRESULT draw(IDirectDrawSurface4* primary, Pixel pixel)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    HRESULT result = primary->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
    if (FAILED(result))
        return result;
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(desc.lpSurface) + y * desc.lPitch);
        for (DWORD x = 0; x < desc.dwWidth; ++x)
            row[x] = pixel(int(x), int(y), int(desc.dwWidth), int(desc.dwHeight));
    }
    return primary->Unlock(nullptr);
}

// The menu: a dusk-coloured gradient with a framed title panel.
std::uint16_t menuPixel(int x, int y, int, int)
{
    bool panel = x >= 160 && x < 480 && y >= 60 && y < 140;
    bool frame = panel && (x < 164 || x >= 476 || y < 64 || y >= 136);
    if (frame)
        return rgb565(230, 190, 90);
    if (panel)
        return rgb565(40, 30, 20);
    return rgb565(20 + y / 8, 10 + y / 12, 60 + x / 8);
}

// The 2D layer of one frame: key colour (0) wherever the 3D view should show,
// a health bar, a compass that moves with the frame, and a light gem.
std::uint16_t hudPixel(int x, int y, int width, int height, int frame)
{
    if (y >= height - 40 && y < height - 24 && x >= 24 && x < 24 + 200)
        return x < 24 + 200 - frame * 4 ? rgb565(200, 30, 30) : rgb565(60, 10, 10);
    int compass = 300 + frame * 12;
    if (y >= height - 48 && y < height - 16 && x >= compass && x < compass + 32)
        return rgb565(220, 220, 220);
    int dx = x - width / 2, dy = y - (height - 40);
    if (dx * dx + dy * dy < 20 * 20)
        return rgb565(40 + frame * 8, 200, 60);
    return 0;
}

// What the screen shows, saved as a BMP for a person to look at.
void saveScreen(const char* name, int width, int height)
{
    HDC display = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(display);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(display, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, display, 0, 0, SRCCOPY);
    GdiFlush();
    DWORD imageBytes = DWORD((width * 3 + 3) & ~3) * DWORD(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageBytes;
    if (std::FILE* out = std::fopen(name, "wb")) {
        std::fwrite(&file, sizeof file, 1, out);
        std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
        std::fwrite(bits, imageBytes, 1, out);
        std::fclose(out);
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, display);
}

HRESULT WINAPI firstZFormat(DDPIXELFORMAT* format, void* context)
{
    *static_cast<DDPIXELFORMAT*>(context) = *format;
    return D3DENUMRET_CANCEL;
}

// What the game sets up for its 3D view: a Z-buffer of the offered format on the
// back buffer, the device on it, a viewport, and a texture for the floor.
struct View3D {
    IDirect3D3* d3d = nullptr;
    IDirectDrawSurface4* zbuffer = nullptr;
    IDirect3DDevice3* device = nullptr;
    IDirect3DViewport3* viewport = nullptr;

    bool start(IDirectDraw4* dd, IDirectDrawSurface4* back, int width, int height)
    {
        if (FAILED(dd->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d))))
            return false;
        DDPIXELFORMAT zFormat{};
        d3d->EnumZBufferFormats(IID_IDirect3DHALDevice, firstZFormat, &zFormat);
        std::printf("Z-buffer format offered: %lu bits\n", zFormat.dwZBufferBitDepth);
        DDSURFACEDESC2 z{};
        z.dwSize = sizeof z;
        z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        z.dwWidth = DWORD(width);
        z.dwHeight = DWORD(height);
        z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
        z.ddpfPixelFormat = zFormat;
        HRESULT result = dd->CreateSurface(&z, &zbuffer, nullptr);
        std::printf("CreateSurface(Z-buffer): 0x%08lx (asked %lu bits)\n", result, z.ddpfPixelFormat.dwZBufferBitDepth);
        if (FAILED(result) || FAILED(back->AddAttachedSurface(zbuffer)))
            return false;
        result = d3d->CreateDevice(IID_IDirect3DHALDevice, back, &device, nullptr);
        std::printf("CreateDevice: 0x%08lx\n", result);
        if (FAILED(result) || FAILED(d3d->CreateViewport(&viewport, nullptr)) || FAILED(device->AddViewport(viewport)))
            return false;
        D3DVIEWPORT2 view{};
        view.dwSize = sizeof view;
        view.dwWidth = DWORD(width);
        view.dwHeight = DWORD(height);
        view.dvClipX = -1.0f;
        view.dvClipY = 1.0f;
        view.dvClipWidth = 2.0f;
        view.dvClipHeight = 2.0f;
        view.dvMaxZ = 1.0f;
        viewport->SetViewport2(&view);
        device->SetCurrentViewport(viewport);
        device->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
        device->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        makeTextures(dd);
        return true;
    }

    // One of the game's textures, made the way the game makes them: its own
    // 64x64 5-6-5 image in a system-memory texture, handed to the game's
    // texture routines (where a marker can ask for a replacement), then a
    // video-memory texture loaded from it.
    struct GameTexture {
        std::uint16_t pixels[64 * 64];
        IndexedImage indexed;  // the game's 8-bit image behind pixels, for a PCX texture
        IDirectDrawSurface4* source = nullptr;
        IDirect3DTexture2* sourceTexture = nullptr;
        IDirectDrawSurface4* surface = nullptr;
        IDirect3DTexture2* texture = nullptr;
    };
    GameTexture floorTexture, stone, flame;

    // A 64x64 texture of the game's from its PCX file: the 8-bit pixels kept
    // (the game's routines look at those), the 5-6-5 image made through its
    // palette. A missing or unreadable file leaves the texture plain green.
    static void readGameTexture(GameTexture& t, const char* file)
    {
        for (std::uint16_t& p : t.pixels)
            p = rgb565(40, 160, 40);
        IndexedImage image;
        if (!readPcx(file, image) || image.width != 64 || image.height != 64) {
            std::printf("texture %s: not a readable 64x64 PCX file\n", file);
            return;
        }
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            const std::uint8_t* colour = &image.palette[image.pixels[i] * 3];
            t.pixels[i] = rgb565(colour[0], colour[1], colour[2]);
        }
        t.indexed = std::move(image);
    }

    // The game's own path for a texture: the marker check at 0x41d947, then the
    // load routine through the slot at 0x62a67c, which picks the replacement.
    static void throughGameRoutines(GameTexture& t)
    {
        if (!gameImageInPlace())
            return;
        // The game's own pixels are its 8-bit ones where it has them.
        const void* gamePixels =
            t.indexed.pixels.empty() ? static_cast<const void*>(t.pixels) : t.indexed.pixels.data();
        auto key = std::uint32_t(reinterpret_cast<std::uintptr_t>(gamePixels));
        std::uint32_t pixelsField = key;
        using TwoArguments = std::uint32_t(__cdecl*)(std::uint32_t, std::uint32_t);
        using OneArgument = std::uint32_t(__cdecl*)(std::uint32_t);
        reinterpret_cast<TwoArguments>(gameCheckTexture)(key, std::uint32_t(reinterpret_cast<std::uintptr_t>(&pixelsField)));
        std::uint32_t keyField = key;
        auto keyRef = std::uint32_t(reinterpret_cast<std::uintptr_t>(&keyField));
        reinterpret_cast<OneArgument>(gameLoadTexture)(std::uint32_t(reinterpret_cast<std::uintptr_t>(&keyRef)));
    }

    static DDSURFACEDESC2 textureDesc(DWORD memory)
    {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = desc.dwHeight = 64;
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | memory;
        desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
        desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
        desc.ddpfPixelFormat.dwRGBBitCount = 16;
        desc.ddpfPixelFormat.dwRBitMask = 0xF800;
        desc.ddpfPixelFormat.dwGBitMask = 0x07E0;
        desc.ddpfPixelFormat.dwBBitMask = 0x001F;
        return desc;
    }

    static bool makeGameTexture(IDirectDraw4* dd, GameTexture& t, const char* name)
    {
        throughGameRoutines(t);
        DDSURFACEDESC2 desc = textureDesc(DDSCAPS_SYSTEMMEMORY);
        if (FAILED(dd->CreateSurface(&desc, &t.source, nullptr)))
            return false;
        if (SUCCEEDED(t.source->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
            for (DWORD y = 0; y < 64; ++y)
                std::memcpy(static_cast<std::uint8_t*>(desc.lpSurface) + y * desc.lPitch, t.pixels + y * 64, 128);
            t.source->Unlock(nullptr);
        }
        t.source->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&t.sourceTexture));
        desc = textureDesc(DDSCAPS_VIDEOMEMORY | DDSCAPS_ALLOCONLOAD);
        HRESULT result = dd->CreateSurface(&desc, &t.surface, nullptr);
        if (SUCCEEDED(result))
            result = t.surface->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&t.texture));
        if (SUCCEEDED(result))
            result = t.texture->Load(t.sourceTexture);
        std::printf("texture %-6s: created and loaded: 0x%08lx\n", name, result);
        return SUCCEEDED(result);
    }

    void makeTextures(IDirectDraw4* dd)
    {
        // The floor: a stone-coloured checkerboard of the game's own, unmarked.
        for (DWORD y = 0; y < 64; ++y)
            for (DWORD x = 0; x < 64; ++x)
                floorTexture.pixels[y * 64 + x] = ((x / 8 + y / 8) & 1) ? rgb565(150, 140, 120) : rgb565(80, 75, 70);
        // The other two: placeholder checkerboards whose pixels ask for replacements.
        readGameTexture(stone, "stone.pcx");
        readGameTexture(flame, "flame.pcx");
        makeGameTexture(dd, floorTexture, "floor");
        makeGameTexture(dd, stone, "stone");
        makeGameTexture(dd, flame, "flame");
    }

    static void release(GameTexture& t)
    {
        for (IUnknown* object : {static_cast<IUnknown*>(t.texture), static_cast<IUnknown*>(t.surface),
                                 static_cast<IUnknown*>(t.sourceTexture), static_cast<IUnknown*>(t.source)})
            if (object)
                object->Release();
    }

    static D3DTLVERTEX vertex(float x, float y, float z, D3DCOLOR colour, float u = 0, float v = 0)
    {
        D3DTLVERTEX out{};
        out.sx = x;
        out.sy = y;
        out.sz = z;
        out.rhw = 1.0f / (1.0f + 4.0f * z);
        out.color = colour;
        out.specular = 0xFF000000;
        out.tu = u;
        out.tv = v;
        return out;
    }

    void render(int frame, int width, int height)
    {
        D3DRECT all{0, 0, width, height};
        viewport->Clear2(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00182030, 1.0f, 0);
        device->BeginScene();
        // The floor, receding towards the horizon: textured.
        float w = float(width), h = float(height), horizon = h * 0.45f;
        D3DTLVERTEX floor[6] = {
            vertex(0, h, 0.1f, 0xFFFFFFFF, 0, 8),           vertex(w, h, 0.1f, 0xFFFFFFFF, 8, 8),
            vertex(w * 0.3f, horizon, 0.9f, 0xFF909090, 2, 0), vertex(w, h, 0.1f, 0xFFFFFFFF, 8, 8),
            vertex(w * 0.7f, horizon, 0.9f, 0xFF909090, 6, 0), vertex(w * 0.3f, horizon, 0.9f, 0xFF909090, 2, 0),
        };
        device->SetTexture(0, floorTexture.texture);
        device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, floor, 6, 0);
        // Two panels on the wall: the stone texture and the flame video.
        panel(stone, w * 0.08f, h * 0.08f, h * 0.28f);
        panel(flame, w * 0.92f - h * 0.28f, h * 0.08f, h * 0.28f);
        device->SetTexture(0, nullptr);
        // A turning coloured triangle standing on it; one corner is sent just past
        // the far plane, as the game sometimes does, and the library clamps it.
        float angle = float(frame) * 0.15f, cx = w * 0.5f, cy = h * 0.55f, r = h * 0.22f;
        D3DTLVERTEX shape[3] = {
            vertex(cx + r * std::cos(angle), cy + r * std::sin(angle), 0.5f, 0xFFE04030),
            vertex(cx + r * std::cos(angle + 2.1f), cy + r * std::sin(angle + 2.1f), 0.5f, 0xFF30C040),
            vertex(cx + r * std::cos(angle + 4.2f), cy + r * std::sin(angle + 4.2f), 1.02f, 0xFF3050E0),
        };
        device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, shape, 3, 0);
        device->EndScene();
    }

    void panel(const GameTexture& t, float x, float y, float size)
    {
        D3DTLVERTEX quad[4] = {vertex(x, y, 0.3f, 0xFFFFFFFF, 0, 0), vertex(x + size, y, 0.3f, 0xFFFFFFFF, 1, 0),
                               vertex(x, y + size, 0.3f, 0xFFFFFFFF, 0, 1),
                               vertex(x + size, y + size, 0.3f, 0xFFFFFFFF, 1, 1)};
        device->SetTexture(0, t.texture);
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, quad, 4, 0);
    }

    void stop()
    {
        release(floorTexture);
        release(stone);
        release(flame);
        if (viewport)
            viewport->Release();
        if (device)
            device->Release();
        if (zbuffer)
            zbuffer->Release();
        if (d3d)
            d3d->Release();
    }
};

int countScreenshots()
{
    int count = 0;
    for (int n = 1; n < 1000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "screenshot%d.bmp", n);
        if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES)
            ++count;
    }
    return count;
}

// Opens a mission file as the game does, through its own file routine (the
// import slot the library hooks); the file need not exist.
void openMission(const char* name)
{
    if (!gameImageInPlace())
        return;
    using OpenFile = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    HANDLE file = reinterpret_cast<OpenFile>(gameOpenFile)(name, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                           OPEN_EXISTING, 0, nullptr);
    std::printf("mission %s opened through the game's file routine%s\n", name,
                file == INVALID_HANDLE_VALUE ? " (no such file)" : "");
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The game's image first: the library checks and patches it while it loads.
    if (gameImageInPlace())
        layOutGameImage();
    HMODULE library = LoadLibraryA("ddraw.dll");
    if (!library) {
        std::printf("ddraw.dll did not load\n");
        return 1;
    }
    char path[MAX_PATH] = "?";
    GetModuleFileNameA(library, path, MAX_PATH);
    std::printf("ddraw.dll loaded from %s\n", path);
    int width = int(GetPrivateProfileIntA("Main", "gWidth", 800, ".\\morva.ini"));
    int height = int(GetPrivateProfileIntA("Main", "gHeight", 600, ".\\morva.ini"));
    std::printf("settings: %dx%d, UseSysMemOverlay=%u, OverlayColourKey=%u, Thief2Extensions=%u\n", width, height,
                GetPrivateProfileIntA("Main", "UseSysMemOverlay", 0, ".\\morva.ini"),
                GetPrivateProfileIntA("Main", "OverlayColourKey", 0, ".\\morva.ini"),
                GetPrivateProfileIntA("Main", "Thief2Extensions", 0, ".\\morva.ini"));

    int devices = 0;
    auto enumerate = entryPoint<HRESULT(WINAPI*)(LPDDENUMCALLBACKA, void*)>(library, "DirectDrawEnumerateA");
    auto create = entryPoint<HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*)>(library, "DirectDrawCreate");
    HRESULT result = enumerate(printDevice, &devices);
    std::printf("DirectDrawEnumerateA: 0x%08lx, %d device(s)\n", result, devices);
    // Wine's own ddraw lacks these; the forwarders then fail without touching the stack.
    entryPoint<void(WINAPI*)()>(library, "AcquireDDThreadLock")();
    entryPoint<void(WINAPI*)()>(library, "ReleaseDDThreadLock")();
    std::printf("D3DParseUnknownCommand: 0x%08lx\n",
                entryPoint<HRESULT(WINAPI*)(void*, void**)>(library, "D3DParseUnknownCommand")(nullptr, nullptr));

    IDirectDraw* directDraw = nullptr;
    result = create(nullptr, &directDraw, nullptr);
    std::printf("DirectDrawCreate: 0x%08lx\n", result);
    if (FAILED(result))
        return 1;
    IDirectDraw4* dd = nullptr;
    result = directDraw->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&dd));
    directDraw->Release();
    if (FAILED(result))
        return 1;

    HWND window = CreateWindowExA(0, "STATIC", "Thief 2 (demo)", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 640,
                                  480, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    std::printf("SetCooperativeLevel: 0x%08lx\n", dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
    dd->SetDisplayMode(640, 480, 16, 0, 0);
    DDSURFACEDESC2 request{};
    request.dwSize = sizeof request;
    request.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    request.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    request.dwBackBufferCount = 1;
    IDirectDrawSurface4* primary = nullptr;
    result = dd->CreateSurface(&request, &primary, nullptr);
    std::printf("CreateSurface(primary): 0x%08lx\n", result);
    if (FAILED(result))
        return 1;
    DDSCAPS2 backCaps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
    IDirectDrawSurface4* back = nullptr;
    std::printf("GetAttachedSurface(back buffer): 0x%08lx\n", primary->GetAttachedSurface(&backCaps, &back));
    SetForegroundWindow(window);
    pump(100);

    // The menus.
    DDSURFACEDESC2 shown{};
    primary->GetSurfaceDesc(&shown);
    std::printf("menu mode: the game sees a %lux%lu %lu-bit primary\n", shown.dwWidth, shown.dwHeight,
                shown.ddpfPixelFormat.dwRGBBitCount);
    std::printf("menu picture: 0x%08lx\n", draw(primary, menuPixel));
    pump(200);
    saveScreen("menu-screen.bmp", width, height);

    // Play.
    dd->SetDisplayMode(1024, 768, 16, 0, 0);
    primary->GetSurfaceDesc(&shown);
    std::printf("game mode: the game sees a %lux%lu %lu-bit primary\n", shown.dwWidth, shown.dwHeight,
                shown.ddpfPixelFormat.dwRGBBitCount);
    openMission("miss1.mis");
    View3D view;
    bool in3D = view.start(dd, back, width, height);
    std::printf("3D view: %s\n", in3D ? "ready" : "not available, 2D layer only");
    int drawn = 0;
    for (int frame = 0; frame < frames; ++frame) {
        if (frame == screenshotFirst)
            printScreenKey(true);
        if (in3D)
            view.render(frame, width, height);
        draw(primary, [frame](int x, int y, int w, int h) { return hudPixel(x, y, w, h, frame); });
        if (SUCCEEDED(primary->Flip(nullptr, DDFLIP_WAIT)))
            ++drawn;
        if (frame == screenshotLast)
            printScreenKey(false);
        // A video frame is a tenth of a second: the screenshots are taken that far apart.
        pump(frame >= screenshotFirst && frame <= screenshotLast ? 110 : 10);
    }
    std::printf("frames drawn: %d; PrintScreen held for frames %d to %d\n", drawn, screenshotFirst, screenshotLast);
    std::printf("files written: menu-screen.bmp and %d screenshot(s)\n", countScreenshots());
    openMission("miss2.mis");

    view.stop();
    back->Release();
    primary->Release();
    dd->Release();
    DestroyWindow(window);
    return 0;
}
