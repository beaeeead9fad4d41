// The library's patches of the game and the hooks they lead to, on the
// simulated game image. The library patches while it attaches, once per
// process, so every case runs in a child: this program started again with
// "--game-child ACTION [ADDRESS=BYTE|hide]..." from a fresh folder that holds
// it, the built ddraw.dll, the case's morva.ini and texture folder. The child
// lays the image out, changes the bytes it was given, saves the image as
// image.before, loads ddraw.dll from its folder, does ACTION and writes what it
// saw to child.out as key=value lines; the tests here check those lines, the
// exit code and the error box. While a box is shown the child is stopped
// inside the attach, so the image then is read from the child's memory.
#include "child_process.h"
#include "game_image.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ddraw.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t imageSize = gameImageEnd - gameImageStart;
constexpr char incompatibleText[] = "Trying to use thief 2 extensions, but the exe version is incompatible";

// Values the game code starts with, each register its own.
constexpr GameRegisters sentinels{.edi = 0xD1D10007,
                                  .esi = 0x51510006,
                                  .ebp = 0xBEBE0005,
                                  .esp = 0,
                                  .ebx = 0xBBBB0004,
                                  .edx = 0xDDDD0003,
                                  .ecx = 0xCCCC0002,
                                  .eax = 0xAAAA0001};

// The game bytes the library may write, as (address, width).
struct Place {
    std::uint32_t address;
    unsigned width;
};
constexpr Place firstJump{0x5baa39, 2}, secondJump{0x5baa3e, 2}, markerCall{0x41d948, 4}, keyCall{0x41d96b, 4},
    loadSlot{0x62a67c, 4}, releaseJump{0x5bd427, 4}, createFileImport{0x60015c, 4}, engineValue{0x591440, 4};
constexpr Place patchedPlaces[] = {firstJump, secondJump, markerCall, keyCall,
                                   loadSlot, releaseJump, createFileImport, engineValue};

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", unsigned(value));
    return text;
}

std::uint32_t address(const void* at) { return std::uint32_t(reinterpret_cast<std::uintptr_t>(at)); }

std::vector<std::uint32_t> differences(const std::uint8_t* now, const std::string& before)
{
    std::vector<std::uint32_t> changed;
    for (std::uint32_t i = 0; i < imageSize && i < before.size(); ++i)
        if (now[i] != std::uint8_t(before[i]))
            changed.push_back(gameImageStart + i);
    return changed;
}

std::string programName()
{
    char module[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string path(module, length);
    return path.substr(path.find_last_of("\\/") + 1);
}

// ---------------------------------------------------------------------------
// The child side.

std::FILE* childReport;

void put(const std::string& key, const std::string& value)
{
    std::fprintf(childReport, "%s=%s\n", key.c_str(), value.c_str());
    std::fflush(childReport);
}

void putRegisters(const std::string& prefix, const GameRegisters& r)
{
    put(prefix + ".eax", hex(r.eax));
    put(prefix + ".ebx", hex(r.ebx));
    put(prefix + ".ecx", hex(r.ecx));
    put(prefix + ".edx", hex(r.edx));
    put(prefix + ".esi", hex(r.esi));
    put(prefix + ".edi", hex(r.edi));
    put(prefix + ".ebp", hex(r.ebp));
    put(prefix + ".esp", hex(r.esp));
}

// A page of its own whose reads are counted: armed, it is inaccessible, and the
// first read faults into the handler, which opens the page and counts.
class WatchedPage {
public:
    WatchedPage()
    {
        bytes_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        for (auto*& slot : pages)
            if (!slot) {
                slot = this;
                break;
            }
    }
    std::uint8_t* bytes() const { return bytes_; }
    std::uint32_t at() const { return address(bytes_); }

    template <typename Action>
    int readsDuring(Action action)
    {
        touches_ = 0;
        DWORD previous;
        VirtualProtect(bytes_, 4096, PAGE_NOACCESS, &previous);
        action();
        VirtualProtect(bytes_, 4096, PAGE_READWRITE, &previous);
        return touches_;
    }

    static LONG CALLBACK onFault(EXCEPTION_POINTERS* info)
    {
        const EXCEPTION_RECORD& record = *info->ExceptionRecord;
        if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        auto faultAt = std::uint32_t(record.ExceptionInformation[1]);
        for (WatchedPage* page : pages)
            if (page && faultAt - page->at() < 4096) {
                ++page->touches_;
                DWORD previous;
                VirtualProtect(page->bytes_, 4096, PAGE_READWRITE, &previous);
                return EXCEPTION_CONTINUE_EXECUTION;
            }
        return EXCEPTION_CONTINUE_SEARCH;
    }

private:
    static inline WatchedPage* pages[16];
    std::uint8_t* bytes_;
    int touches_ = 0;
};

// A texture's pixel data that asks for the replacement file "name".
void writeMarker(std::uint8_t* pixels, const char* name)
{
    const std::uint8_t signature[] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 1, 2, 3, 4, 'm', 'o', 'r', 'v', 'a', 1};
    std::memcpy(pixels, signature, sizeof signature);
    std::size_t length = std::strlen(name);
    std::memcpy(pixels + sizeof signature, name, length);
    pixels[sizeof signature + length] = 1;
}

using TwoArgumentRoutine = std::uint32_t(__cdecl*)(std::uint32_t, std::uint32_t);
using OneArgumentRoutine = std::uint32_t(__cdecl*)(std::uint32_t);
using OpenFile = decltype(&CreateFileA);

std::uint32_t checkTexture(std::uint32_t key, std::uint32_t pixelsRef)
{
    return reinterpret_cast<TwoArgumentRoutine>(gameCheckTexture)(key, pixelsRef);
}
std::uint32_t registerKey(std::uint32_t keyRef, std::uint32_t extra)
{
    return reinterpret_cast<TwoArgumentRoutine>(gameRegisterKey)(keyRef, extra);
}
std::uint32_t loadTexture(std::uint32_t argument)
{
    return reinterpret_cast<OneArgumentRoutine>(gameLoadTexture)(argument);
}

// The chain the load routine's argument starts: argument -> key field -> key,
// and the key is also the address of the texture's pixel data.
struct LoadArgument {
    std::uint32_t key;
    std::uint32_t keyField;
    explicit LoadArgument(std::uint32_t k) : key(k), keyField(address(&key)) {}
    std::uint32_t argument() const { return address(&keyField); }
};

struct FakeInterface;
struct FakeTable {
    HRESULT(__stdcall* queryInterface)(FakeInterface*, const IID*, void**);
    ULONG(__stdcall* addRef)(FakeInterface*);
    ULONG(__stdcall* release)(FakeInterface*);
};
struct FakeInterface {
    const FakeTable* table;
    const char* name;
};
std::string interfaceCalls;

HRESULT __stdcall fakeQueryInterface(FakeInterface* self, const IID*, void**)
{
    interfaceCalls += std::string("Q:") + self->name + ",";
    return E_NOINTERFACE;
}
ULONG __stdcall fakeAddRef(FakeInterface* self)
{
    interfaceCalls += std::string("A:") + self->name + ",";
    return 2;
}
ULONG __stdcall fakeRelease(FakeInterface* self)
{
    interfaceCalls += std::string("R:") + self->name + ",";
    return 0;
}
constexpr FakeTable fakeTable{fakeQueryInterface, fakeAddRef, fakeRelease};

void registerContract()
{
    std::uint32_t stack = 0;

    // Marked pixel data, so that the whole marker check and the loaders run in between.
    static std::uint8_t markedPixels[256];
    writeMarker(markedPixels, "wall");
    std::uint32_t pixelsField = address(markedPixels);
    GameRegisters after = runGameCode(gameCheckTexture, sentinels, 0x00C0FFEE, address(&pixelsField), &stack);
    putRegisters("marker.after", after);
    put("marker.stack", hex(stack));

    std::uint32_t key = 0x00BADA55;
    after = runGameCode(gameRegisterKey, sentinels, address(&key), 0x2222, &stack);
    putRegisters("key.after", after);
    put("key.stack", hex(stack));

    static std::uint8_t loadedPixels[256];
    writeMarker(loadedPixels, "floor");
    LoadArgument load(address(loadedPixels));
    after = runGameCode(gameLoadTexture, sentinels, load.argument(), 0, &stack);
    putRegisters("load.after", after);
    putRegisters("load.routine", gameRecord.atLoadRoutine);
    put("load.stack", hex(stack));
    put("load.argument", hex(load.argument()));
    put("load.seen", hex(gameRecord.loadRoutineArgument));
    put("load.calls", std::to_string(gameRecord.loadRoutineCalls));

    FakeInterface first{&fakeTable, "first"}, second{&fakeTable, "second"};
    std::uint32_t frame[2] = {0xF00F0000, address(&second)};
    GameRegisters registers = sentinels;
    registers.eax = address(&first);
    registers.ebp = address(frame);
    after = runGameCode(gameReleasePair, registers, 0, 0, &stack);
    putRegisters("release.continued", gameRecord.atReleaseContinuation);
    put("release.stack", hex(stack));
    put("release.first", hex(address(&first)));
    put("release.frame", hex(address(frame)));
    put("release.arrivals", std::to_string(gameRecord.releaseContinuations));
    put("release.calls", interfaceCalls);
}

void markerChecks()
{
    WatchedPage marked, key1, key2, key3, marked2;
    writeMarker(marked.bytes(), "wall");
    writeMarker(marked2.bytes(), "door");
    std::uint32_t pixelsField = marked.at();

    std::uint32_t result = 0;
    put("marker.read", std::to_string(marked.readsDuring([&] { result = checkTexture(key1.at(), address(&pixelsField)); })));
    put("marker.result", hex(result));
    put("marker.calls", std::to_string(gameRecord.textureRoutineCalls));
    put("marker.arguments", hex(gameRecord.textureRoutineArguments[0]) + "," + hex(gameRecord.textureRoutineArguments[1]));
    put("marker.expected", hex(key1.at()) + "," + hex(address(&pixelsField)));
    // Every pass through the call examines the pixels again.
    put("marker.readAgain", std::to_string(marked.readsDuring([&] { checkTexture(key1.at(), address(&pixelsField)); })));

    // No pixel data: nothing is read, the game routine still runs.
    std::uint32_t noPixels = 0;
    put("marker.noPixels", hex(checkTexture(0x00000777, address(&noPixels))));
    put("marker.noPixelsArguments",
        hex(gameRecord.textureRoutineArguments[0]) + "," + hex(gameRecord.textureRoutineArguments[1]));
    put("marker.noPixelsExpected", hex(0x777) + "," + hex(address(&noPixels)));

    // The marker check entered the key: a later load of that key reads nothing.
    LoadArgument afterMarker(key1.at());
    put("lookup.afterMarker", std::to_string(key1.readsDuring([&] { result = loadTexture(afterMarker.argument()); })));
    put("lookup.result", hex(result));
    put("lookup.seen", hex(gameRecord.loadRoutineArgument));
    put("lookup.expected", hex(afterMarker.argument()));

    // The key registration enters the key found at its first argument.
    std::uint32_t keyField = key2.at();
    put("key.result", hex(registerKey(address(&keyField), 0x2222)));
    put("key.calls", std::to_string(gameRecord.keyRoutineCalls));
    put("key.arguments", hex(gameRecord.keyRoutineArguments[0]) + "," + hex(gameRecord.keyRoutineArguments[1]));
    put("key.expected", hex(address(&keyField)) + "," + hex(0x2222));
    LoadArgument afterKey(key2.at());
    put("lookup.afterKey", std::to_string(key2.readsDuring([&] { loadTexture(afterKey.argument()); })));

    // A key nobody entered is examined once, then answered from the map.
    LoadArgument fresh(key3.at());
    put("lookup.fresh", std::to_string(key3.readsDuring([&] { loadTexture(fresh.argument()); })));
    put("lookup.freshAgain", std::to_string(key3.readsDuring([&] { loadTexture(fresh.argument()); })));
    LoadArgument markedKey(marked2.at());
    put("lookup.marked", std::to_string(marked2.readsDuring([&] { loadTexture(markedKey.argument()); })));
    // Below 0x10000 a key is no address: reading there would end the child.
    LoadArgument small(0x1234);
    put("lookup.small", hex(loadTexture(small.argument())));
}

struct Opened {
    bool valid = false;
    DWORD error = 0;
    std::string content;
};

Opened openWith(OpenFile open, const char* name, DWORD access, DWORD disposition, HANDLE* keep = nullptr)
{
    Opened opened;
    SetLastError(0xBEEF);
    HANDLE file = open(name, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    opened.error = GetLastError();
    opened.valid = file != INVALID_HANDLE_VALUE;
    if (!opened.valid)
        return opened;
    if (access & GENERIC_READ) {
        char text[256];
        DWORD read = 0;
        if (ReadFile(file, text, sizeof text, &read, nullptr))
            opened.content.assign(text, read);
    }
    if (keep)
        *keep = file;
    else
        CloseHandle(file);
    return opened;
}

std::string describe(const Opened& opened)
{
    return "valid:" + std::to_string(opened.valid) + " error:" + std::to_string(opened.error) +
           " content:" + opened.content;
}

const OpenFile gameOpen = reinterpret_cast<OpenFile>(gameOpenFile);

// Opens name through the game and the expected file directly through the system.
void compareOpen(const std::string& label, const char* name, const char* directName, DWORD access = GENERIC_READ,
                 DWORD disposition = OPEN_EXISTING)
{
    put("open." + label, describe(openWith(gameOpen, name, access, disposition)));
    put("open." + label + ".direct", describe(openWith(&CreateFileA, directName, access, disposition)));
}

void writeFile(const char* name, const char* content)
{
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written;
    WriteFile(file, content, DWORD(std::strlen(content)), &written, nullptr);
    CloseHandle(file);
}

std::string fileContent(const char* name) { return openWith(&CreateFileA, name, GENERIC_READ, OPEN_EXISTING).content; }

void fileOpens()
{
    writeFile("x.bmp", "plain x");
    writeFile("x.bmp.override", "override x");
    writeFile("x.bmp.override.override", "double");
    writeFile("y.bmp", "plain y");
    writeFile("y2.bmp", "plain y");
    writeFile("X.PCX", "plain pcx");
    writeFile("X.PCX.override", "override pcx");
    writeFile("pic.GiF", "plain gif");
    writeFile("pic.GiF.override", "override gif");
    writeFile("note.txt", "plain note");
    writeFile("note.txt.override", "override note");
    writeFile(".bmp.override", "override dot");

    compareOpen("override", "x.bmp", "x.bmp.override");
    compareOpen("plain", "y.bmp", "y.bmp");
    compareOpen("capitals", "X.PCX", "X.PCX.override");
    compareOpen("mixedCase", "pic.GiF", "pic.GiF.override");
    compareOpen("otherEnding", "note.txt", "note.txt");
    compareOpen("overrideName", "x.bmp.override", "x.bmp.override");
    compareOpen("onlyEnding", ".bmp", ".bmp.override");
    compareOpen("short", "bmp", "bmp");
    compareOpen("missing", "missing.bmp", "missing2.bmp");
    compareOpen("missingFolder", "nofolder\\m.gif", "nofolder\\m2.gif");

    // A caller that creates the file gets the existing override, opened with its
    // own access rights, and neither file is emptied.
    put("open.create.direct",
        describe(openWith(&CreateFileA, "x.bmp.override", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING)));
    HANDLE created = nullptr;
    put("open.create", describe(openWith(gameOpen, "x.bmp", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, &created)));
    if (created) {
        DWORD written = 0;
        put("open.create.written", std::to_string(WriteFile(created, "+", 1, &written, nullptr) && written == 1));
        CloseHandle(created);
    }
    put("file.override", fileContent("x.bmp.override"));
    put("file.plain", fileContent("x.bmp"));

    // Without an override the caller's own disposition counts.
    compareOpen("createExisting", "y.bmp", "y2.bmp", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    compareOpen("createNew", "fresh.bmp", "fresh2.bmp", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    put("file.fresh", std::to_string(GetFileAttributesA("fresh.bmp") != INVALID_FILE_ATTRIBUTES));

    put("open.null", describe(openWith(gameOpen, nullptr, GENERIC_READ, OPEN_EXISTING)));
    put("open.null.direct", describe(openWith(&CreateFileA, nullptr, GENERIC_READ, OPEN_EXISTING)));
    for (std::size_t length : {1014u, 1015u, 2000u}) {
        std::string name = std::string(length - 4, 'a') + ".bmp";
        compareOpen("long" + std::to_string(length), name.c_str(), name.c_str());
    }
}

void missionOpens()
{
    writeFile("level.mis", "mission");
    WatchedPage texture;
    LoadArgument load(texture.at());
    auto examined = [&] { return std::to_string(texture.readsDuring([&] { loadTexture(load.argument()); })); };

    put("mis.first", examined());
    put("mis.cached", examined());
    compareOpen("mis", "level.mis", "level.mis");
    put("mis.afterOpen", examined());
    put("mis.cachedAgain", examined());
    openWith(gameOpen, "level.mis", GENERIC_READ, OPEN_EXISTING);
    put("mis.afterSecondOpen", examined());
    openWith(gameOpen, "LEVEL.MIS", GENERIC_READ, OPEN_EXISTING);
    put("mis.afterCapitals", examined());
    openWith(gameOpen, "Level.Mis", GENERIC_READ, OPEN_EXISTING);
    put("mis.afterMixedCase", examined());
    compareOpen("misMissing", "missing.mis", "missing2.mis");
    put("mis.afterFailedOpen", examined());
    for (const char* other : {"level.mis.txt", "level.mi", "mis", "x.bmp"})
        openWith(gameOpen, other, GENERIC_READ, OPEN_EXISTING);
    put("mis.afterOtherOpens", examined());
}

// An uncompressed 32-bit TGA of width x height.
void writeTga(const char* name, std::uint16_t width, std::uint16_t height)
{
    std::string file(18, '\0');
    file[2] = 2;  // true colour, no colour map
    file[12] = char(width & 0xFF);
    file[13] = char(width >> 8);
    file[14] = char(height & 0xFF);
    file[15] = char(height >> 8);
    file[16] = 32;
    file[17] = 8;  // eight alpha bits
    file.append(std::size_t(width) * height * 4, '\x7F');
    HANDLE out = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written;
    WriteFile(out, file.data(), DWORD(file.size()), &written, nullptr);
    CloseHandle(out);
}

// What the game's next texture surface becomes: the size it has, and the
// surface itself (kept, as the game keeps its textures).
struct GameTexture {
    IDirectDrawSurface4* surface = nullptr;
    std::string size;
};

GameTexture createGameTexture(IDirectDraw4* directDraw)
{
    DDSURFACEDESC2 request{};
    request.dwSize = sizeof request;
    request.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    request.dwWidth = 64;
    request.dwHeight = 64;
    request.ddpfPixelFormat.dwSize = sizeof request.ddpfPixelFormat;
    request.ddpfPixelFormat.dwFlags = DDPF_RGB;
    request.ddpfPixelFormat.dwRGBBitCount = 16;
    request.ddpfPixelFormat.dwRBitMask = 0xF800;
    request.ddpfPixelFormat.dwGBitMask = 0x07E0;
    request.ddpfPixelFormat.dwBBitMask = 0x001F;
    request.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
    GameTexture texture;
    HRESULT result = directDraw->CreateSurface(&request, &texture.surface, nullptr);
    if (FAILED(result)) {
        texture.surface = nullptr;
        texture.size = "failed:" + hex(std::uint32_t(result));
        return texture;
    }
    // The library's texture surface answers only what the game asks of it; the
    // real surface it wraps sits, as in every proxy, after the table and the count.
    IDirectDrawSurface4* real = reinterpret_cast<IDirectDrawSurface4* const*>(texture.surface)[2];
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    real->GetSurfaceDesc(&desc);
    texture.size = std::to_string(desc.dwWidth) + "x" + std::to_string(desc.dwHeight);
    return texture;
}

// The game's DirectDraw 4 object from the library's DirectDrawCreate, made
// exclusive and full-screen on a window of its own, as a session starts it.
struct GameDisplay {
    IDirectDraw4* directDraw = nullptr;
    HWND window = nullptr;
    HRESULT cooperative = E_FAIL;

    // False, with directdraw=0 reported, when the library makes no object.
    bool open(HMODULE library)
    {
        using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
        auto create =
            reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreate")));
        IDirectDraw* first = nullptr;
        if (!create || FAILED(create(nullptr, &first, nullptr)) ||
            FAILED(first->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&directDraw)))) {
            put("directdraw", "0");
            return false;
        }
        first->Release();
        window = CreateWindowExA(0, "STATIC", "game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        cooperative = directDraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
        return true;
    }

    // The session's textures, then the library's own reference too, so that the
    // real objects go here and not in the teardown at the end of the process.
    void close(std::vector<GameTexture>& kept)
    {
        for (GameTexture& texture : kept)
            if (texture.surface)
                texture.surface->Release();
        for (int i = 0; i < 8 && directDraw->Release() != 0; ++i) {
        }
        DestroyWindow(window);
    }
};

void replacements(HMODULE library)
{
    CreateDirectoryA("textures", nullptr);
    writeTga("textures\\wall.tga", 8, 4);
    writeTga("textures\\door.tga", 16, 2);

    GameDisplay display;
    if (!display.open(library))
        return;
    IDirectDraw4* directDraw = display.directDraw;
    put("directdraw", "1");

    WatchedPage wall, plain, door, missing, door2;
    writeMarker(wall.bytes(), "wall");
    writeMarker(door.bytes(), "door");
    writeMarker(door2.bytes(), "door");
    writeMarker(missing.bytes(), "nothing");
    std::vector<GameTexture> kept;
    auto textureFor = [&](std::uint32_t key) {
        LoadArgument load(key);
        loadTexture(load.argument());
        kept.push_back(createGameTexture(directDraw));
        return kept.back();
    };

    // The marker check loads wall.tga for the texture at `wall`, and the key
    // registration right after it names the same replacement with key 0x00C0DE00.
    std::uint32_t pixelsField = wall.at();
    checkTexture(wall.at(), address(&pixelsField));
    std::uint32_t secondKey = 0x00C0DE00;
    registerKey(address(&secondKey), 0);
    GameTexture byMarker = textureFor(wall.at());
    put("texture.marked", byMarker.size);
    GameTexture bySecondKey = textureFor(secondKey);
    put("texture.secondKey", bySecondKey.size);
    put("texture.shared", std::to_string(byMarker.surface && byMarker.surface == bySecondKey.surface));
    put("texture.plain", textureFor(plain.at()).size);

    // A check without a marker: the next registration enters "none", so that key
    // is not examined at its load (its pixels would name door.tga).
    std::uint32_t plainField = plain.at();
    checkTexture(0x00BEEF00, address(&plainField));
    std::uint32_t unmarkedKey = door.at();
    registerKey(address(&unmarkedKey), 0);
    put("texture.registeredNone", textureFor(door.at()).size);

    // A key first met at its load is examined then.
    put("texture.lookedUp", textureFor(door2.at()).size);
    put("texture.missingFile", textureFor(missing.at()).size);

    // After a mission opens, the texture at `wall` is examined again and gets a
    // surface of its own.
    openWith(gameOpen, "start.mis", GENERIC_READ, OPEN_EXISTING);
    GameTexture afterReset = textureFor(wall.at());
    put("texture.afterReset", afterReset.size);
    put("texture.afterResetShared", std::to_string(afterReset.surface == byMarker.surface));

    display.close(kept);
}

// A short session for the log: the mode set, a marker whose file loads, one
// whose file is refused, one with no file at all, a mission opened and one
// that fails to open, then the first texture again. What the game saw of it
// all goes to child.out, so runs with and without the log can be compared.
void loggedSession(HMODULE library)
{
    CreateDirectoryA("textures", nullptr);
    writeTga("textures\\wall.tga", 8, 4);
    writeFile("textures\\broken.tga", "not an image");
    writeFile("start.mis", "mission");

    GameDisplay display;
    if (!display.open(library))
        return;
    IDirectDraw4* directDraw = display.directDraw;
    put("cooperative", hex(std::uint32_t(display.cooperative)));

    static std::uint8_t wall[256], broken[256], nothing[256];
    writeMarker(wall, "wall");
    writeMarker(broken, "broken");
    writeMarker(nothing, "nothing");
    put("key.wall", hex(address(wall)));
    put("key.broken", hex(address(broken)));
    put("key.nothing", hex(address(nothing)));
    std::vector<GameTexture> kept;
    auto textureFor = [&](std::uint32_t key) {
        LoadArgument load(key);
        loadTexture(load.argument());
        kept.push_back(createGameTexture(directDraw));
        return kept.back().size;
    };

    std::uint32_t pixelsField = address(wall);
    checkTexture(0x00C0FFEE, address(&pixelsField));
    put("texture.wall", textureFor(0x00C0FFEE));
    put("texture.broken", textureFor(address(broken)));
    put("texture.nothing", textureFor(address(nothing)));
    put("open.mis", describe(openWith(gameOpen, "start.mis", GENERIC_READ, OPEN_EXISTING)));
    put("open.missingMis", describe(openWith(gameOpen, "gone.mis", GENERIC_READ, OPEN_EXISTING)));
    put("texture.afterReset", textureFor(address(wall)));

    display.close(kept);
}

int runChild(int argc, char** argv)
{
    std::string action = argv[2];
    if (!gameImageInPlace())
        return 10;
    layOutGameImage();
    bool hide = false;
    for (int i = 3; i < argc; ++i) {
        std::string change = argv[i];
        if (change == "hide") {
            hide = true;
            continue;
        }
        auto at = std::uint32_t(std::strtoul(change.c_str(), nullptr, 16));
        auto value = std::uint8_t(std::strtoul(change.c_str() + change.find('=') + 1, nullptr, 16));
        *gameBytes(at) = value;
    }
    std::string before(reinterpret_cast<const char*>(gameBytes(gameImageStart)), imageSize);
    if (std::FILE* saved = std::fopen("image.before", "wb")) {
        std::fwrite(before.data(), 1, before.size(), saved);
        std::fclose(saved);
    }
    childReport = std::fopen("child.out", "wb");
    if (!childReport)
        return 11;
    AddVectoredExceptionHandler(1, &WatchedPage::onFault);

    // A process where nothing is readable at the game's addresses.
    DWORD previous;
    if (hide)
        VirtualProtect(gameBytes(gameImageStart), imageSize, PAGE_NOACCESS, &previous);
    HMODULE library = LoadLibraryA("ddraw.dll");
    if (hide)
        VirtualProtect(gameBytes(gameImageStart), imageSize, PAGE_EXECUTE_READWRITE, &previous);
    if (!library)
        return 12;
    put("loaded", "1");

    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(library);
    auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(library) + dos->e_lfanew);
    put("library.start", hex(address(library)));
    put("library.end", hex(address(library) + headers->OptionalHeader.SizeOfImage));

    std::string changed;
    for (std::uint32_t at : differences(gameBytes(gameImageStart), before))
        changed += hex(at) + ",";
    put("changed", changed);
    for (const Place& place : patchedPlaces)
        put("word." + hex(place.address), hex(gameWord(place.address)));

    if (action == "registers")
        registerContract();
    else if (action == "markers")
        markerChecks();
    else if (action == "files")
        fileOpens();
    else if (action == "missions")
        missionOpens();
    else if (action == "replacements")
        replacements(library);
    else if (action == "logged")
        loggedSession(library);
    put("done", "1");
    std::fclose(childReport);
    return 0;
}

// ---------------------------------------------------------------------------
// The parent side.

struct ChildRun {
    std::optional<DWORD> exitCode;
    std::optional<ErrorBox> box;
    std::optional<std::vector<std::uint32_t>> changedWhileBoxShown;  // none: the image was unreadable
    std::map<std::string, std::string> report;

    std::string operator[](const std::string& key) const
    {
        auto found = report.find(key);
        return found == report.end() ? "missing" : found->second;
    }
    std::uint32_t number(const std::string& key) const { return std::uint32_t(std::strtoul((*this)[key].c_str(), nullptr, 16)); }
};

std::optional<std::vector<std::uint32_t>> imageChanges(HANDLE process, const TestFolder& folder)
{
    std::vector<std::uint8_t> now(imageSize);
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<const void*>(std::uintptr_t(gameImageStart)), now.data(),
                           now.size(), &read) ||
        read != now.size())
        return std::nullopt;
    return differences(now.data(), folder.read("image.before"));
}

// Starts the child in the folder and waits for its end, answering an "Error"
// box with OK after reading the child's image while the box is shown.
ChildRun runGameChild(const TestFolder& folder, const std::string& arguments, DWORD timeoutMs = 30000)
{
    ChildRun run;
    ChildProcess child(folder, programName(), "--game-child " + arguments);
    Outcome outcome = child.runToEnd(timeoutMs, [&](HANDLE process) {
        run.changedWhileBoxShown = imageChanges(process, folder);
    });
    run.exitCode = outcome.exitCode;
    run.box = outcome.box;

    std::string out = folder.exists("child.out") ? folder.read("child.out") : std::string();
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(at, end - at);
        if (auto equals = line.find('='); equals != std::string::npos)
            run.report[line.substr(0, equals)] = line.substr(equals + 1);
        at = end + 1;
    }
    return run;
}

std::vector<std::uint32_t> addressList(const std::string& text)
{
    std::vector<std::uint32_t> list;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            list.push_back(std::uint32_t(std::strtoul(text.substr(at, end - at).c_str(), nullptr, 16)));
        at = end + 1;
    }
    return list;
}

std::set<std::uint32_t> bytesOf(std::initializer_list<Place> places)
{
    std::set<std::uint32_t> bytes;
    for (const Place& place : places)
        for (unsigned i = 0; i < place.width; ++i)
            bytes.insert(place.address + i);
    return bytes;
}

class GameChild : public testing::Test {
protected:
    // The folder holds this program, the DLL and morva.ini with the [Main] lines
    // given; "textures" is a folder with one file unless told otherwise.
    void prepare(const std::string& mainLines, bool textureFolder = true)
    {
        folder.copyFromBuild("ddraw.dll");
        folder.copyFromBuild(programName());
        folder.write("morva.ini", "[Main]\nMultiCoreFix=0\nVideoFix=0\n" + mainLines);
        if (textureFolder) {
            CreateDirectoryA(folder.file("textures").c_str(), nullptr);
            folder.write("textures\\wall.txt", "not an image");
        }
    }
    ChildRun run(const std::string& arguments = "attach")
    {
        ChildRun result = runGameChild(folder, arguments);
        EXPECT_TRUE(result.exitCode) << arguments << ": the child did not end";
        return result;
    }
    TestFolder folder;
};

constexpr char installed[] = "Thief2Extensions=2\nTexturePath=textures\\\n";

// Rows 1 to 8 as written: each changed byte belongs to a row, the jumps are
// NOPs, every rerouted place leads into the loaded library, to five different
// places, and the value is 2242.
void expectEveryRowWritten(const ChildRun& child)
{
    ASSERT_EQ(child["loaded"], "1");
    std::set<std::uint32_t> allowed = bytesOf(
        {firstJump, secondJump, markerCall, keyCall, loadSlot, releaseJump, createFileImport, engineValue});
    for (std::uint32_t at : addressList(child["changed"]))
        EXPECT_TRUE(allowed.count(at)) << "a byte outside the patch table changed: " << hex(at);

    auto word = [&](const Place& place) { return child.number("word." + hex(place.address)); };
    EXPECT_EQ(word(firstJump) & 0xFFFF, 0x9090u);
    EXPECT_EQ(word(secondJump) & 0xFFFF, 0x9090u);
    EXPECT_EQ(word(engineValue), 2242u);

    std::uint32_t start = child.number("library.start"), end = child.number("library.end");
    std::map<std::string, std::uint32_t> targets = {
        {"marker call", markerCall.address + 4 + word(markerCall)},
        {"key call", keyCall.address + 4 + word(keyCall)},
        {"load slot", word(loadSlot)},
        {"release jump", releaseJump.address + 4 + word(releaseJump)},
        {"CreateFileA import", word(createFileImport)},
    };
    std::set<std::uint32_t> distinct;
    for (const auto& [what, target] : targets) {
        EXPECT_TRUE(target >= start && target < end)
            << what << " leads to " << hex(target) << ", outside ddraw.dll at " << hex(start) << "-" << hex(end);
        distinct.insert(target);
    }
    EXPECT_EQ(distinct.size(), targets.size()) << "two places lead to the same hook";
}

TEST_F(GameChild, ModeTwoWritesEveryRowOfThePatchTable)
{
    prepare(installed);
    ChildRun child = run();
    EXPECT_EQ(child.exitCode, 0u);
    EXPECT_FALSE(child.box);
    expectEveryRowWritten(child);
}

TEST_F(GameChild, ModeOneWithTheKnownExecutableWritesEveryRow)
{
    prepare("Thief2Extensions=1\nTexturePath=textures\\\n");
    ChildRun child = run();
    EXPECT_EQ(child.exitCode, 0u);
    EXPECT_FALSE(child.box);
    expectEveryRowWritten(child);
}

// Mode 2 compares 16 bits at 0x5baa39; the two bytes after them do not count.
TEST_F(GameChild, ModeTwoIgnoresTheRestOfTheQuickTest)
{
    prepare(installed);
    ChildRun child = run("attach 5baa3c=48");
    EXPECT_EQ(child.exitCode, 0u);
    EXPECT_FALSE(child.box);
    expectEveryRowWritten(child);
}

struct QuietCase {
    const char* name;
    const char* changes;
};
void PrintTo(const QuietCase& c, std::ostream* out) { *out << c.name; }

class ModeOneWithAnotherExecutable : public GameChild, public testing::WithParamInterface<QuietCase> {};

TEST_P(ModeOneWithAnotherExecutable, LeavesTheGameUntouchedSilently)
{
    prepare("Thief2Extensions=1\nTexturePath=textures\\\n");
    ChildRun child = run(std::string("attach ") + GetParam().changes);
    EXPECT_EQ(child.exitCode, 0u);
    EXPECT_FALSE(child.box) << child.box->text;
    EXPECT_EQ(child["loaded"], "1");
    EXPECT_EQ(child["changed"], "");
}

const QuietCase quietCases[] = {
    {"first_jump_differs", "5baa39=74"},
    {"displacement_differs", "5baa3a=19"},
    {"following_instruction_differs", "5baa3c=48"},
    {"nothing_readable", "hide"},
};
INSTANTIATE_TEST_SUITE_P(Cases, ModeOneWithAnotherExecutable, testing::ValuesIn(quietCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct IncompatibleCase {
    const char* name;
    int mode;
    const char* changes;
};
void PrintTo(const IncompatibleCase& c, std::ostream* out) { *out << c.name; }

class IncompatibleExecutable : public GameChild, public testing::WithParamInterface<IncompatibleCase> {};

TEST_P(IncompatibleExecutable, ShowsTheMessageAndEndsWithNothingWritten)
{
    const IncompatibleCase& c = GetParam();
    prepare("Thief2Extensions=" + std::to_string(c.mode) + "\nTexturePath=textures\\\n");
    ChildRun child = run(std::string("attach ") + c.changes);
    EXPECT_EQ(child.exitCode, DWORD(-1));
    ASSERT_TRUE(child.box) << "no error box";
    EXPECT_EQ(child.box->title, "Error");
    EXPECT_EQ(child.box->text, incompatibleText);
    EXPECT_FALSE(child.box->hasOwner);
    EXPECT_TRUE(child.box->onlyOk);
    EXPECT_EQ(child["loaded"], "missing");
    if (std::string(c.changes) != "hide") {
        ASSERT_TRUE(child.changedWhileBoxShown) << "the child's image could not be read";
        EXPECT_TRUE(child.changedWhileBoxShown->empty()) << hex(child.changedWhileBoxShown->front());
    }
}

const IncompatibleCase incompatibleCases[] = {
    {"mode2_first_jump_opcode", 2, "5baa39=74"},
    {"mode2_first_jump_displacement", 2, "5baa3a=19"},
    {"mode2_second_jump_opcode", 2, "5baa3e=74"},
    {"mode2_second_jump_displacement", 2, "5baa3f=14"},
    {"mode2_marker_call_low_byte", 2, "41d948=a5"},
    {"mode2_marker_call_high_byte", 2, "41d94b=fe"},
    {"mode2_nothing_readable", 2, "hide"},
    {"mode1_second_jump_differs", 1, "5baa3f=14"},
    {"mode1_marker_call_differs", 1, "41d94a=fc"},
};
INSTANTIATE_TEST_SUITE_P(Cases, IncompatibleExecutable, testing::ValuesIn(incompatibleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameChild, OtherModesEndAtOnceWithoutAMessage)
{
    for (const char* mode : {"3", "-1"}) {
        prepare(std::string("Thief2Extensions=") + mode + "\nTexturePath=textures\\\n");
        ChildRun child = run();
        EXPECT_EQ(child.exitCode, DWORD(-1)) << mode;
        EXPECT_FALSE(child.box) << mode;
        EXPECT_EQ(child["loaded"], "missing") << mode;
    }
}

TEST_F(GameChild, MissingTextureFolderLeavesOnlyTheJumpsRemoved)
{
    prepare("Thief2Extensions=2\nTexturePath=nowhere\\\n");
    ChildRun child = run();
    EXPECT_EQ(child.exitCode, 0u);
    EXPECT_FALSE(child.box);
    ASSERT_EQ(child["loaded"], "1");
    std::vector<std::uint32_t> changed = addressList(child["changed"]);
    EXPECT_EQ(std::set<std::uint32_t>(changed.begin(), changed.end()), bytesOf({firstJump, secondJump}));
    EXPECT_EQ(child.number("word." + hex(firstJump.address)) & 0xFFFF, 0x9090u);
    EXPECT_EQ(child.number("word." + hex(secondJump.address)) & 0xFFFF, 0x9090u);
}

TEST_F(GameChild, EmptyTextureFolderPasses)
{
    prepare("Thief2Extensions=2\nTexturePath=empty\\\n", false);
    CreateDirectoryA(folder.file("empty").c_str(), nullptr);
    ChildRun child = run();
    EXPECT_EQ(child.exitCode, 0u);
    expectEveryRowWritten(child);
}

// Without a final backslash the path is tested as written, followed by "*".
TEST_F(GameChild, TexturePathWithoutBackslashIsTestedAsWritten)
{
    prepare("Thief2Extensions=2\nTexturePath=textures\n");
    ChildRun child = run();
    EXPECT_EQ(child.exitCode, 0u);
    expectEveryRowWritten(child);
}

TEST_F(GameChild, HooksKeepTheGamesRegisterContract)
{
    prepare(installed);
    ChildRun child = run("registers");
    EXPECT_EQ(child.exitCode, 0u);
    ASSERT_EQ(child["done"], "1");

    // The two plain calls: callee-saved registers kept, arguments left to the
    // caller, the game routine's result returned.
    for (const char* call : {"marker", "key"}) {
        std::string prefix = std::string(call) + ".after";
        EXPECT_EQ(child.number(prefix + ".ebx"), sentinels.ebx) << call;
        EXPECT_EQ(child.number(prefix + ".esi"), sentinels.esi) << call;
        EXPECT_EQ(child.number(prefix + ".edi"), sentinels.edi) << call;
        EXPECT_EQ(child.number(prefix + ".ebp"), sentinels.ebp) << call;
        EXPECT_EQ(child.number(prefix + ".esp"), child.number(std::string(call) + ".stack")) << call;
    }
    EXPECT_EQ(child.number("marker.after.eax"), textureRoutineResult);
    EXPECT_EQ(child.number("key.after.eax"), keyRoutineResult);

    // The load routine starts as if called straight from the game's code: the
    // caller's registers, EAX = 0x5bd320, the return address into the caller
    // on top (the caller's own call, push and call: 12 bytes down).
    EXPECT_EQ(child["load.calls"], "1");
    EXPECT_EQ(child["load.seen"], child["load.argument"]);
    EXPECT_EQ(child.number("load.routine.eax"), gameLoadRoutine);
    EXPECT_EQ(child.number("load.routine.ebx"), sentinels.ebx);
    EXPECT_EQ(child.number("load.routine.ecx"), sentinels.ecx);
    EXPECT_EQ(child.number("load.routine.edx"), sentinels.edx);
    EXPECT_EQ(child.number("load.routine.esi"), sentinels.esi);
    EXPECT_EQ(child.number("load.routine.edi"), sentinels.edi);
    EXPECT_EQ(child.number("load.routine.ebp"), sentinels.ebp);
    EXPECT_EQ(child.number("load.routine.esp"), child.number("load.stack") - 12);
    EXPECT_EQ(child.number("load.after.eax"), loadRoutineResult);
    EXPECT_EQ(child.number("load.after.esp"), child.number("load.stack"));

    // The release: both interfaces released once, in order, and the game goes
    // on at 0x5bd42b with everything as it was but EAX.
    EXPECT_EQ(child["release.calls"], "R:first,R:second,");
    EXPECT_EQ(child["release.arrivals"], "1");
    EXPECT_EQ(child.number("release.continued.eax"), gameReleaseContinuation);
    EXPECT_EQ(child.number("release.continued.ebx"), sentinels.ebx);
    EXPECT_EQ(child.number("release.continued.ecx"), sentinels.ecx);
    EXPECT_EQ(child.number("release.continued.edx"), sentinels.edx);
    EXPECT_EQ(child.number("release.continued.esi"), sentinels.esi);
    EXPECT_EQ(child.number("release.continued.edi"), sentinels.edi);
    EXPECT_EQ(child["release.continued.ebp"], child["release.frame"]);
    EXPECT_EQ(child.number("release.continued.esp"), child.number("release.stack") - 4);
}

TEST_F(GameChild, MarkerChecksAndLookupsThroughThePatchedCalls)
{
    prepare(installed);
    ChildRun child = run("markers");
    EXPECT_EQ(child.exitCode, 0u);
    ASSERT_EQ(child["done"], "1");

    EXPECT_EQ(child["marker.read"], "1") << "the marker check did not look at the pixels";
    EXPECT_EQ(child.number("marker.result"), textureRoutineResult);
    EXPECT_EQ(child["marker.calls"], "1");
    EXPECT_EQ(child["marker.arguments"], child["marker.expected"]);
    EXPECT_EQ(child["marker.readAgain"], "1");
    EXPECT_EQ(child.number("marker.noPixels"), textureRoutineResult);
    EXPECT_EQ(child["marker.noPixelsArguments"], child["marker.noPixelsExpected"]);

    EXPECT_EQ(child["lookup.afterMarker"], "0") << "the marker check did not enter its key";
    EXPECT_EQ(child.number("lookup.result"), loadRoutineResult);
    EXPECT_EQ(child["lookup.seen"], child["lookup.expected"]);

    EXPECT_EQ(child.number("key.result"), keyRoutineResult);
    EXPECT_EQ(child["key.calls"], "1");
    EXPECT_EQ(child["key.arguments"], child["key.expected"]);
    EXPECT_EQ(child["lookup.afterKey"], "0") << "the key registration did not enter its key";

    EXPECT_EQ(child["lookup.fresh"], "1");
    EXPECT_EQ(child["lookup.freshAgain"], "0");
    EXPECT_EQ(child["lookup.marked"], "1");
    EXPECT_EQ(child.number("lookup.small"), loadRoutineResult);
}

TEST_F(GameChild, ImageOpensPreferTheirOverrideFiles)
{
    prepare(installed);
    ChildRun child = run("files");
    EXPECT_EQ(child.exitCode, 0u);
    ASSERT_EQ(child["done"], "1");

    const std::map<std::string, std::string> contents = {
        {"override", "override x"}, {"plain", "plain y"},           {"capitals", "override pcx"},
        {"mixedCase", "override gif"}, {"otherEnding", "plain note"}, {"overrideName", "override x"},
        {"onlyEnding", "override dot"},
    };
    for (const auto& [label, content] : contents) {
        EXPECT_EQ(child["open." + label], child["open." + label + ".direct"]) << label;
        EXPECT_NE(child["open." + label].find("valid:1"), std::string::npos) << label;
        EXPECT_NE(child["open." + label].find("content:" + content), std::string::npos) << label;
    }
    // Failures, odd and overlong names: exactly what the system gives, error included.
    for (const char* label : {"short", "missing", "missingFolder", "null", "long1014", "long1015", "long2000",
                              "createExisting", "createNew"})
        EXPECT_EQ(child[std::string("open.") + label], child[std::string("open.") + label + ".direct"]) << label;
    EXPECT_NE(child["open.missing"].find("valid:0"), std::string::npos);
    EXPECT_NE(child["open.createExisting"].find("error:183"), std::string::npos);
    EXPECT_EQ(child["file.fresh"], "1");

    EXPECT_EQ(child["open.create"], child["open.create.direct"]);
    EXPECT_NE(child["open.create"].find("content:override x"), std::string::npos);
    EXPECT_EQ(child["open.create.written"], "1");
    EXPECT_EQ(child["file.override"], "override x+");
    EXPECT_EQ(child["file.plain"], "plain x");
}

// The reset empties the key map: the texture seen before is examined again at
// its next load, after every ".mis" open and only then.
TEST_F(GameChild, EveryMissionOpenResetsTheRegistry)
{
    prepare(installed);
    ChildRun child = run("missions");
    EXPECT_EQ(child.exitCode, 0u);
    ASSERT_EQ(child["done"], "1");

    EXPECT_EQ(child["mis.first"], "1");
    EXPECT_EQ(child["mis.cached"], "0");
    EXPECT_EQ(child["open.mis"], child["open.mis.direct"]);
    EXPECT_NE(child["open.mis"].find("content:mission"), std::string::npos);
    EXPECT_EQ(child["mis.afterOpen"], "1");
    EXPECT_EQ(child["mis.cachedAgain"], "0");
    EXPECT_EQ(child["mis.afterSecondOpen"], "1");
    EXPECT_EQ(child["mis.afterCapitals"], "1");
    EXPECT_EQ(child["mis.afterMixedCase"], "1");
    EXPECT_EQ(child["open.misMissing"], child["open.misMissing.direct"]);
    EXPECT_EQ(child["mis.afterFailedOpen"], "1");
    EXPECT_EQ(child["mis.afterOtherOpens"], "0");
}

// The marker path to the end: what CreateSurface makes of the game's next
// texture shows which replacement the load routine's lookup chose.
TEST_F(GameChild, MarkedTexturesGetTheirReplacementSurfaces)
{
    prepare(installed);
    ChildRun child = run("replacements");
    EXPECT_EQ(child.exitCode, 0u);
    ASSERT_EQ(child["done"], "1");
    ASSERT_EQ(child["directdraw"], "1");

    EXPECT_EQ(child["texture.marked"], "8x4");
    EXPECT_EQ(child["texture.secondKey"], "8x4");
    EXPECT_EQ(child["texture.shared"], "1") << "the two keys do not name one replacement";
    EXPECT_EQ(child["texture.plain"], "64x64");
    EXPECT_EQ(child["texture.registeredNone"], "64x64");
    EXPECT_EQ(child["texture.lookedUp"], "16x2");
    EXPECT_EQ(child["texture.missingFile"], "64x64");
    EXPECT_EQ(child["texture.afterReset"], "8x4");
    EXPECT_EQ(child["texture.afterResetShared"], "0");
}

// ---------------------------------------------------------------------------
// morva.log for a session through the game's hooks.

std::vector<std::string> logLines(const TestFolder& folder)
{
    std::vector<std::string> lines;
    if (!folder.exists("morva.log"))
        return lines;
    std::string text = folder.read("morva.log");
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// What the game saw in the logged session.
std::map<std::string, std::string> gameSide(const ChildRun& child)
{
    std::map<std::string, std::string> seen;
    for (const auto& [key, value] : child.report)
        if (key.rfind("texture.", 0) == 0 || key.rfind("open.", 0) == 0 || key == "cooperative" || key == "done")
            seen[key] = value;
    return seen;
}

class LoggedSession : public GameChild {};

// Each event once, in the order it happened, with the words a pack author needs.
TEST_F(LoggedSession, TheLogFollowsTheSession)
{
    prepare(std::string(installed) + "LogFile=1\n");
    ChildRun child = run("logged");
    ASSERT_EQ(child.exitCode, 0u);
    ASSERT_EQ(child["done"], "1");
    EXPECT_EQ(child["texture.wall"], "8x4");
    EXPECT_EQ(child["texture.broken"], "64x64");

    const std::vector<std::string> expected = {
        "morva ",
        "setting LogFile=1",
        "setting TexturePath=textures\\",
        "setting Thief2Extensions=2",
        "texture replacement on: ",
        "setting MultiCoreFix=0",
        "setting VideoFix=0",
        "display mode 800x600x32 at 0 Hz",
        "marker in texture 00c0ffee: wall",
        "  path textures\\wall (TexturePath and the marker's name)",
        "  loaded textures\\wall.tga: TGA, 32 bits, 8x4, ",
        "marker in texture " + child["key.broken"] + ": broken",
        "  refused textures\\broken.tga: ",
        "marker in texture " + child["key.nothing"] + ": nothing",
        "  path textures\\nothing ",
        "  no file textures\\nothing ",
        "mission start.mis opened",
        // The markers before the first mission file, summed up at its opening.
        "summary of the game's start, at its end: 3 markers, 1 loaded (TGA 1), 1 refused, 1 missing, 0.0 of 512 MB, "
        "loading ",
        "mission gone.mis opened",
        "marker in texture " + child["key.wall"] + ": wall",
        "  loaded textures\\wall.tga: ",
        // The last line: the mission the game was in when it ended.
        "summary of mission gone.mis, at exit: 1 markers, 1 loaded (TGA 1), 0 refused, 0 missing, 0.0 of 512 MB, "
        "loading ",
    };
    std::vector<std::string> lines = logLines(folder);
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    std::size_t next = 0;
    for (const std::string& line : lines)
        if (next < expected.size() && line.rfind(expected[next], 0) == 0)
            ++next;
    ASSERT_EQ(next, expected.size()) << "missing or out of order: \"" << expected[std::min(next, expected.size() - 1)]
                                     << "\"\nthe log:\n" << all;
    // Nothing more than those events: besides the settings (one line each,
    // however many keys there are), the five events and the loads.
    const auto notASetting = [](const std::string& line) { return line.rfind("setting ", 0) != 0; };
    EXPECT_LE(std::count_if(lines.begin(), lines.end(), notASetting),
              std::count_if(expected.begin(), expected.end(), notASetting) + 4)
        << all;
    for (const std::string& line : lines) {
        if (line.rfind("  refused ", 0) == 0) {
            EXPECT_GT(line.size(), std::string("  refused textures\\broken.tga: ").size()) << "no reason: " << line;
        }
    }
}

struct UnloggedCase {
    const char* name;
    const char* setting;
    bool folderInTheWay;  // a folder named morva.log, so the log cannot be made
};
void PrintTo(const UnloggedCase& c, std::ostream* out) { *out << c.name; }

class WithoutALog : public GameChild, public testing::WithParamInterface<UnloggedCase> {};

// The game sees the same session with the log on, off or impossible to write,
// and no file appears unless asked for.
TEST_P(WithoutALog, TheGameSeesTheSameSession)
{
    prepare(std::string(installed) + "LogFile=1\n");
    const std::map<std::string, std::string> logged = gameSide(run("logged"));
    ASSERT_EQ(logged.count("done"), 1u);
    ASSERT_FALSE(logLines(folder).empty());

    const UnloggedCase& c = GetParam();
    TestFolder other;
    other.copyFromBuild("ddraw.dll");
    other.copyFromBuild(programName());
    CreateDirectoryA(other.file("textures").c_str(), nullptr);
    other.write("morva.ini", std::string("[Main]\nMultiCoreFix=0\nVideoFix=0\n") + installed + c.setting);
    if (c.folderInTheWay) {
        ASSERT_TRUE(CreateDirectoryA(other.file("morva.log").c_str(), nullptr));
    }
    ChildRun child = runGameChild(other, "logged");
    EXPECT_EQ(child.exitCode, 0u);
    EXPECT_FALSE(child.box);
    EXPECT_EQ(gameSide(child), logged);
    if (c.folderInTheWay) {
        EXPECT_NE(GetFileAttributesA(other.file("morva.log").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    } else {
        EXPECT_FALSE(other.exists("morva.log"));
    }
}

const UnloggedCase unloggedCases[] = {
    {"log_off", "LogFile=0\n", false},
    {"no_key", "", false},
    {"log_unwritable", "LogFile=1\n", true},
};
INSTANTIATE_TEST_SUITE_P(Cases, WithoutALog, testing::ValuesIn(unloggedCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct OutcomeCase {
    const char* name;
    const char* settings;
    const char* changes;
    const char* line;      // how the log's line on texture replacement starts
    const char* exitLine;  // how its last line on textures starts; null when the game is stopped at attach
};
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class ExtensionsOutcome : public GameChild, public testing::WithParamInterface<OutcomeCase> {};

// Whatever becomes of texture replacement at attach, the log says so and why,
// also when the game is stopped there.
TEST_P(ExtensionsOutcome, IsLogged)
{
    const OutcomeCase& c = GetParam();
    prepare(std::string(c.settings) + "LogFile=1\n");
    run(std::string("attach ") + c.changes);
    std::vector<std::string> lines = logLines(folder);
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(c.line, 0) == 0; }),
              lines.end())
        << all;
    // At detach, however the library went: the reason again, or the summary.
    if (c.exitLine) {
        ASSERT_GE(lines.size(), 2u) << all;
        EXPECT_EQ(lines[lines.size() - 1].rfind(c.exitLine, 0), 0u) << all;
    }
}

const OutcomeCase outcomeCases[] = {
    {"off", "Thief2Extensions=0\n", "", "texture replacement off: Thief2Extensions=0 in morva.ini",
     "summary at exit: texture replacement was off: Thief2Extensions=0 in morva.ini"},
    {"on", installed, "", "texture replacement on: the executable is the supported version, every patch written, "
                          "texture folder textures\\ found",
     "summary of the game's start, at exit: 0 markers, 0 loaded, 0 refused, 0 missing, 0.0 of 512 MB"},
    {"mode1_another_executable", "Thief2Extensions=1\nTexturePath=textures\\\n", "5baa39=74",
     "texture replacement off: Thief2Extensions=1 and this game executable is not the version",
     "summary at exit: texture replacement was off: Thief2Extensions=1 and this game executable"},
    {"folder_missing", "Thief2Extensions=2\nTexturePath=nowhere\\\n", "",
     "texture replacement off: no texture folder nowhere\\ beside the game (TexturePath); make the folder",
     "summary at exit: texture replacement was off: no texture folder nowhere\\"},
    {"mode2_another_executable", installed, "5baa39=74", "the game stops: Trying to use thief 2 extensions", nullptr},
    {"other_mode", "Thief2Extensions=3\n", "", "the game stops: Thief2Extensions=3 is not 0, 1 or 2", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Cases, ExtensionsOutcome, testing::ValuesIn(outcomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--game-child") == 0)
        return runChild(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
