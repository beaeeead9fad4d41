// Texture replacement under Wine, each case against the limit it is measured by:
// - lookupReplacement with 10, 1,000 and 100,000 keys known, against 10 (the
//   lookup runs for every texture the game loads: it should stay flat);
// - the address space one 1024x1024 32-bit replacement with its mips takes
//   once loaded by loadTga on Wine's DirectDraw, against its own pixels;
// - how many such replacements load in a 2 GB process (a child process loads
//   until one fails), against 2 GB divided by their pixels;
// - a whole TGA or BMP load of a 2048x2048 image against ReadFile of the file;
// - the reload key's pass over 50 changed 1024x1024 TGA replacements, each
//   with its game-side video-memory surface, against their first load; and a
//   frame's look at the key while it is up.
//   tools/wine-run.sh build/release/texture_bench.exe    ("pack" is the child's command line;
//   "reload" runs only the reload key's cases)
#include "bench_rows.h"

#include "proxies/directdraw4_proxy.h"
#include "textures/formats/formats.h"
#include "textures/registry.h"
#include "textures/replacement.h"
#include "textures/texture_proxies.h"
#include "textures/texture_reload.h"
#include "startup/settings.h"

#include "system_directdraw.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Image files, written by the bench itself.

void put16(std::string& b, std::uint32_t v)
{
    b += char(v & 255);
    b += char(v >> 8 & 255);
}
void put32(std::string& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
std::uint8_t channel(std::uint32_t x, std::uint32_t y, std::uint32_t c) { return std::uint8_t(x * (3 + c) + y * (5 + 2 * c)); }

// Uncompressed true-colour TGA, rows stored top-down (read straight into the surface when 32-bit).
std::string tga(std::uint32_t side, std::uint32_t bits)
{
    std::string b;
    b += char(0);
    b += char(0);
    b += char(2);
    b.append(9, char(0));
    put16(b, side);
    put16(b, side);
    b += char(bits);
    b += char(bits == 32 ? 0x28 : 0x20);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            for (std::uint32_t c = 0; c < bits / 8; ++c)
                b += char(channel(x, y, c));
    return b;
}

// A bottom-up BMP with a 40-byte info header.
std::string bmp(std::uint32_t side, std::uint32_t bits)
{
    const std::uint32_t row = (side * bits / 8 + 3) & ~3u;
    std::string b = "BM";
    put32(b, 54 + row * side);
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, side);
    put32(b, side);
    put16(b, 1);
    put16(b, bits);
    put32(b, 0);
    put32(b, row * side);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x)
            for (std::uint32_t c = 0; c < bits / 8; ++c)
                b += char(channel(x, y, c));
        b.append(row - side * bits / 8, char(0));
    }
    return b;
}

// The bytes of a side x side 32-bit texture with the chain the loaders give it.
double pixelBytesWithMips(std::uint32_t side, const ReplacementTexture& record)
{
    const std::uint32_t levels = record.desc.dwMipMapCount ? record.desc.dwMipMapCount : 1;
    double bytes = 0;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t s = side >> level ? side >> level : 1;
        bytes += double(s) * s * 4;
    }
    return bytes;
}

// ---- lookupReplacement.

double nsPerLookup(std::uint32_t known)
{
    keyMap.clear();
    // Texture keys are pixel addresses in the game's heap: spread, aligned.
    auto keyOf = [](std::uint32_t i) { return 0x01000000u + i * 0x2000u; };
    for (std::uint32_t i = 0; i < known; ++i)
        registerKey(keyOf(i), nullptr);
    std::vector<std::uint32_t> queries(1u << 20);
    std::uint32_t state = 12345;
    for (std::uint32_t& q : queries) {
        state = state * 1664525u + 1013904223u;
        q = keyOf((state >> 8) % known);
    }
    std::vector<double> passes;
    for (int pass = 0; pass < 5; ++pass) {
        double start = nowMs();
        for (const std::uint32_t& q : queries)
            lookupReplacement(&q);
        passes.push_back((nowMs() - start) * 1e6 / double(queries.size()));
    }
    keyMap.clear();
    currentReplacement = nullptr;
    return median(passes);
}

// ---- The address space a replacement takes.

struct AddressSpace {
    double free = 0, largest = 0;  // bytes
};

AddressSpace addressSpace()
{
    AddressSpace space;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    auto* at = static_cast<std::uint8_t*>(system.lpMinimumApplicationAddress);
    MEMORY_BASIC_INFORMATION region;
    while (at < system.lpMaximumApplicationAddress && VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_FREE) {
            space.free += double(region.RegionSize);
            space.largest = std::max(space.largest, double(region.RegionSize));
        }
        at = static_cast<std::uint8_t*>(region.BaseAddress) + region.RegionSize;
    }
    return space;
}

constexpr std::uint32_t packSide = 1024;

// A last-write time `seconds` on from the file's own.
void touchLater(const std::string& path, int seconds)
{
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME written;
    GetFileTime(file, nullptr, nullptr, &written);
    ULARGE_INTEGER later{{written.dwLowDateTime, written.dwHighDateTime}};
    later.QuadPart += std::uint64_t(seconds) * 10000000ull;
    written = {later.LowPart, later.HighPart};
    SetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

ReplacementTexture* loadOne(const std::string& base, ReplacementLoader loader)
{
    ReplacementTexture* record = newReplacement();
    LoadReport report;
    if (record && loader(base.c_str(), *record, report))
        return record;
    freeReplacement(record);
    return nullptr;
}

// The child: loads the same 1024x1024 replacement until a load fails.
int pack()
{
    std::FILE* out = std::fopen("result.txt", "wb");
    if (!out)
        return 2;
    realDirectDraw4 = systemDirectDraw4();
    writeFile("pack.tga", tga(packSide, 32));
    std::vector<ReplacementTexture*> loaded;
    for (int i = 0; i < 4000; ++i) {
        ReplacementTexture* record = loadOne("pack", loadTga);
        if (!record)
            break;
        loaded.push_back(record);
        std::rewind(out);  // the count so far survives a crash
        std::fprintf(out, "loaded=%06u\n", unsigned(loaded.size()));
        std::fflush(out);
    }
    std::fprintf(out, "largest_free=%.0f\n", addressSpace().largest);
    std::fclose(out);
    return 0;
}

// ---- A whole load against reading the file.

double msToRead(const std::string& path, std::vector<char>& into)
{
    double start = nowMs();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD got = 0;
    ReadFile(file, into.data(), DWORD(into.size()), &got, nullptr);
    CloseHandle(file);
    return nowMs() - start;
}

void loadAgainstRead(const TestFolder& folder, const char* name, const std::string& bytes,
                     ReplacementLoader loader, const char* extension)
{
    const std::string base = folder.file(name);
    writeFile(base + extension, bytes);
    std::vector<char> buffer(bytes.size());
    std::vector<double> loads, reads;
    for (int i = 0; i < 7; ++i) {
        reads.push_back(msToRead(base + extension, buffer));
        ReplacementTexture* record = newReplacement();
        double start = nowMs();
        LoadReport report;
        bool ok = record && loader(base.c_str(), *record, report);
        double took = nowMs() - start;
        freeReplacement(record);
        if (!ok) {
            loads.clear();
            break;
        }
        loads.push_back(took);
    }
    std::fputs(row(std::string("load of 2048x2048 ") + name, loads.empty() ? -1 : median(loads), "ms",
                   std::string("ReadFile of the same ") + std::to_string(bytes.size() / 1048576) + " MB", median(reads),
                   "ms")
                   .c_str(),
               stdout);
}

// ---- The reload key.

std::string markerFor(const std::string& name)
{
    static constexpr char signature[] = "\1\2\3\4\1\2\3\4\1\1\2\3\4morva\1";
    std::string text(256, '\0');
    std::memcpy(text.data(), signature, sizeof signature - 1);
    std::memcpy(text.data() + sizeof signature - 1, name.data(), name.size());
    text[sizeof signature - 1 + name.size()] = '\1';
    return text;
}

std::string numberedName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "r%d", i);
    return name;
}

void reloadOfChangedFiles(const TestFolder& folder)
{
    constexpr int count = 50;
    std::snprintf(settings.TexturePath, sizeof settings.TexturePath, "%s\\", folder.path().c_str());
    for (int i = 0; i < count; ++i)
        writeFile(folder.file(numberedName(i) + ".tga"), tga(packSide, 32));
    std::vector<TextureSurfaceProxy*> gameSide;
    double start = nowMs();
    for (int i = 0; i < count; ++i) {
        const std::string pixels = markerFor(numberedName(i));
        ReplacementTexture* record = checkMarker(pixels.data());
        if (!record)
            break;
        DDSURFACEDESC2 desc = record->desc;
        desc.ddsCaps.dwCaps = (desc.ddsCaps.dwCaps & ~DDSCAPS_SYSTEMMEMORY) | DDSCAPS_VIDEOMEMORY;
        IDirectDrawSurface4* real = nullptr;
        if (FAILED(IDirectDraw4_CreateSurface(realDirectDraw4, &desc, &real, nullptr)))
            break;
        gameSide.push_back(createTextureSurfaceProxy(real, record));
    }
    const double firstLoad = nowMs() - start;
    std::vector<double> reloads;
    bool complete = gameSide.size() == std::size_t(count);
    for (int pass = 0; pass < 3 && complete; ++pass) {
        // Other pixels, the same size: each file changed as an author's edit.
        std::string changed = tga(packSide, 32);
        for (std::size_t at = 18; at < changed.size(); at += 97)
            changed[at] = char(changed[at] + 1 + pass);
        for (int i = 0; i < count; ++i) {
            const std::string path = folder.file(numberedName(i) + ".tga");
            writeFile(path, changed);
            touchLater(path, pass + 1);
        }
        start = nowMs();
        const ReloadOutcome outcome = reloadChangedReplacements();
        reloads.push_back(nowMs() - start);
        complete = outcome.reloaded == unsigned(count);
    }
    std::fputs(row("reload key: 50 changed 1024x1024 TGA replacements", complete ? median(reloads) : -1, "ms",
                   "their first load (marker check and game surface)", gameSide.size() == count ? firstLoad : -1, "ms")
                   .c_str(),
               stdout);

    // A frame with the key up: the key's state, nothing more.
    settings.ReloadKey = VK_F5;
    settings.Thief2Extensions = 2;
    constexpr int polls = 100000;
    start = nowMs();
    for (int i = 0; i < polls; ++i)
        pollReloadKey();
    std::fputs(row("reload key up, one frame's look", (nowMs() - start) * 1e6 / polls, "ns", "", 0, "").c_str(), stdout);
    settings.ReloadKey = 0;

    for (TextureSurfaceProxy* proxy : gameSide)
        if (proxy)
            IDirectDrawSurface4_Release(reinterpret_cast<IDirectDrawSurface4*>(proxy));
    missionReset();
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 2 && std::string(argv[1]) == "pack")
        return pack();
    // Only the reload key's cases: texture_bench.exe reload
    if (argc == 2 && std::string(argv[1]) == "reload") {
        realDirectDraw4 = systemDirectDraw4();
        TestFolder folder;
        reloadOfChangedFiles(folder);
        return 0;
    }

    std::printf("# texture replacement under Wine (medians of 5 passes or 7 loads)\n");
    const double ten = nsPerLookup(10);
    std::fputs(row("lookupReplacement, 10 keys known", ten, "ns", "", 0, "").c_str(), stdout);
    for (std::uint32_t known : {1000u, 100000u})
        std::fputs(row("lookupReplacement, " + std::to_string(known) + " keys known", nsPerLookup(known), "ns",
                       "lookupReplacement, 10 keys known", ten, "ns")
                       .c_str(),
                   stdout);

    realDirectDraw4 = systemDirectDraw4();
    {
        TestFolder folder;
        const std::string base = folder.file("one");
        writeFile(base + ".tga", tga(packSide, 32));
        ReplacementTexture* first = loadOne(base, loadTga);  // the loader's and Wine's first-use costs
        constexpr int count = 16;
        std::vector<ReplacementTexture*> records;
        AddressSpace before = addressSpace();
        for (int i = 0; i < count; ++i)
            if (ReplacementTexture* record = loadOne(base, loadTga))
                records.push_back(record);
        AddressSpace after = addressSpace();
        const double pixels = first ? pixelBytesWithMips(packSide, *first) : -1;
        if (records.size() == std::size_t(count)) {
            std::fputs(row("address space per 1024x1024 replacement (loadTga)", (before.free - after.free) / count / 1048576,
                           "MB", "its pixels with mips", pixels / 1048576, "MB")
                           .c_str(),
                       stdout);
            std::fputs(row("largest free region lost per replacement", (before.largest - after.largest) / count / 1048576,
                           "MB", "its pixels with mips", pixels / 1048576, "MB")
                           .c_str(),
                       stdout);
        } else {
            std::printf("# only %u of %d replacements loaded\n", unsigned(records.size()), count);
        }
        for (ReplacementTexture* record : records)
            freeReplacement(record);
        freeReplacement(first);

        std::string result = runChildBench("texture_bench.exe", "pack", "", 10 * 60 * 1000);
        const std::string loaded = resultValue(result, "loaded");
        const double ideal = pixels > 0 ? 2147483648.0 / pixels : -1;
        std::fputs(row("1024x1024 replacements that load in a 2 GB process", loaded.empty() ? -1 : std::atof(loaded.c_str()),
                       "textures", "2 GB / pixels with mips", ideal, "textures")
                       .c_str(),
                   stdout);
        if (!resultValue(result, "largest_free").empty())
            std::printf("# the pack child stopped with a largest free region of %.1f MB\n",
                        std::atof(resultValue(result, "largest_free").c_str()) / 1048576);
        for (std::size_t at = result.find('#'); at != std::string::npos; at = result.find('#', at + 1))
            std::printf("%s\n", result.substr(at, result.find('\n', at) - at).c_str());

        loadAgainstRead(folder, "tga32", tga(2048, 32), loadTga, ".tga");
        loadAgainstRead(folder, "tga24", tga(2048, 24), loadTga, ".tga");
        loadAgainstRead(folder, "bmp32", bmp(2048, 32), loadBmp, ".bmp");
        loadAgainstRead(folder, "bmp24", bmp(2048, 24), loadBmp, ".bmp");
    }
    {
        TestFolder folder;
        reloadOfChangedFiles(folder);
    }
    return 0;
}
