// Texture replacement under Wine, each case against the limit it is measured by:
// - lookupReplacement with 10, 1,000 and 100,000 keys known, against 10 (the
//   lookup runs for every texture the game loads: it should stay flat);
// - the address space one 1024x1024 32-bit replacement with its mips takes
//   once loaded by loadTga on Wine's DirectDraw, against its own pixels;
// - how many such replacements load in a 2 GB process (a child process loads
//   until one fails), against 2 GB divided by their pixels;
// - each still format's whole load (its mip chain included) of a 1024x1024
//   and a 2048x2048 image against ReadFile of its file, and, for PNG and
//   JPEG, against the imaging component's decode of the same bytes alone;
// - one mission start: 100 mixed 1024x1024 replacements loaded one after
//   another against ReadFile of the same 100 files; the same loads run whole
//   on 1, 4 and 8 worker threads, each waited for right after its marker (the
//   demo's order) and all examined before the first Load, against the loads
//   on the game thread;
// - the platform's own share: making a 2048x2048 chain and its first Lock;
//   and a memcpy into new memory against one into memory already touched.
// - the reload key's pass over 50 changed 1024x1024 TGA replacements, each
//   with its game-side video-memory surface, against their first load; and a
//   frame's look at the key while it is up.
//   tools/wine-run.sh build/release/texture_bench.exe    ("pack" is the child's command line;
//   "loads" runs only the loads, the mission start and the platform's share;
//   "reload" runs only the reload key's cases)
#include "bench_rows.h"

#include "proxies/directdraw4_proxy.h"
#include "textures/device_formats.h"
#include "textures/formats/formats.h"
#include "textures/registry.h"
#include "textures/replacement.h"
#include "textures/texture_proxies.h"
#include "textures/texture_reload.h"
#include "startup/settings.h"

#include "system_directdraw.h"

#include <wincodec.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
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
// Colour channels in ramps; the fourth byte (alpha at 32 bits) as a pack's
// cut-out textures have it: opaque but for transparent regions.
std::uint8_t channel(std::uint32_t x, std::uint32_t y, std::uint32_t c)
{
    if (c == 3)
        return (x / 64 + y / 48) % 4 ? 255 : 0;
    return std::uint8_t(x * (3 + c) + y * (5 + 2 * c));
}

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

// An uncompressed DDS with its whole chain in the file (A8R8G8B8 or R8G8B8).
std::string dds(std::uint32_t side, std::uint32_t bits)
{
    std::uint32_t levels = 0;
    for (std::uint32_t s = side; s; s >>= 1)
        ++levels;
    std::string b = "DDS ";
    put32(b, 124);
    put32(b, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000);  // caps, height, width, pitch, pixel format, levels
    put32(b, side);
    put32(b, side);
    put32(b, side * bits / 8);
    put32(b, 0);
    put32(b, levels);
    b.append(44, char(0));
    put32(b, 32);
    put32(b, bits == 32 ? 0x41 : 0x40);  // RGB, with alpha at 32 bits
    put32(b, 0);
    put32(b, bits);
    put32(b, 0x00FF0000);
    put32(b, 0x0000FF00);
    put32(b, 0x000000FF);
    put32(b, bits == 32 ? 0xFF000000 : 0);
    put32(b, 0x1000 | 0x400000 | 0x8);  // texture, mipmap, complex
    b.append(16, char(0));
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t s = side >> level;
        for (std::uint32_t y = 0; y < s; ++y)
            for (std::uint32_t x = 0; x < s; ++x)
                for (std::uint32_t c = 0; c < bits / 8; ++c)
                    b += char(channel(x, y, c));
    }
    return b;
}

// A DXT1 DDS with its whole chain, blocks of varied colours.
std::string dxt1(std::uint32_t side)
{
    std::uint32_t levels = 0;
    for (std::uint32_t s = side; s; s >>= 1)
        ++levels;
    std::string b = "DDS ";
    put32(b, 124);
    put32(b, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // ... and linear size
    put32(b, side);
    put32(b, side);
    put32(b, side * side / 2);
    put32(b, 0);
    put32(b, levels);
    b.append(44, char(0));
    put32(b, 32);
    put32(b, 0x4);  // four-character code
    put32(b, 0x31545844);  // "DXT1"
    b.append(20, char(0));
    put32(b, 0x1000 | 0x400000 | 0x8);
    b.append(16, char(0));
    std::uint32_t state = 99;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t blocks = std::max(1u, (side >> level) / 4);
        for (std::uint32_t i = 0; i < blocks * blocks; ++i) {
            state = state * 1664525u + 1013904223u;
            put32(b, state);
            put32(b, state * 2654435761u);
        }
    }
    return b;
}

// PNG or JPEG through the imaging component's own encoder: a photograph-like
// image (smooth ramps and a little noise), opaque.
std::string encoded(std::uint32_t side, const GUID& container)
{
    std::vector<std::uint32_t> texels(std::size_t(side) * side);
    std::uint32_t state = 7;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            state = state * 1664525u + 1013904223u;
            const std::uint32_t noise = state >> 29;
            texels[std::size_t(y) * side + x] = 0xFF000000u | ((x * 255 / side + noise) & 255) << 16 |
                                                ((y * 255 / side + noise) & 255) << 8 | ((x + y) * 127 / side);
        }
    std::string bytes;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* factory = nullptr;
    IStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* options = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
        SUCCEEDED(IWICImagingFactory_CreateEncoder(factory, container, nullptr, &encoder)) &&
        SUCCEEDED(IWICBitmapEncoder_Initialize(encoder, stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(IWICBitmapEncoder_CreateNewFrame(encoder, &frame, &options)) &&
        SUCCEEDED(IWICBitmapFrameEncode_Initialize(frame, options)) &&
        SUCCEEDED(IWICBitmapFrameEncode_SetSize(frame, side, side)) &&
        SUCCEEDED(IWICBitmapFrameEncode_SetPixelFormat(frame, &format)) &&
        SUCCEEDED(IWICBitmapFrameEncode_WritePixels(frame, side, side * 4, UINT(texels.size() * 4),
                                                    reinterpret_cast<BYTE*>(texels.data()))) &&
        SUCCEEDED(IWICBitmapFrameEncode_Commit(frame)) && SUCCEEDED(IWICBitmapEncoder_Commit(encoder))) {
        HGLOBAL memory = nullptr;
        STATSTG stat{};
        if (SUCCEEDED(GetHGlobalFromStream(stream, &memory)) && SUCCEEDED(IStream_Stat(stream, &stat, STATFLAG_NONAME))) {
            const char* at = static_cast<const char*>(GlobalLock(memory));
            bytes.assign(at, std::size_t(stat.cbSize.QuadPart));
            GlobalUnlock(memory);
        }
    }
    if (options)
        IPropertyBag2_Release(options);
    if (frame)
        IWICBitmapFrameEncode_Release(frame);
    if (encoder)
        IWICBitmapEncoder_Release(encoder);
    if (stream)
        IStream_Release(stream);
    if (factory)
        IWICImagingFactory_Release(factory);
    return bytes;
}

// The imaging component's decode of those bytes alone, into memory already
// touched: what the PNG and JPEG loads are measured against.
double msToDecode(const std::string& bytes, std::vector<std::uint8_t>& into)
{
    double start = nowMs();
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    UINT width = 0, height = 0;
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
              SUCCEEDED(IWICImagingFactory_CreateStream(factory, &stream)) &&
              SUCCEEDED(IWICStream_InitializeFromMemory(stream, reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                                        DWORD(bytes.size()))) &&
              SUCCEEDED(IWICImagingFactory_CreateDecoderFromStream(factory, reinterpret_cast<IStream*>(stream), nullptr,
                                                                   WICDecodeMetadataCacheOnDemand, &decoder)) &&
              SUCCEEDED(IWICBitmapDecoder_GetFrame(decoder, 0, &frame)) &&
              SUCCEEDED(IWICBitmapFrameDecode_GetSize(frame, &width, &height)) &&
              SUCCEEDED(IWICImagingFactory_CreateFormatConverter(factory, &converter)) &&
              SUCCEEDED(IWICFormatConverter_Initialize(converter, reinterpret_cast<IWICBitmapSource*>(frame),
                                                       GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                                       0.0, WICBitmapPaletteTypeCustom)) &&
              std::size_t(width) * height * 4 <= into.size() &&
              SUCCEEDED(IWICFormatConverter_CopyPixels(converter, nullptr, width * 4, UINT(into.size()), into.data()));
    if (converter)
        IWICFormatConverter_Release(converter);
    if (frame)
        IWICBitmapFrameDecode_Release(frame);
    if (decoder)
        IWICBitmapDecoder_Release(decoder);
    if (stream)
        IWICStream_Release(stream);
    if (factory)
        IWICImagingFactory_Release(factory);
    return ok ? nowMs() - start : -1;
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

// A format of the benchmark: its file's bytes at a side, and its loader.
struct BenchFormat {
    const char* name;
    const char* extension;
    ReplacementLoader load;
    std::string (*bytes)(std::uint32_t side);
    bool decoded;  // PNG, JPEG: also against the imaging component's decode
};
const BenchFormat benchFormats[] = {
    {"tga32", ".tga", loadTga, [](std::uint32_t side) { return tga(side, 32); }, false},
    {"tga24", ".tga", loadTga, [](std::uint32_t side) { return tga(side, 24); }, false},
    {"bmp32", ".bmp", loadBmp, [](std::uint32_t side) { return bmp(side, 32); }, false},
    {"bmp24", ".bmp", loadBmp, [](std::uint32_t side) { return bmp(side, 24); }, false},
    {"dds32 (its own chain)", ".dds", loadDds, [](std::uint32_t side) { return dds(side, 32); }, false},
    {"dds24 (its own chain)", ".dds", loadDds, [](std::uint32_t side) { return dds(side, 24); }, false},
    {"dxt1 (kept compressed)", ".dds", loadDds, dxt1, false},
    {"png", ".png", loadPng, [](std::uint32_t side) { return encoded(side, GUID_ContainerFormatPng); }, true},
    {"jpeg", ".jpg", loadJpg, [](std::uint32_t side) { return encoded(side, GUID_ContainerFormatJpeg); }, true},
};

double msToLoad(const std::string& base, ReplacementLoader loader)
{
    ReplacementTexture* record = newReplacement();
    double start = nowMs();
    LoadReport report;
    bool ok = record && loader(base.c_str(), *record, report);
    double took = nowMs() - start;
    freeReplacement(record);
    return ok ? took : -1;
}

void loadAgainstRead(const TestFolder& folder, const BenchFormat& format, std::uint32_t side)
{
    const std::string base = folder.file(std::string("one") + std::to_string(side));
    const std::string bytes = format.bytes(side);
    writeFile(base + format.extension, bytes);
    std::vector<char> buffer(bytes.size());
    std::vector<std::uint8_t> decoded(std::size_t(side) * side * 4, 1);
    std::vector<double> loads, reads, decodes;
    for (int i = 0; i < 7; ++i) {
        reads.push_back(msToRead(base + format.extension, buffer));
        if (format.decoded)
            decodes.push_back(msToDecode(bytes, decoded));
        const double took = msToLoad(base, format.load);
        if (took < 0) {
            loads.clear();
            break;
        }
        loads.push_back(took);
    }
    const std::string name = "load of " + std::to_string(side) + "x" + std::to_string(side) + " " + format.name;
    const double load = loads.empty() ? -1 : median(loads);
    char size[32];
    std::snprintf(size, sizeof size, "%.1f MB", double(bytes.size()) / 1048576);
    std::fputs(row(name, load, "ms", std::string("ReadFile of the same ") + size, median(reads), "ms").c_str(), stdout);
    if (format.decoded)
        std::fputs(row(name, load, "ms", "the imaging component's decode alone", median(decodes), "ms").c_str(), stdout);
    DeleteFileA((base + format.extension).c_str());
}

// Loads handed to worker threads, as the game thread would hand them off at
// its marker checks and then wait for each at its Load. Each job is one
// file's loader run whole on a worker (its file, its decode, its surface).
class LoadWorkers {
public:
    LoadWorkers(int threads, const std::vector<std::string>& bases, const std::vector<const BenchFormat*>& formats)
        : bases_(bases), formats_(formats), records_(bases.size()), done_(bases.size())
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~LoadWorkers()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        for (ReplacementTexture* record : records_)
            freeReplacement(record);
    }
    void submit(std::size_t job)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            queue_.push_back(job);
        }
        wake_.notify_one();
    }
    // Whether the job's file loaded.
    bool wait(std::size_t job)
    {
        std::unique_lock<std::mutex> hold(lock_);
        finished_.wait(hold, [&] { return done_[job] != 0; });
        return done_[job] == 1;
    }

private:
    void work()
    {
        for (;;) {
            std::size_t job;
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [&] { return stopping_ || next_ < queue_.size(); });
                if (next_ == queue_.size())
                    return;
                job = queue_[next_++];
            }
            ReplacementTexture* record = newReplacementLocked();
            LoadReport report;
            const bool ok = record && formats_[job]->load(bases_[job].c_str(), *record, report);
            {
                std::lock_guard<std::mutex> hold(lock_);
                records_[job] = record;
                done_[job] = ok ? 1 : 2;
            }
            finished_.notify_all();
        }
    }
    // The registry's id set is the game thread's: taken under the lock here.
    ReplacementTexture* newReplacementLocked()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return newReplacement();
    }

    const std::vector<std::string>& bases_;
    const std::vector<const BenchFormat*>& formats_;
    std::vector<ReplacementTexture*> records_;
    std::vector<int> done_;  // 0 running or queued, 1 loaded, 2 failed
    std::vector<std::size_t> queue_;
    std::size_t next_ = 0;
    bool stopping_ = false;
    std::mutex lock_;
    std::condition_variable wake_, finished_;
    std::vector<std::thread> threads_;
};

// The three ways a mission start's loads can run.
enum class MissionOrder {
    onGameThread,   // each marker check loads its file (the library's way)
    workersAtOnce,  // on workers, each waited for right after its marker check: the demo's order
    workersAhead,   // on workers, every marker examined before the first Load
};

// One pass of a mission start's loads; false when a file failed to load.
bool missionPass(MissionOrder order, int threads, const std::vector<std::string>& bases,
                 const std::vector<const BenchFormat*>& formats)
{
    const std::size_t files = bases.size();
    if (order == MissionOrder::onGameThread) {
        std::vector<ReplacementTexture*> records;
        bool ok = true;
        for (std::size_t i = 0; i < files && ok; ++i) {
            ReplacementTexture* record = newReplacement();
            LoadReport report;
            ok = record && formats[i]->load(bases[i].c_str(), *record, report);
            records.push_back(record);
        }
        for (ReplacementTexture* record : records)
            freeReplacement(record);
        return ok;
    }
    LoadWorkers workers(threads, bases, formats);
    bool ok = true;
    for (std::size_t i = 0; i < files; ++i) {
        workers.submit(i);
        if (order == MissionOrder::workersAtOnce)
            ok = workers.wait(i) && ok;
    }
    if (order == MissionOrder::workersAhead)
        for (std::size_t i = 0; i < files; ++i)
            ok = workers.wait(i) && ok;
    return ok;
}

// One mission start: 100 replacements of 1024 x 1024 in the formats of a
// mixed pack, loaded one after another as the game's marker checks load them,
// against ReadFile of the same 100 files. The first pass warms the files in
// the system's cache (as a pack played before is); the figures are the median
// of three passes. Then the same loads on worker threads, in the demo's order
// (each Load right after its marker check) and with every marker examined
// first, against the loads on the game thread.
void missionStart(const TestFolder& folder)
{
    constexpr std::uint32_t side = 1024;
    constexpr int files = 100;
    std::vector<std::string> bases;
    std::vector<const BenchFormat*> formats;
    std::vector<std::string> made;  // one file's bytes per format, written under each name
    for (const BenchFormat& format : benchFormats)
        made.push_back(format.bytes(side));
    std::size_t total = 0;
    for (int i = 0; i < files; ++i) {
        const std::size_t f = std::size_t(i) % std::size(benchFormats);
        bases.push_back(folder.file("mission" + std::to_string(i)));
        formats.push_back(&benchFormats[f]);
        writeFile(bases.back() + benchFormats[f].extension, made[f]);
        total += made[f].size();
    }
    std::vector<char> buffer(1 << 24);
    // The median of passes 2 to 4 of one way of loading, or -1.
    auto timeLoads = [&](MissionOrder order, int threads, std::vector<double>* reads) {
        std::vector<double> passes;
        for (int pass = 0; pass < 4; ++pass) {
            double read = 0;
            if (reads)
                for (int i = 0; i < files; ++i)
                    read += msToRead(bases[i] + formats[i]->extension, buffer);
            const double start = nowMs();
            if (!missionPass(order, threads, bases, formats))
                return -1.0;
            const double load = nowMs() - start;
            if (pass > 0) {
                passes.push_back(load);
                if (reads)
                    reads->push_back(read);
            }
        }
        return median(passes);
    };
    std::vector<double> readPasses;
    const double onGameThread = timeLoads(MissionOrder::onGameThread, 0, &readPasses);
    char name[120];
    std::snprintf(name, sizeof name, "mission start: 100 mixed 1024x1024 replacements (%u formats)",
                  unsigned(std::size(benchFormats)));
    char baseline[80];
    std::snprintf(baseline, sizeof baseline, "ReadFile of the same 100 files (%.0f MB)", double(total) / 1048576);
    std::fputs(row(name, onGameThread, "ms", baseline, median(readPasses), "ms").c_str(), stdout);
    for (int threads : {1, 4, 8}) {
        for (MissionOrder order : {MissionOrder::workersAtOnce, MissionOrder::workersAhead}) {
            std::snprintf(name, sizeof name, "mission start on %d worker thread%s, %s", threads, threads > 1 ? "s" : "",
                          order == MissionOrder::workersAtOnce ? "each Load right after its marker (the demo's order)"
                                                               : "every marker examined before the first Load");
            std::fputs(row(name, timeLoads(order, threads, nullptr), "ms", "the loads on the game thread", onGameThread,
                           "ms")
                           .c_str(),
                       stdout);
        }
    }
    for (int i = 0; i < files; ++i)
        DeleteFileA((bases[i] + formats[i]->extension).c_str());
}

// What the platform takes of a load of its own: CreateSurface of a 2048 x
// 2048 chain in system memory and the first Lock of its top level, which is
// when the platform provides (and first touches) the chain's memory.
void platformShare()
{
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
        desc.dwWidth = desc.dwHeight = 2048;
        desc.dwMipMapCount = 11;
        desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
        desc.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
        desc.ddpfPixelFormat.dwRGBBitCount = 32;
        desc.ddpfPixelFormat.dwRBitMask = 0x00FF0000;
        desc.ddpfPixelFormat.dwGBitMask = 0x0000FF00;
        desc.ddpfPixelFormat.dwBBitMask = 0x000000FF;
        desc.ddpfPixelFormat.dwRGBAlphaBitMask = 0xFF000000;
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
        IDirectDrawSurface4* surface = nullptr;
        const double start = nowMs();
        if (FAILED(IDirectDraw4_CreateSurface(realDirectDraw4, &desc, &surface, nullptr)))
            return;
        DDSURFACEDESC2 lock{};
        lock.dwSize = sizeof lock;
        if (SUCCEEDED(IDirectDrawSurface4_Lock(surface, nullptr, &lock, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr)))
            IDirectDrawSurface4_Unlock(surface, nullptr);
        times.push_back(nowMs() - start);
        IDirectDrawSurface4_Release(surface);
    }
    std::vector<char> buffer(16 << 20, 1);
    TestFolder folder;
    writeFile(folder.file("sixteen.bin"), std::string(buffer.size(), 'x'));
    std::vector<double> reads;
    for (int i = 0; i < 7; ++i)
        reads.push_back(msToRead(folder.file("sixteen.bin"), buffer));
    std::fputs(row("the platform's CreateSurface and first Lock of a 2048x2048 chain", median(times), "ms",
                   "ReadFile of 16 MB", median(reads), "ms")
                   .c_str(),
               stdout);
    // What new memory costs this machine by itself: every load's texture is
    // memory the process never touched before.
    std::vector<char> touched(16 << 20, 1);
    std::vector<double> fresh, warm;
    for (int i = 0; i < 7; ++i) {
        void* memory = VirtualAlloc(nullptr, touched.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (!memory)
            return;
        double start = nowMs();
        std::memcpy(memory, buffer.data(), buffer.size());
        fresh.push_back(nowMs() - start);
        start = nowMs();
        std::memcpy(touched.data(), buffer.data(), buffer.size());
        warm.push_back(nowMs() - start);
        VirtualFree(memory, 0, MEM_RELEASE);
    }
    std::fputs(row("memcpy of 16 MB into new memory (VirtualAlloc)", median(fresh), "ms",
                   "memcpy of 16 MB into memory already touched", median(warm), "ms")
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

    // "loads": only the loads against their files (quicker, while working on the loaders).
    const bool loadsOnly = argc == 2 && std::string(argv[1]) == "loads";
    std::printf("# texture replacement under Wine (medians of 5 passes or 7 loads)\n");
    realDirectDraw4 = systemDirectDraw4();
    if (loadsOnly) {
        TestFolder folder;
        if (!rememberFormatsOfANewDevice(realDirectDraw4))
            deviceDxtFormats = 1u << unsigned(DxtFormat::dxt1) | 1u << unsigned(DxtFormat::dxt3) |
                               1u << unsigned(DxtFormat::dxt5);
        for (std::uint32_t side : {1024u, 2048u})
            for (const BenchFormat& format : benchFormats)
                loadAgainstRead(folder, format, side);
        missionStart(folder);
        platformShare();
        return 0;
    }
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

        // DXT stays compressed where the device takes it: as a device that takes all three.
        if (!rememberFormatsOfANewDevice(realDirectDraw4))
            deviceDxtFormats = 1u << unsigned(DxtFormat::dxt1) | 1u << unsigned(DxtFormat::dxt3) |
                               1u << unsigned(DxtFormat::dxt5);
        for (std::uint32_t side : {1024u, 2048u})
            for (const BenchFormat& format : benchFormats)
                loadAgainstRead(folder, format, side);
        missionStart(folder);
        platformShare();
    }
    {
        TestFolder folder;
        reloadOfChangedFiles(folder);
    }
    return 0;
}
