// The replacement loaders on Wine's real DirectDraw, from the files in
// tests/fixtures/textures (see make-fixtures.sh there for how each was made)
// and from variants that the cases cut short or patch in a fresh folder.
#include "loader_support.h"
#include "test_folder.h"

#include "proxies/directdraw4_proxy.h"
#include "textures/formats/avi.h"
#include "textures/formats/bmp.h"
#include "textures/formats/dds.h"
#include "textures/formats/formats.h"
#include "textures/formats/tga.h"
#include "textures/registry.h"

#include "system_directdraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace loader_support;

// ---- The platform: the system's own DirectDraw, as the proxy would wrap it.


std::string fixturePath(const std::string& name) { return privateTextureFixture(name); }

// A failed read is for fixtureBytes to handle; it gets the bare name beside the full path. Callers
// get their own copy of the bytes, which they may patch or cut without changing the file on disk.
std::string fixture(const std::string& name) { return fixtureBytes(fixturePath(name), name); }

// Writes the value low byte first, as the TGA, BMP, DDS and AVI headers store numbers: 54 becomes
// 36 00 00 00 in hex. The four bytes from `at` must already exist, since the string is not grown.
void set32(std::string& b, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(value >> (8 * i));
}

// ---- Each file's loader, into a record as the registry makes it.

using Loader = ReplacementLoader;

// The name's extension picks the loader and is matched with its dot, in lower case. Whatever is
// not .tga, .bmp or .dds goes to loadAvi, so a mistyped extension ends up there as well.
Loader loaderFor(const std::string& name)
{
    const std::string ext = extension(name);
    if (ext == ".tga")
        return loadTga;
    if (ext == ".bmp")
        return loadBmp;
    if (ext == ".dds")
        return loadDds;
    return loadAvi;
}

// A loader is given the path without its extension and looks for its own kind of file there:
// "big.tga" in a folder is passed on as folder\big. The report is dropped here; the cases that
// check its text call the loader themselves.
bool load(const std::string& folder, const std::string& name, Record& record)
{
    LoadReport report;
    return loaderFor(name)((folder + "\\" + stem(name)).c_str(), *record.r, report);
}
// Cuts the fixture's full path at its last dot, so the name must have an extension. Otherwise a
// dot in a folder's name could be taken for it.
bool loadFixture(const std::string& name, Record& record)
{
    std::string path = fixturePath(name);
    LoadReport report;
    return loaderFor(name)(path.substr(0, path.find_last_of('.')).c_str(), *record.r, report);
}

// Whether nothing holds the file open any more (or there is none): a loader
// opens without sharing, so an open file would refuse this.
bool closed(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that does not exist counts as closed, which lets the rejection cases use the same
    // check for their missing files. A sharing violation, or any other error such as a missing
    // folder, gives false.
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    CloseHandle(file);
    return true;
}

// ---- What a surface holds.

DDSURFACEDESC2 surfaceDesc(IDirectDrawSurface4* surface)
{
    DDSURFACEDESC2 desc{};
    // DirectDraw checks dwSize to learn which structure it was given, so it has to be set before
    // the call.
    desc.dwSize = sizeof desc;
    IDirectDrawSurface4_GetSurfaceDesc(surface, &desc);
    return desc;
}

// COM has no call that reads a reference count. AddRef followed by Release leaves the count as it
// was, and Release returns that count.
ULONG references(IUnknown* object)
{
    object->lpVtbl->AddRef(object);
    return object->lpVtbl->Release(object);
}

// ---- Where each pixel of a file lands, read from the file's own bytes.

struct FileTexel {
    std::uint32_t level, x, y;
    std::uint32_t value;  // as the surface must hold it
    // Compared with the length of a cut file: a texel counts as delivered only if `end` is not
    // beyond the cut, so one with some of its bytes missing is expected to be 0.
    std::size_t end;      // the file offset just past its bytes
};

// Gives the texel as the 32-bit surface holds it. Three bytes are blue, green, red and get alpha
// FF: 10 20 30 becomes 0xFF302010. Four bytes are taken as they are, alpha included. The cast to
// an unsigned byte keeps a value of 80 hex or more from spreading its sign into the alpha bits.
std::uint32_t texelAt(const std::string& b, std::size_t at, std::uint32_t bytes)
{
    return bytes == 3 ? 0xFF000000u | get16(b, at) | std::uint32_t(std::uint8_t(b[at + 2])) << 16 : get32(b, at);
}

// Works out from the header alone where each pixel belongs, apart from the loaders, so their
// result can be held against it. The header must be complete, because its fields are read without
// a length check. A name with another extension gives an empty list, and a comparison with that
// list checks nothing.
std::vector<FileTexel> fileTexels(const std::string& b, const std::string& name)
{
    std::vector<FileTexel> texels;
    const std::string ext = extension(name);
    // Walks the rows in file order and turns each position into surface coordinates. In a
    // bottom-up image three rows high, file row 0 lands at y = 2; in a right-to-left row five
    // wide, the first pixel lands at x = 4. rowBytes is the distance between rows, filler
    // included.
    auto rows = [&](std::uint32_t level, std::size_t start, std::uint32_t w, std::uint32_t h, std::uint32_t bytes,
                    std::size_t rowBytes, bool bottomUp, bool rightToLeft) {
        for (std::uint32_t i = 0; i < h; ++i)
            for (std::uint32_t k = 0; k < w; ++k) {
                const std::size_t at = start + i * rowBytes + std::size_t(k) * bytes;
                // A pixel that runs past the end of the bytes is still listed, with value 0, so a
                // header that claims more than the file holds yields an expectation of zeros
                // instead of a read out of bounds.
                texels.push_back({level, rightToLeft ? w - 1 - k : k, bottomUp ? h - 1 - i : i,
                                  at + bytes <= b.size() ? texelAt(b, at, bytes) : 0, at + bytes});
            }
    };
    if (ext == ".tga") {
        const std::uint32_t w = get16(b, 12), h = get16(b, 14), bytes = std::uint8_t(b[16]) / 8;
        const std::uint32_t descriptor = std::uint8_t(b[17]);
        // The pixels follow the 18-byte header and the image ID, whose length is the first byte.
        // Descriptor bit 0x20 means the top row comes first, and bit 0x10 means rows run from
        // right to left.
        rows(0, 18 + std::uint8_t(b[0]), w, h, bytes, w * bytes, !(descriptor & 0x20), descriptor & 0x10);
    } else if (ext == ".bmp") {
        const std::uint32_t w = get32(b, 18), h = get32(b, 22), bytes = get16(b, 28) / 8;
        // The pixel offset is taken from the header because it depends on which info header the
        // file has. Rows are padded to a multiple of 4 bytes: five pixels of 3 bytes make 15,
        // stored as 16. The height is taken as positive, meaning bottom-up.
        rows(0, get32(b, 10), w, h, bytes, (w * bytes + 3) & ~3u, true, false);
    } else if (ext == ".dds") {
        // The description starts after the 4-byte magic, hence the 4 added to each field's offset
        // within DDSURFACEDESC2. The level count is trusted only when its flag is set; without it
        // there is one level.
        const std::uint32_t w = get32(b, 4 + 12), h = get32(b, 4 + 8), bytes = get32(b, 4 + 84) / 8;
        const std::uint32_t levels = (get32(b, 4 + 4) & DDSD_MIPMAPCOUNT) ? get32(b, 4 + 24) : 1;
        std::size_t start = 128;
        for (std::uint32_t level = 0; level < levels; ++level) {
            // Each level halves both sides, rounding down but not below 1, and follows the one
            // before it without padding. An 8 x 4 file has levels of 32, 8, 2 and 1 texels; at 4
            // bytes each that is 172 bytes, so the file ends at 128 + 172 = 300.
            const std::uint32_t lw = std::max(1u, w >> level), lh = std::max(1u, h >> level);
            rows(level, start, lw, lh, bytes, lw * bytes, false, false);
            start += std::size_t(lw) * lh * bytes;
        }
    }
    return texels;
}

// The surface holds every pixel of the file's first `length` bytes where it
// belongs, and 0 for every pixel the file did not wholly deliver.
void expectFileTexels(const std::vector<Level>& chain, const std::string& bytes, const std::string& name,
                      std::size_t length)
{
    // Counts mismatches so that at most three are printed for a call; a wrong row order would
    // otherwise print a line for nearly every texel.
    int wrong = 0;
    for (const FileTexel& t : fileTexels(bytes, name)) {
        // Levels that the given chain lacks are passed over without a failure. Callers therefore
        // check the chain's length themselves, and can pass just the first levels when the lower
        // ones do not come from the file.
        if (t.level >= chain.size())
            continue;
        const std::uint32_t want = t.end <= length ? t.value : 0, got = chain[t.level].at(t.x, t.y);
        if (got != want && ++wrong <= 3)
            ADD_FAILURE() << name << " cut at " << length << ": level " << t.level << " texel " << t.x << ","
                          << t.y << " is " << std::hex << got << ", not " << want;
    }
}

// The loaders create their surfaces through the global realDirectDraw4, so it is set before each
// case and cleared after it. When no DirectDraw is found, the fatal failure in SetUp keeps the
// case's body from running. The Records are locals of the bodies, so they are gone before TearDown
// clears the pointer.
class Loaders : public testing::Test {
protected:
    void SetUp() override
    {
        realDirectDraw4 = systemDirectDraw4();
        ASSERT_NE(realDirectDraw4, nullptr) << "no system DirectDraw";
    }
    void TearDown() override { realDirectDraw4 = nullptr; }
};

// ---- Still images from the fixtures.

enum class Alpha { fromFile, opaque };

struct StillCase {
    const char* file;
    // `levels` is the mipmap count in the description: the base-2 logarithm of the longer side,
    // rounded down. 5 x 3 gives 2 (5 x 3 and 2 x 1) and 64 x 32 gives 6. 1 x 1 gives 0, which
    // means no chain, though the surface still has its one level.
    std::uint32_t width, height, levels;
    bool flipped, mirrored;  // where pattern texel (x, y) lands: (mirrored ? w-1-x : x, flipped ? h-1-y : y)
    Alpha alpha;
};

class StillImages : public Loaders, public testing::WithParamInterface<StillCase> {};

TEST_P(StillImages, MakeASystemMemoryTextureWithTheImageAndItsChain)
{
    const StillCase c = GetParam();
    Record record;
    ASSERT_TRUE(loadFixture(c.file, record));
    // The loader must have closed the file by the time it returns, while the record is still
    // alive. Videos differ: their file stays open in the record.
    EXPECT_TRUE(closed(fixturePath(c.file)));
    ASSERT_NE(record->surface, nullptr);
    ASSERT_NE(record->texture, nullptr);
    EXPECT_EQ(record->aviFile, nullptr);
    EXPECT_EQ(record->aviStream, nullptr);
    EXPECT_EQ(record->frameReader, nullptr);
    EXPECT_EQ(record->currentFrame, -1);

    const DDSURFACEDESC2& desc = record->desc;
    // A count of 1, as for 2 x 2, still makes the description that of a chain, with the count's
    // flag and the chain's caps, even though the chain has one level.
    const bool chain = c.levels > 0;
    EXPECT_EQ(desc.dwSize, 124u);
    EXPECT_EQ(desc.dwFlags, chain ? 0x21007u : 0x1007u);
    EXPECT_EQ(desc.dwWidth, c.width);
    EXPECT_EQ(desc.dwHeight, c.height);
    EXPECT_EQ(desc.dwMipMapCount, c.levels);
    EXPECT_EQ(desc.ddpfPixelFormat.dwSize, 32u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwFlags, DWORD(DDPF_RGB | DDPF_ALPHAPIXELS));
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, 0x00FF0000u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, 0x0000FF00u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwBBitMask, 0x000000FFu);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBAlphaBitMask, 0xFF000000u);
    EXPECT_EQ(desc.ddsCaps.dwCaps, chain ? 0x4405008u : 0x4005000u);  // video memory, allocated on load
    EXPECT_EQ(desc.ddsCaps.dwCaps2 | desc.ddsCaps.dwCaps3 | desc.ddsCaps.dwCaps4, 0u);

    // The record holds two different things: the description above is for a texture in video
    // memory, while the surface that carries the pixels lies in system memory. Both are checked,
    // since a loader that created the surface from the recorded caps unchanged would get the wrong
    // kind.
    const DDSURFACEDESC2 made = surfaceDesc(record->surface);
    const DWORD wanted = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY | (chain ? DDSCAPS_MIPMAP | DDSCAPS_COMPLEX : 0);
    // Only the wanted bits are compared, because DirectDraw may report further caps of its own on
    // the finished surface.
    EXPECT_EQ(made.ddsCaps.dwCaps & wanted, wanted) << std::hex << made.ddsCaps.dwCaps;
    EXPECT_EQ(made.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY, 0u);
    EXPECT_EQ(made.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(made.ddpfPixelFormat.dwRGBAlphaBitMask, 0xFF000000u);

    const std::vector<Level> levels = readChain(record->surface);
    // A count of 0 still has one surface to read, hence the 1.
    ASSERT_EQ(levels.size(), std::max(c.levels, 1u));
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i].width, std::max(1u, c.width >> i)) << "level " << i;
        EXPECT_EQ(levels[i].height, std::max(1u, c.height >> i)) << "level " << i;
    }
    for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x) {
            // Turns a surface position back into the pattern's. For a flipped 5 x 3 file, surface
            // texel (0, 0) must hold pattern texel (0, 2); if it is mirrored too, (4, 2).
            std::uint32_t want = patternTexel(c.mirrored ? c.width - 1 - x : x, c.flipped ? c.height - 1 - y : y);
            if (c.alpha == Alpha::opaque)
                want |= 0xFF000000;
            ASSERT_EQ(levels[0].at(x, y), want) << std::hex << c.file << " texel " << std::dec << x << "," << y;
        }
    const std::string bytes = fixture(c.file);
    // The loop above relies on the case's own flipped and mirrored values. This check takes the
    // orientation from the file's header instead, so both have to agree with the surface.
    expectFileTexels(levels, bytes, c.file, bytes.size());
    // Starts at 1 because each level is compared with the one above it. An image with a single
    // level has nothing to compare.
    for (std::size_t i = 1; i < levels.size(); ++i) {
        expectDownscaled(levels[i - 1], levels[i], std::string(c.file) + " level " + std::to_string(i));
        expectMadeFromAbove(levels[i - 1], levels[i], std::string(c.file) + " level " + std::to_string(i));
    }
}

// ImageMagick keeps TGA rows in the order given and only marks the orientation,
// so its bottom-up and right-to-left files show the pattern turned over.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, StillImages,
    testing::Values(StillCase{"tga32-bottom-up-id.tga", 5, 3, 2, true, false, Alpha::fromFile},
                    StillCase{"tga32-top-down.tga", 5, 3, 2, false, false, Alpha::fromFile},
                    StillCase{"tga32-bottom-up-right-to-left.tga", 5, 3, 2, true, true, Alpha::fromFile},
                    StillCase{"tga24-bottom-up-id.tga", 5, 3, 2, true, false, Alpha::opaque},
                    StillCase{"tga24-top-down.tga", 5, 3, 2, false, false, Alpha::opaque},
                    StillCase{"tga24-top-down-right-to-left.tga", 5, 3, 2, false, true, Alpha::opaque},
                    StillCase{"tga32-64x32.tga", 64, 32, 6, false, false, Alpha::fromFile},
                    StillCase{"tga32-1x1.tga", 1, 1, 0, false, false, Alpha::fromFile},
                    StillCase{"tga24-2x2.tga", 2, 2, 1, false, false, Alpha::opaque},
                    StillCase{"bmp24-v3.bmp", 5, 3, 2, false, false, Alpha::opaque},
                    StillCase{"bmp24-v5.bmp", 5, 3, 2, false, false, Alpha::opaque},
                    StillCase{"bmp32-v5.bmp", 5, 3, 2, false, false, Alpha::fromFile},
                    StillCase{"bmp24-2-wide.bmp", 2, 3, 1, false, false, Alpha::opaque},
                    StillCase{"bmp24-256x64.bmp", 256, 64, 8, false, false, Alpha::opaque}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in a parameter's name, so the
        // hyphens are replaced and the extension is added without its dot: tga32-1x1.tga becomes
        // tga32_1x1_tga.
        std::string name = stem(info.param.file) + "_" + extension(info.param.file).substr(1);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// The fourth byte of a 32-bit BMP pixel is taken as alpha even when it is zero throughout. A
// loader that treated it as unused and made the image opaque would fail here.
TEST_F(Loaders, ABmpWhoseFourthBytesAreZeroGivesAlphaZero)
{
    Record record;
    ASSERT_TRUE(loadFixture("bmp32-alpha-0.bmp", record));
    const Level top = readLevel(record->surface);
    ASSERT_EQ(top.width, 3u);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(top.at(x, y), patternTexel(x, y) & 0xFFFFFF) << x << "," << y;
}

// A 512 x 512 TGA, written here: nine levels, 512 down to 2.
TEST_F(Loaders, A512SquareTgaHasNineLevelsEachMadeFromTheOneAbove)
{
    TestFolder folder;
    std::string file(18, '\0');
    // Image type 2 is uncompressed true colour. The sizes that follow are 16 bits, low byte first,
    // so 0 and 2 make 512.
    file[2] = 2;
    file[12] = 0, file[13] = 2, file[14] = 0, file[15] = 2;  // 512 x 512
    file[16] = 32;
    // 0x20 puts the top row first, so the pattern can be written in its natural order without
    // being turned over; the 8 is the number of alpha bits in a pixel.
    file[17] = 0x28;
    for (std::uint32_t y = 0; y < 512; ++y)
        for (std::uint32_t x = 0; x < 512; ++x) {
            const std::uint32_t texel = patternTexel(x, y);
            // The texel's bytes are appended as they lie in memory. On little-endian Windows that
            // is blue, green, red, alpha, the order a TGA stores them in.
            file.append(reinterpret_cast<const char*>(&texel), 4);
        }
    folder.write("big.tga", file);
    Record record;
    ASSERT_TRUE(load(folder.path(), "big.tga", record));
    EXPECT_EQ(record->desc.dwMipMapCount, 9u);
    const std::vector<Level> levels = readChain(record->surface);
    ASSERT_EQ(levels.size(), 9u);
    EXPECT_EQ(levels.back().width, 2u);
    EXPECT_EQ(levels[0].at(511, 300), patternTexel(511, 300));
    for (std::size_t i = 1; i < levels.size(); ++i) {
        expectDownscaled(levels[i - 1], levels[i], "level " + std::to_string(i));
        expectMadeFromAbove(levels[i - 1], levels[i], "level " + std::to_string(i));
    }
}

TEST_F(Loaders, FillMipChainLeavesTheSurfacesReferencesAsItFoundThem)
{
    // The three files give a chain of one level, a chain of six and no chain at all.
    // GetAttachedSurface adds a reference to the surface it returns, so a walk down the levels
    // that forgot a Release, or released once too often on the top level, would show in the count.
    for (const char* file : {"tga24-2x2.tga", "tga32-64x32.tga", "tga32-1x1.tga"}) {
        Record record;
        ASSERT_TRUE(loadFixture(file, record));
        IUnknown* surface = reinterpret_cast<IUnknown*>(record->surface);
        const ULONG before = references(surface);
        // The loader has already filled this chain; a second call on the finished surface isolates
        // what the function itself does to the count.
        fillMipChain(record->surface, record->desc);
        EXPECT_EQ(references(surface), before) << file;
    }
}

// ---- DDS: the file's own description and levels.

struct DdsCase {
    const char* file;
    // `levels` is the number of surfaces in the texture, so a file without mipmaps has 1 here. The
    // still images above use the description's count instead, where that would be 0.
    std::uint32_t width, height, levels;
};

class DdsImages : public Loaders, public testing::WithParamInterface<DdsCase> {};

TEST_P(DdsImages, KeepTheFilesDescriptionAndReadEachLevel)
{
    const DdsCase c = GetParam();
    const std::string bytes = fixture(c.file);
    Record record;
    ASSERT_TRUE(loadFixture(c.file, record));
    EXPECT_TRUE(closed(fixturePath(c.file)));
    ASSERT_NE(record->surface, nullptr);
    ASSERT_NE(record->texture, nullptr);
    EXPECT_EQ(record->aviFile, nullptr);

    DDSURFACEDESC2 file;
    // The description lies right behind the 4-byte magic and is copied rather than pointed to,
    // since the string's bytes carry no promise of alignment. The structure matches the file's 124
    // bytes only where a pointer takes 4 bytes, because lpSurface is one of its fields.
    std::memcpy(&file, bytes.data() + 4, sizeof file);
    const DDSURFACEDESC2& desc = record->desc;
    EXPECT_EQ(desc.dwFlags, file.dwFlags);
    EXPECT_EQ(desc.dwWidth, c.width);
    EXPECT_EQ(desc.dwHeight, c.height);
    EXPECT_EQ(desc.lPitch, file.lPitch);
    EXPECT_EQ(desc.dwMipMapCount, file.dwMipMapCount);
    EXPECT_EQ(desc.ddsCaps.dwCaps, keptCaps(file.ddsCaps.dwCaps));
    EXPECT_EQ(desc.ddpfPixelFormat.dwFlags, file.ddpfPixelFormat.dwFlags);
    // The texture has 32 bits even when the file has 24. The flags and the alpha mask stay as the
    // file gave them, so a file without an alpha mask yields a description without one, although
    // its texels are stored with alpha FF.
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, 0x00FF0000u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwGBitMask, 0x0000FF00u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwBBitMask, 0x000000FFu);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBAlphaBitMask, file.ddpfPixelFormat.dwRGBAlphaBitMask);
    EXPECT_EQ(desc.lpSurface, nullptr);

    const std::vector<Level> levels = readChain(record->surface);
    ASSERT_EQ(levels.size(), c.levels);
    for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x) {
            std::uint32_t want = patternTexel(x, y);
            if (file.ddpfPixelFormat.dwRGBBitCount == 24)
                want |= 0xFF000000;
            ASSERT_EQ(levels[0].at(x, y), want) << c.file << " texel " << x << "," << y;
        }
    expectFileTexels(levels, bytes, c.file, bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DdsImages,
                         testing::Values(DdsCase{"dds32-mips.dds", 8, 4, 4}, DdsCase{"dds24-mips.dds", 8, 4, 4},
                                         DdsCase{"dds32-single.dds", 5, 3, 1}, DdsCase{"dds24-single.dds", 5, 3, 1}),
                         [](const auto& info) {
                             std::string name = stem(info.param.file);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A patch of a fixture: at a file offset (or one in the DDS description),
// the bits of clear cleared and those of set set.
struct DescPatch {
    // The bits in `clear` go first, then those in `set` are added. With `all` as clear the whole
    // field is replaced by set; with 0 as clear bits are only added; with 0 as set they are only
    // removed.
    std::size_t at;
    std::uint32_t set, clear;
};
constexpr std::uint32_t all = 0xFFFFFFFF;

// Offsets count from the start of the description, so 4 is added for the magic: {24, 5, all}
// writes a level count of 5 at file offset 28. The header cases further down use offsets from the
// start of the file instead.
std::string patchedDds(const char* name, std::initializer_list<DescPatch> patches)
{
    std::string bytes = fixture(name);
    for (const DescPatch& p : patches)
        set32(bytes, 4 + p.at, (get32(bytes, 4 + p.at) & ~p.clear) | p.set);
    return bytes;
}

TEST_F(Loaders, ADdsWithAlphaCapsIsCreatedWithoutThem)
{
    TestFolder folder;
    folder.write("alpha.dds", patchedDds("dds32-mips.dds", {{offsetof(DDSURFACEDESC2, ddsCaps), DDSCAPS_ALPHA, 0}}));
    Record record;
    ASSERT_TRUE(load(folder.path(), "alpha.dds", record));
    // Checked in both places: the recorded description must have lost the cap, and so must the
    // surface that was made from it.
    EXPECT_EQ(record->desc.ddsCaps.dwCaps & DDSCAPS_ALPHA, 0u);
    EXPECT_EQ(surfaceDesc(record->surface).ddsCaps.dwCaps & DDSCAPS_ALPHA, 0u);
    EXPECT_EQ(readChain(record->surface).size(), 4u);
}

// DDSD_LPSURFACE tells DirectDraw that lpSurface points to memory for the surface. Here a file
// sets the flag and puts 0x12345678 in the field; both must be gone from the description, and the
// pixels must still come from the file.
TEST_F(Loaders, ADdsSurfacePointerIsNeverPassedOn)
{
    TestFolder folder;
    const std::size_t at = offsetof(DDSURFACEDESC2, lpSurface);
    folder.write("pointer.dds", patchedDds("dds32-single.dds", {{4, DDSD_LPSURFACE, 0}, {at, 0x12345678, all}}));
    Record record;
    ASSERT_TRUE(load(folder.path(), "pointer.dds", record));
    EXPECT_EQ(record->desc.dwFlags & DDSD_LPSURFACE, 0u);
    EXPECT_EQ(record->desc.lpSurface, nullptr);
    EXPECT_EQ(readLevel(record->surface).at(4, 2), patternTexel(4, 2));
}

TEST_F(Loaders, ADdsWithoutALevelCountOrTheChainsCapsHasOnlyItsTopLevelRead)
{
    // The file holds four levels, but neither its flags nor its caps ask for them.
    TestFolder folder;
    // Both signs of a chain are removed: the count's flag at offset 4 and the two caps. The count
    // field itself still says 4, so this also shows that it is ignored without its flag.
    const std::size_t caps = offsetof(DDSURFACEDESC2, ddsCaps);
    folder.write("top.dds", patchedDds("dds32-mips.dds",
                                       {{4, 0, DDSD_MIPMAPCOUNT}, {caps, 0, DDSCAPS_MIPMAP | DDSCAPS_COMPLEX}}));
    Record record;
    ASSERT_TRUE(load(folder.path(), "top.dds", record));
    ASSERT_EQ(readChain(record->surface).size(), 1u);
    EXPECT_EQ(readLevel(record->surface).at(7, 3), patternTexel(7, 3));
}

TEST_F(Loaders, ADdsLevelCountBeyondTheLongestChainIsCutToIt)
{
    // An 8 x 4 top level has at most 4 levels (down to 1 x 1); the platform
    // would make every 1-pixel level asked for.
    for (std::uint32_t count : {5u, 1000u, 0xFFFFFFFFu}) {
        TestFolder folder;
        folder.write("long.dds", patchedDds("dds32-mips.dds", {{24, count, all}}));
        Record record;
        ASSERT_TRUE(load(folder.path(), "long.dds", record)) << count;
        EXPECT_EQ(record->desc.dwMipMapCount, 4u);
        const std::vector<Level> levels = readChain(record->surface);
        ASSERT_EQ(levels.size(), 4u) << count;
        // The expectation comes from the unpatched fixture, because fileTexels would follow the
        // patched count. 300 is the fixture's full length: 128 bytes of header and 43 texels of 4
        // bytes.
        expectFileTexels(levels, fixture("dds32-mips.dds"), "dds32-mips.dds", 300);
    }
}

TEST_F(Loaders, ADdsLevelCountBeyondItsChainStopsAtTheLastLevel)
{
    // Four levels counted, but without the chain caps there is one surface.
    TestFolder folder;
    // The flag and the count of 4 stay in the file, so the reading loop has to stop when no
    // further surface is attached, not when the count runs out.
    const DWORD chainCaps = DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    folder.write("flat.dds", patchedDds("dds32-mips.dds", {{offsetof(DDSURFACEDESC2, ddsCaps), 0, chainCaps}}));
    Record record;
    ASSERT_TRUE(load(folder.path(), "flat.dds", record));
    const std::vector<Level> levels = readChain(record->surface);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].at(7, 3), patternTexel(7, 3));
}

// A level the texture cannot take is passed over in the file: the next one
// is read from its own place. A palette flag beside DDPF_RGB (as the fuzz
// target for DDS files found, fuzz/regressions/dds/dds-skipped-level-offset-*)
// makes Wine give each level one byte of memory a pixel while its lock
// reports 32 bits: the large levels' rows are too short for their texels and
// are zeroed, the small ones (rows padded to 8 bytes) hold them and are read.
TEST_F(Loaders, ADdsLevelTheTextureCannotTakeIsPassedOverInTheFile)
{
    TestFolder folder;
    const std::size_t formatFlags = offsetof(DDSURFACEDESC2, ddpfPixelFormat) + offsetof(DDPIXELFORMAT, dwFlags);
    // The flag is added and DDPF_RGB stays, so the file still passes the loader's test for an RGB
    // format.
    folder.write("palette.dds", patchedDds("dds32-mips.dds", {{formatFlags, DDPF_PALETTEINDEXED8, 0}}));
    Record record;
    ASSERT_TRUE(load(folder.path(), "palette.dds", record));
    const std::string bytes = fixture("dds32-mips.dds");
    std::vector<Level> levels;
    std::size_t readable = 0;
    IDirectDrawSurface4* level = record->surface;
    // The loop releases each level it leaves. This extra reference pays for the release of the top
    // one, so the record keeps its own.
    IDirectDrawSurface4_AddRef(level);
    while (level) {
        // Only a level whose rows hold its texels can be read back as 32 bits.
        const DDSURFACEDESC2 lock = surfaceDesc(level);
        // An empty Level, of width 0, marks one that cannot be read back and is skipped below.
        // With one byte a pixel and rows padded to 8, the levels 8 and 4 wide would need 32 and 16
        // bytes a row and fail the test; those 2 and 1 wide need 8 and 4 and pass.
        levels.push_back(lock.lPitch >= LONG(lock.dwWidth * 4) ? readLevel(level) : Level{});
        readable += levels.back().width != 0;
        DDSCAPS2 caps{};
        caps.dwCaps = DDSCAPS_MIPMAP;
        IDirectDrawSurface4* next = nullptr;
        // The next level is fetched before the current one is released. A failure is the normal
        // end of the chain, and the null ends the loop.
        if (FAILED(IDirectDrawSurface4_GetAttachedSurface(level, &caps, &next)))
            next = nullptr;
        IDirectDrawSurface4_Release(level);
        level = next;
    }
    ASSERT_EQ(levels.size(), 4u);
    // Without this the loop below could skip every level and pass without having checked anything.
    ASSERT_GT(readable, 0u) << "no level of the patched file can be read back";
    for (const FileTexel& t : fileTexels(bytes, "dds32-mips.dds")) {
        if (levels[t.level].width == 0)
            continue;
        // Levels 2 and 3 start at file offsets 288 and 296. A loader that did not move on past the
        // two levels it could not store would read them from 128 and show the top level's texels
        // here.
        EXPECT_EQ(levels[t.level].at(t.x, t.y), t.value) << "level " << t.level << " texel " << t.x << "," << t.y;
    }
}

// Level counts and caps that disagree (made by make-dds-faults.sh from
// dds32-mips.dds, so every level's pixels are that file's). A count of 0 is
// the top level alone, whatever the caps; the chain's caps without a count
// get the whole chain the platform makes for them: the file's own levels
// when it holds them all, else levels made from the top one.
struct DdsFaultCase {
    const char* file;
    std::uint32_t levels;        // of the texture
    std::uint32_t fromFile;      // of them read from the file; the rest made from the top
    const char* report;
};

class DdsFaults : public Loaders, public testing::WithParamInterface<DdsFaultCase> {};

TEST_P(DdsFaults, GetTheLevelsTheirCapsPromiseWithTheFilesPixels)
{
    const DdsFaultCase c = GetParam();
    Record record;
    LoadReport report;
    const std::string path = fixturePath(c.file);
    // Calls loadDds directly because the report's text is part of what is checked.
    ASSERT_TRUE(loadDds(path.substr(0, path.find_last_of('.')).c_str(), *record.r, report)) << report.text;
    EXPECT_STREQ(report.text, c.report);
    EXPECT_EQ(record->desc.dwMipMapCount, c.levels);
    // The record's description states the number of levels the texture has, with its flag, even
    // when the file gave 0 or no count at all.
    EXPECT_EQ(record->desc.dwFlags & DDSD_MIPMAPCOUNT, DWORD(DDSD_MIPMAPCOUNT));
    const std::vector<Level> levels = readChain(record->surface);
    ASSERT_EQ(levels.size(), c.levels);
    // Only the levels that came from the file are compared with its bytes; expectFileTexels passes
    // over the others. The loop below then checks those against the level above them. fromFile
    // must be at least 1, since that loop looks at level i - 1.
    const std::vector<Level> read(levels.begin(), levels.begin() + c.fromFile);
    expectFileTexels(read, fixture("dds32-mips.dds"), "dds32-mips.dds", 300);
    for (std::uint32_t i = c.fromFile; i < c.levels; ++i) {
        expectDownscaled(levels[i - 1], levels[i], std::string(c.file) + " level " + std::to_string(i));
        expectMadeFromAbove(levels[i - 1], levels[i], std::string(c.file) + " level " + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DdsFaults,
    testing::Values(DdsFaultCase{"dds32-count-0-flat.dds", 1, 1, "DDS, 32 bits"},
                    DdsFaultCase{"dds32-count-0-chain.dds", 1, 1, "DDS, 32 bits"},
                    DdsFaultCase{"dds32-chain-no-count.dds", 4, 4, "DDS, 32 bits"},
                    DdsFaultCase{"dds32-chain-top-only.dds", 4, 1,
                                 "DDS, 32 bits; the file holds no whole chain: its levels are made from the top"}),
    [](const auto& info) {
        std::string name = stem(info.param.file);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// ---- Files that are not read: each fails without touching the record.

class Rejected : public Loaders, public testing::WithParamInterface<const char*> {};

// A refused still image must leave the record as it was and hold no handle. The missing files pass
// the last check too, because a file that is not there counts as closed.
TEST_P(Rejected, FailsAndLeavesTheRecordAsItWas)
{
    Record record;
    EXPECT_FALSE(loadFixture(GetParam(), record));
    EXPECT_TRUE(isUntouched(*record.r));
    EXPECT_TRUE(closed(fixturePath(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Rejected,
                         testing::Values("tga-rle.tga", "tga-colour-mapped.tga", "tga-16bit.tga", "bmp8.bmp",
                                         "bmp-ba.bmp", "missing.tga", "missing.bmp", "missing.dds"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST_F(Loaders, AFileOfAnotherFormatIsNotReadAsThisOne)
{
    // The other loaders' files under this loader's extension.
    TestFolder folder;
    // A TGA has no signature at its start, so its loader can refuse a foreign file only by the
    // values it finds in the header fields. BMP and DDS files begin with a mark of their own.
    folder.write("x.tga", fixture("bmp24-v3.bmp"));
    folder.write("x.bmp", fixture("dds32-single.dds"));
    folder.write("x.dds", fixture("tga32-top-down.tga"));
    for (const char* name : {"x.tga", "x.bmp", "x.dds"}) {
        Record record;
        EXPECT_FALSE(load(folder.path(), name, record)) << name;
        EXPECT_TRUE(isUntouched(*record.r)) << name;
    }
}

// ---- Headers that lie about the size.

struct HeaderCase {
    const char* name;
    const char* file;            // the fixture patched
    std::vector<DescPatch> at;   // offsets from the file's start
    // True does not mean the file is whole: the header may claim more pixels than follow it, and
    // those must be zero.
    bool loads;
};

class Headers : public Loaders, public testing::WithParamInterface<HeaderCase> {};

// The limits are tried from both sides. A TGA 8192 wide loads and one 8193 wide does not. The 5 x
// 3 BMP is 54 + 3 * 16 = 102 bytes long: a pixel offset of 102 loads with every texel zero, while
// 103 lies past the end and fails.
TEST_P(Headers, SizesBeyondReasonFailAndOthersLoadWithZerosForTheMissingPixels)
{
    const HeaderCase c = GetParam();
    std::string bytes = fixture(c.file);
    for (const DescPatch& p : c.at) {
        // 16-bit fields of a TGA take the low half only.
        if (extension(c.file) == ".tga") {
            // A TGA's width at 12 and height at 14 are 16-bit neighbours, so a 32-bit write to the
            // width would overwrite the height as well.
            const std::uint32_t value = ((get16(bytes, p.at) & ~p.clear) | p.set) & 0xFFFF;
            bytes[p.at] = char(value), bytes[p.at + 1] = char(value >> 8);
        } else {
            set32(bytes, p.at, (get32(bytes, p.at) & ~p.clear) | p.set);
        }
    }
    TestFolder folder;
    const std::string name = std::string("patched") + extension(c.file);
    folder.write(name, bytes);
    Record record;
    ASSERT_EQ(load(folder.path(), name, record), c.loads);
    if (!c.loads) {
        EXPECT_TRUE(isUntouched(*record.r));
        return;
    }
    const std::vector<Level> levels = readChain(record->surface);
    ASSERT_FALSE(levels.empty());
    // The patched bytes serve as the expectation too, so texels land by the false size.
    // dds24-mips.dds with height 16 needs 8 * 16 * 3 = 384 bytes for its top level, but its four
    // levels took only 43 * 3 = 129: the first 43 texels come from the file, and the rest of that
    // level and all lower levels are 0.
    expectFileTexels(levels, bytes, name, bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Headers,
    testing::Values(
        HeaderCase{"tga_60000_square", "tga32-top-down.tga", {{12, 60000, all}, {14, 60000, all}}, false},
        HeaderCase{"tga_width_0", "tga32-top-down.tga", {{12, 0, all}}, false},
        HeaderCase{"tga_height_0", "tga24-top-down.tga", {{14, 0, all}}, false},
        HeaderCase{"tga_8193_wide", "tga32-top-down.tga", {{12, 8193, all}}, false},
        HeaderCase{"tga_8192_wide_without_its_pixels", "tga32-top-down.tga", {{12, 8192, all}}, true},
        HeaderCase{"tga24_taller_than_its_pixels", "tga24-bottom-up-id.tga", {{14, 40, all}}, true},
        HeaderCase{"bmp_60000_square", "bmp24-v3.bmp", {{18, 60000, all}, {22, 60000, all}}, false},
        HeaderCase{"bmp_negative_height", "bmp24-v3.bmp", {{22, std::uint32_t(-3), all}}, false},
        HeaderCase{"bmp_negative_width", "bmp24-v3.bmp", {{18, std::uint32_t(-5), all}}, false},
        HeaderCase{"bmp_width_0", "bmp24-v3.bmp", {{18, 0, all}}, false},
        HeaderCase{"bmp_height_0", "bmp32-v5.bmp", {{22, 0, all}}, false},
        HeaderCase{"bmp_pixels_past_the_end", "bmp24-v3.bmp", {{10, 103, all}}, false},
        HeaderCase{"bmp_pixels_at_the_end", "bmp24-v3.bmp", {{10, 102, all}}, true},
        HeaderCase{"bmp_taller_than_its_pixels", "bmp32-v5.bmp", {{22, 30, all}}, true},
        HeaderCase{"dds_60000_square", "dds32-single.dds", {{4 + 8, 60000, all}, {4 + 12, 60000, all}}, false},
        HeaderCase{"dds_width_0", "dds32-single.dds", {{4 + 12, 0, all}}, false},
        HeaderCase{"dds_not_124", "dds32-single.dds", {{4, 128, all}}, false},
        HeaderCase{"dds_not_rgb", "dds32-single.dds", {{4 + 76, 0x4, all}}, false},
        HeaderCase{"dds_16_bits", "dds32-single.dds", {{4 + 84, 16, all}}, false},
        HeaderCase{"dds_magic", "dds32-single.dds", {{0, 0x20534443, all}}, false},
        HeaderCase{"dds_taller_than_its_pixels", "dds24-mips.dds", {{4 + 8, 16, all}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Files that end early: every cut either fails at the header or loads
// what arrived, with zeros for the rest.

class Truncated : public Loaders, public testing::WithParamInterface<const char*> {};

// The shortest cut that still loads. For a BMP that is its pixel offset, but at least the 54 bytes
// of the two headers. For a TGA it is 18 even when an image ID follows, so a cut inside the ID
// loads with every texel zero.
std::size_t headerLength(const std::string& bytes, const std::string& name)
{
    const std::string ext = extension(name);
    if (ext == ".tga")
        return 18;
    if (ext == ".bmp")
        return std::max<std::size_t>(54, get32(bytes, 10));
    return 128;
}

TEST_P(Truncated, LoadsWhatArrivedAndZerosTheRest)
{
    const std::string name = GetParam();
    const std::string whole = fixture(name);
    std::vector<std::size_t> cuts;
    // Small files are cut at every length from 0 to one byte short of whole. A larger one, such as
    // the 64 x 32 TGA with its 8192 bytes of pixels, is cut only around the TGA header, near the
    // middle and before its last byte.
    if (whole.size() <= 400) {
        for (std::size_t length = 0; length < whole.size(); ++length)
            cuts.push_back(length);
    } else {
        for (std::size_t length : {std::size_t(0), std::size_t(17), std::size_t(18), std::size_t(19), std::size_t(100),
                                   whole.size() / 2 + 1, whole.size() - 1})
            cuts.push_back(length);
    }
    TestFolder folder;
    const std::string file = "cut" + extension(name);
    for (std::size_t length : cuts) {
        // Each cut is written over the previous one under the same name, which depends on the
        // loader having closed that file.
        folder.write(file, whole.substr(0, length));
        Record record;
        const bool loaded = load(folder.path(), file, record);
        // The result must change exactly once, at the header's length: shorter files fail and
        // longer ones load.
        ASSERT_EQ(loaded, length >= headerLength(whole, name)) << "cut at " << length;
        EXPECT_TRUE(closed(folder.file(file)));
        if (!loaded)
            continue;
        const std::vector<Level> levels = readChain(record->surface);
        // The whole file gives the expected values and the cut decides which of them arrived.
        // tga24-top-down-right-to-left.tga cut at 50 leaves 32 pixel bytes: ten texels, and two
        // bytes of an eleventh, which must be 0.
        expectFileTexels(levels, whole, name, length);
        // Stops after the first bad cut, since the following lengths would most likely fail in the
        // same way.
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Truncated,
                         testing::Values("tga32-bottom-up-id.tga", "tga32-top-down.tga",
                                         "tga32-bottom-up-right-to-left.tga", "tga24-bottom-up-id.tga",
                                         "tga24-top-down-right-to-left.tga", "tga32-64x32.tga", "bmp24-v3.bmp",
                                         "bmp24-v5.bmp", "bmp32-v5.bmp", "dds32-mips.dds", "dds24-mips.dds",
                                         "dds24-single.dds"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// Images larger than the row buffer the loaders read through (256 KB, a few
// hundred rows here), written here in each row order and cut at the places
// where a read of many rows meets the end: inside a later batch of rows, at a
// batch's first byte and just past it, inside the last row. Every texel that
// arrived is where it belongs; the rest are zero.
struct LargeCase {
    const char* name;
    // A function rather than the bytes themselves, so the large images are built when their case
    // runs, not when the cases are registered.
    std::string (*bytes)();
};

// Writes the pattern in file order whatever the descriptor says, so the descriptor decides where
// it lands on the surface. With 24 bits only the low three bytes of each texel are written, which
// drops the alpha. There is no image ID, so the pixels start at 18.
std::string largeTga(std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t descriptor)
{
    std::string file(18, '\0');
    file[2] = 2;
    // Low byte first: 700 is 02BC in hex and is stored as BC 02.
    file[12] = char(width & 255), file[13] = char(width >> 8), file[14] = char(height & 255),
    file[15] = char(height >> 8);
    file[16] = char(bits);
    file[17] = char(descriptor);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t texel = patternTexel(x, y);
            file.append(reinterpret_cast<const char*>(&texel), bits / 8);
        }
    return file;
}

std::string largeBmp(std::uint32_t width, std::uint32_t height, std::uint32_t bits)
{
    // Rounds the row up to a multiple of 4 bytes: 701 pixels of 3 bytes make 2103, stored as 2104.
    // At 32 bits nothing is added.
    const std::uint32_t row = (width * bits / 8 + 3) & ~3u;
    std::string file(54, '\0');
    file[0] = 'B', file[1] = 'M';
    // The pixels follow the 14-byte file header and the 40-byte info header. The fields not set
    // here stay 0, which for the compression means plain RGB.
    set32(file, 10, 54);
    set32(file, 14, 40);
    set32(file, 18, width);
    set32(file, 22, height);
    file[26] = 1;
    file[28] = char(bits);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t texel = patternTexel(x, y);
            file.append(reinterpret_cast<const char*>(&texel), bits / 8);
        }
        // The filler is not zero, so a loader that took it for pixel data would put a visibly
        // wrong value into the surface.
        file.append(row - width * bits / 8, '\x5A');
    }
    return file;
}

class LargeImages : public Loaders, public testing::WithParamInterface<LargeCase> {};

TEST_P(LargeImages, ReadInBatchesOfRowsEachTexelWhereItBelongs)
{
    const LargeCase& c = GetParam();
    const std::string whole = c.bytes();
    // The first byte tells the two formats apart: it is the B of BM in a BMP, and the length of
    // the image ID, 0 here, in a TGA.
    const std::string file = std::string("large") + (whole[0] == 'B' ? ".bmp" : ".tga");
    const std::size_t header = whole[0] == 'B' ? 54 : 18;
    const std::uint32_t width = whole[0] == 'B' ? get32(whole, 18) : get16(whole, 12);
    const std::uint32_t bits = whole[0] == 'B' ? get16(whole, 28) : std::uint8_t(whole[16]);
    const std::size_t rowBytes = whole[0] == 'B' ? (width * bits / 8 + 3) & ~std::size_t(3) : width * bits / 8;
    // As many whole rows as fit into 256 KB. For 700 pixels of 3 bytes a row is 2100 bytes, 124
    // rows fit, and a batch is 260400 bytes. If the loaders' buffer changes size, this must
    // follow, or the cuts no longer fall on the edges of a batch.
    const std::size_t batch = (std::size_t(256) << 10) / rowBytes * rowBytes;
    TestFolder folder;
    // The whole file, then a cut a third of the way into the second batch, one where the second
    // batch gets no byte at all, one where it gets a single byte, and one in the middle of the
    // last row.
    for (std::size_t length : {whole.size(), header + batch + batch / 3, header + batch, header + batch + 1,
                               whole.size() - rowBytes / 2}) {
        folder.write(file, whole.substr(0, length));
        Record record;
        ASSERT_TRUE(load(folder.path(), file, record)) << "cut at " << length;
        const std::vector<Level> levels = readChain(record->surface);
        ASSERT_FALSE(levels.empty());
        // Only the top level is passed on, since the lower ones are made from it and are not in
        // the file. substr(5) drops "large" and leaves the extension, from which fileTexels learns
        // the format.
        expectFileTexels({levels[0]}, whole, c.name + std::string(file.substr(5)), length);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Written, LargeImages,
    testing::Values(LargeCase{"tga24_bottom_up_right_to_left", [] { return largeTga(700, 400, 24, 0x10); }},
                    LargeCase{"tga24_top_down", [] { return largeTga(700, 400, 24, 0x20); }},
                    LargeCase{"tga32_bottom_up", [] { return largeTga(600, 300, 32, 0x08); }},
                    LargeCase{"tga32_top_down_right_to_left", [] { return largeTga(600, 300, 32, 0x38); }},
                    LargeCase{"bmp24_padded_rows", [] { return largeBmp(701, 400, 24); }},
                    LargeCase{"bmp32", [] { return largeBmp(600, 300, 32); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Videos.

struct VideoCase {
    const char* file;
    // Here `levels` follows the shorter side, unlike in the still images: 64 x 32 has 5 and 256 x
    // 64 has 6. A side of 1 gives 0, no chain.
    std::uint32_t width, height, levels, frames;
};

class Videos : public Loaders, public testing::WithParamInterface<VideoCase> {};

TEST_P(Videos, OpenTheStreamAndItsFrameReaderWithAnEmptyTexture)
{
    const VideoCase c = GetParam();
    Record record;
    ASSERT_TRUE(loadFixture(c.file, record));
    EXPECT_NE(record->aviFile, nullptr);
    EXPECT_NE(record->aviStream, nullptr);
    ASSERT_NE(record->frameReader, nullptr);
    ASSERT_NE(record->surface, nullptr);
    EXPECT_NE(record->texture, nullptr);
    // -1 means that no frame has been put into the texture yet; the loader only prepares the
    // reader and the surface.
    EXPECT_EQ(record->currentFrame, -1);
    EXPECT_EQ(record->fileInfo.dwWidth, c.width);
    EXPECT_EQ(record->fileInfo.dwHeight, c.height);
    // Rate divided by scale is the number of frames a second, here 10.
    EXPECT_EQ(record->fileInfo.dwRate, 10u);
    EXPECT_EQ(record->fileInfo.dwScale, 1u);
    EXPECT_EQ(record->streamInfo.fccType, streamtypeVIDEO);
    EXPECT_EQ(record->streamInfo.dwLength, c.frames);

    const DDSURFACEDESC2& desc = record->desc;
    const bool chain = c.levels > 0;
    EXPECT_EQ(desc.dwSize, 124u);
    EXPECT_EQ(desc.dwFlags, chain ? 0x21007u : 0x1007u);
    EXPECT_EQ(desc.dwWidth, c.width);
    EXPECT_EQ(desc.dwHeight, c.height);
    EXPECT_EQ(desc.dwMipMapCount, c.levels);
    // Unlike a still image, a video's format has no DDPF_ALPHAPIXELS, although the alpha mask is
    // still filled in.
    EXPECT_EQ(desc.ddpfPixelFormat.dwFlags, DWORD(DDPF_RGB));
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, 0x00FF0000u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBAlphaBitMask, 0xFF000000u);
    EXPECT_EQ(desc.ddsCaps.dwCaps, chain ? 0x4405008u : 0x4005000u);

    const DDSURFACEDESC2 made = surfaceDesc(record->surface);
    const DWORD systemTexture = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    EXPECT_EQ(made.ddsCaps.dwCaps & systemTexture, systemTexture);
    const std::vector<Level> levels = readChain(record->surface);
    ASSERT_EQ(levels.size(), std::max(c.levels, 1u));
    // With 64 x 32 and five levels the last one is 64 >> 4 = 4 wide and 2 high; the chain ends
    // before the shorter side reaches 1.
    EXPECT_EQ(levels.back().width, std::max(1u, c.width >> (levels.size() - 1)));

    // The reader gives frames; the texture gets them later, from the video clock.
    auto* frame = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(record->frameReader, 0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(std::uint32_t(frame->biWidth), c.width);
    // A negative height in a bitmap header marks rows stored from the top down. Either order is
    // accepted, so only the size is compared.
    EXPECT_EQ(std::uint32_t(frame->biHeight < 0 ? -frame->biHeight : frame->biHeight), c.height);
    // Noted in the test's output without an expectation, since the depth depends on the
    // decompressor that answers.
    RecordProperty("frameBits", frame->biBitCount);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Videos,
                         testing::Values(VideoCase{"avi-raw24.avi", 64, 32, 5, 2},
                                         VideoCase{"avi-raw32.avi", 64, 32, 5, 2},
                                         VideoCase{"avi-cinepak.avi", 64, 32, 5, 2},
                                         VideoCase{"avi-msvideo1.avi", 64, 32, 5, 2},
                                         VideoCase{"avi-256x64.avi", 256, 64, 6, 1},
                                         VideoCase{"avi-1x1.avi", 1, 1, 0, 1}),
                         [](const auto& info) {
                             std::string name = stem(info.param.file);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The frame size in the main header and in every stream header's frame
// rectangle, which AVIFile reports as the file's size (the largest frame).
std::string withVideoSize(std::string bytes, std::uint32_t width, std::uint32_t height)
{
    // A chunk is its four-letter tag, a 32-bit size and then the data, hence the 8 added below.
    // Width and height lie 32 and 36 bytes into the main header's data.
    const std::size_t header = bytes.find("avih");
    if (header == std::string::npos) {
        ADD_FAILURE() << "no main header";
        return bytes;
    }
    set32(bytes, header + 8 + 32, width);
    set32(bytes, header + 8 + 36, height);
    // Each search starts behind the tag just found, so the loop moves on to the next stream header
    // and ends after the last. Only the headers change: the stream's format and its frames keep
    // the fixture's own size.
    for (std::size_t stream = bytes.find("strh"); stream != std::string::npos;
         stream = bytes.find("strh", stream + 4)) {
        const std::size_t frame = stream + 8 + 48;  // left, top, right, bottom: 16 bits each
        const std::uint16_t rect[4] = {0, 0, std::uint16_t(width), std::uint16_t(height)};
        std::memcpy(&bytes[frame], rect, sizeof rect);
    }
    return bytes;
}

struct VideoSizeCase {
    std::uint32_t width, height;
    bool accepted;
};

class VideoSizes : public Loaders, public testing::WithParamInterface<VideoSizeCase> {};

TEST_P(VideoSizes, OnlyPowersOfTwoUpTo4096)
{
    const VideoSizeCase c = GetParam();
    TestFolder folder;
    // The sizes are only claimed by the headers, so a 4096 x 4096 case needs no file of that size.
    // A side of 1 counts as a power of two, as 128 x 1 shows.
    folder.write("video.avi", withVideoSize(fixture("avi-raw24.avi"), c.width, c.height));
    Record record;
    ASSERT_EQ(load(folder.path(), "video.avi", record), c.accepted);
    // The file is opened into the record before its size is tested, so a refusal leaves it there,
    // unlike a refused still image, which leaves the record untouched. The stream and the surface
    // come after the test and must be missing.
    EXPECT_NE(record->aviFile, nullptr);  // released with the record either way
    EXPECT_EQ(record->fileInfo.dwWidth, c.width);
    if (!c.accepted) {
        EXPECT_EQ(record->aviStream, nullptr);
        EXPECT_EQ(record->surface, nullptr);
        return;
    }
    EXPECT_EQ(surfaceDesc(record->surface).dwWidth, c.width);
    EXPECT_EQ(record->desc.dwMipMapCount, videoLevels(c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(Sizes, VideoSizes,
                         testing::Values(VideoSizeCase{4096, 4096, true}, VideoSizeCase{128, 1, true},
                                         VideoSizeCase{8192, 64, false}, VideoSizeCase{64, 8192, false},
                                         VideoSizeCase{640, 480, false}, VideoSizeCase{48, 32, false},
                                         VideoSizeCase{64, 96, false}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// The same refusal with a genuine file of that size instead of patched headers: 640 and 480 are
// not powers of two.
TEST_F(Loaders, A640x480VideoIsRejectedAfterItsFileWasOpened)
{
    Record record;
    EXPECT_FALSE(loadFixture("avi-640x480.avi", record));
    EXPECT_NE(record->aviFile, nullptr);
    EXPECT_EQ(record->fileInfo.dwWidth, 640u);
    EXPECT_EQ(record->aviStream, nullptr);
    EXPECT_EQ(record->surface, nullptr);
}

TEST_F(Loaders, AVideoWithoutAVideoStreamIsRejectedAfterItsFileWasOpened)
{
    // AVIFile reports the frame size of the video streams, 0 x 0 here: the
    // size test already rejects it, with the file open in the record.
    Record record;
    EXPECT_FALSE(loadFixture("avi-audio-only.avi", record));
    EXPECT_NE(record->aviFile, nullptr);
    EXPECT_EQ(record->fileInfo.dwStreams, 1u);
    EXPECT_EQ(record->aviStream, nullptr);
    EXPECT_EQ(record->frameReader, nullptr);
    EXPECT_EQ(record->surface, nullptr);
}

TEST_F(Loaders, AMissingOrBrokenVideoFailsWithoutAFile)
{
    TestFolder folder;
    // 20 bytes reach just past the start of the first list, before the main header, so AVIFile has
    // nothing it can open.
    folder.write("broken.avi", fixture("avi-raw24.avi").substr(0, 20));
    for (const std::string& path : {folder.path() + "\\missing", folder.path() + "\\broken"}) {
        Record record;
        LoadReport report;
        EXPECT_FALSE(loadAvi(path.c_str(), *record.r, report)) << path;
        EXPECT_EQ(record->aviFile, nullptr) << path;
        EXPECT_EQ(record->surface, nullptr) << path;
    }
}

// ---- Without a DirectDraw object nothing can be made, and nothing is left.

TEST_F(Loaders, WithoutDirectDrawEveryLoadFailsCleanly)
{
    // Replaces the object that SetUp found; the next case gets it again from its own SetUp. The
    // files themselves are good, so what fails is making the surface.
    realDirectDraw4 = nullptr;
    for (const char* name : {"tga32-top-down.tga", "bmp24-v3.bmp", "dds32-mips.dds", "avi-raw24.avi"}) {
        Record record;
        EXPECT_FALSE(loadFixture(name, record)) << name;
        EXPECT_EQ(record->surface, nullptr) << name;
        EXPECT_EQ(record->texture, nullptr) << name;
        // A video is left out because its file may still be open in the record, which lives until
        // the end of this pass of the loop.
        EXPECT_TRUE(extension(name) == ".avi" || closed(fixturePath(name))) << name;
    }
}

TEST_F(Loaders, APathTooLongForMaxPathFails)
{
    // MAX_PATH is 260 and includes the closing null. The base has 258 characters, and an extension
    // of four brings it to 262, which no longer fits.
    const std::string base(MAX_PATH - 2, 'a');
    for (Loader loader : {loadTga, loadBmp, loadDds, loadAvi}) {
        Record record;
        LoadReport report;
        EXPECT_FALSE(loader(base.c_str(), *record.r, report));
        EXPECT_EQ(record->surface, nullptr);
    }
}


// ---- What a loader says of its file, for the pack checker and the log.

struct ReportCase {
    const char* name;
    const char* fixture;
    std::size_t keep;  // bytes of the fixture written; 0: all
    bool loads;
    const char* text;
};

// GoogleTest calls this to print a parameter. Without it the structure would be shown as raw
// bytes, pointers included.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class Reports : public Loaders, public testing::WithParamInterface<ReportCase> {};

TEST_P(Reports, SayTheFormatOrWhichRuleTheFileBreaks)
{
    const ReportCase c = GetParam();
    // A copy that is cut or patched before it is written. In the loop below each replacement
    // removes one "cvid", so searching again from the start finds the next one and ends when none
    // is left.
    std::string bytes = fixture(c.fixture);
    if (c.keep)
        bytes.resize(c.keep);
    // The videos' codec becomes one no decompressor knows, under its name in
    // the stream header and in the format.
    for (std::size_t at = bytes.find("cvid"); extension(c.fixture) == ".avi" && at != std::string::npos;
         at = bytes.find("cvid"))
        bytes.replace(at, 4, "zzzz");
    TestFolder folder;
    const std::string name = "file" + extension(c.fixture);
    folder.write(name, bytes);
    Record record;
    LoadReport report;
    EXPECT_EQ(loaderFor(name)((folder.path() + "\\file").c_str(), *record.r, report), c.loads);
    // `found` says that the file was there, so it is true even when the loader refuses it. Only a
    // missing file leaves it false.
    EXPECT_TRUE(report.found);
    // The byte counts follow from the layouts. The 24-bit TGA ends at 18 + 45 = 63, so a cut at 50
    // lacks 13. The BMP's last pixel ends at 101, one byte of filler before its end at 102: a cut
    // at 80 lacks 21, and one at 101 lacks no pixel and is not reported as truncated.
    EXPECT_STREQ(report.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Reports,
    testing::Values(
        ReportCase{"tga32", "tga32-top-down.tga", 0, true, "TGA, 32 bits"},
        ReportCase{"tga_rle", "tga-rle.tga", 0, false, "compressed (RLE) TGA is not supported (image type 10)"},
        ReportCase{"tga_colour_mapped", "tga-colour-mapped.tga", 0, false,
                   "colour-mapped TGA is not supported (image type 1)"},
        ReportCase{"tga_16_bits", "tga-16bit.tga", 0, false, "24 or 32 bits only, not 16"},
        ReportCase{"tga_short_header", "tga24-top-down.tga", 10, false,
                   "truncated at byte 10: shorter than the 18-byte TGA header"},
        ReportCase{"tga_truncated", "tga24-top-down.tga", 50, true,
                   "TGA, 24 bits; truncated at byte 50: 13 bytes of pixels missing, those texels are zero"},
        ReportCase{"bmp24", "bmp24-v3.bmp", 0, true, "BMP, 24 bits"},
        ReportCase{"bmp_without_its_last_filler", "bmp24-v3.bmp", 101, true, "BMP, 24 bits"},
        ReportCase{"bmp_truncated", "bmp24-v3.bmp", 80, true,
                   "BMP, 24 bits; truncated at byte 80: 21 bytes of pixels missing, those texels are zero"},
        ReportCase{"bmp_short_headers", "bmp24-v3.bmp", 40, false,
                   "truncated at byte 40: shorter than the 54 bytes of the BMP headers"},
        ReportCase{"bmp8", "bmp8.bmp", 0, false, "24 or 32 bits only, not 8"},
        ReportCase{"bmp_ba", "bmp-ba.bmp", 0, false, "not a BMP file (no \"BM\" at its start)"},
        ReportCase{"dds_short_header", "dds32-single.dds", 100, false,
                   "truncated at byte 100: shorter than the 128-byte DDS header"},
        ReportCase{"avi_640x480", "avi-640x480.avi", 0, false, "640x480: side 640 is not a power of two"},
        ReportCase{"avi_unknown_codec", "avi-cinepak.avi", 0, false,
                   "codec missing: no decompressor for \"zzzz\", and the frames are not uncompressed"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file is told apart from a bad one: the load fails, but `found` stays false and the
// text stays empty, so a caller can treat it as no replacement rather than a faulty one.
TEST_F(Loaders, AMissingFileIsNotFoundAndSaysNothing)
{
    TestFolder folder;
    for (Loader loader : {loadTga, loadBmp, loadDds, loadAvi}) {
        Record record;
        LoadReport report;
        EXPECT_FALSE(loader((folder.path() + "\\missing").c_str(), *record.r, report));
        EXPECT_FALSE(report.found);
        EXPECT_STREQ(report.text, "");
    }
}

}  // namespace
