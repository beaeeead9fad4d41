// The replacement loaders on the recording fakes (tests/support/fake_com.h),
// for locks Wine never gives. DDSURFACEDESC2's lPitch is signed: the distance
// from one row to the next, from lpSurface at the top row. No Windows driver
// is known to lock a texture with its rows bottom-up in memory, but nothing
// rules it out; the fakes' locksBottomUp stands for a driver that does. Such
// a lock must get the image as a lock with the rows top-down does (the same
// fakes, locks as made): a load never succeeds with a level left unwritten.
#include "fake_com.h"
#include "loader_support.h"
#include "test_folder.h"

#include "proxies/directdraw4_proxy.h"
#include "textures/formats/formats.h"
#include "textures/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace loader_support;

ReplacementLoader loaderFor(const std::string& name)
{
    const std::string ext = extension(name);
    return ext == ".tga" ? loadTga : ext == ".bmp" ? loadBmp : ext == ".png" ? loadPng : ext == ".jpg" ? loadJpg : loadDds;
}

// Each level of a texture the fakes made, top first, as 32-bit texels in
// screen order (row 0 the top row, wherever the lock put it in memory).
struct Loaded {
    bool loaded = false;
    std::string report;
    std::vector<std::vector<std::uint32_t>> levels;
};

Loaded loadOnFakes(const std::string& fixture, bool bottomUp)
{
    const std::string bytes = readFile(MORVA_TEXTURE_FIXTURE(fixture));
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << fixture;
    const std::string name = "file" + extension(fixture);
    TestFolder folder;
    folder.write(name, bytes);

    FakeDirectX fakes;
    fakes.locksBottomUp = bottomUp;
    realDirectDraw4 = fakes.directDraw4.com();
    Loaded result;
    {
        Record record;
        result.loaded = loaderFor(name)((folder.path() + "\\file").c_str(), *record.r, record.report);
        result.report = record.report.text;
        std::string level = "surface";
        for (int number = 2; FakeSurface* surface = fakes.surface(level); level = "surface:" + std::to_string(number++)) {
            std::vector<std::uint32_t> texels;
            const DDSURFACEDESC2& desc = surface->description;
            for (DWORD y = 0; surface->bytesPerPixel == 4 && y < desc.dwHeight; ++y) {
                const DWORD row = bottomUp ? desc.dwHeight - 1 - y : y;
                for (DWORD x = 0; x < desc.dwWidth; ++x)
                    texels.push_back(surface->pixel(x, row));
            }
            result.levels.push_back(texels);
        }
    }
    realDirectDraw4 = nullptr;
    return result;
}

class BottomUpLocks : public testing::TestWithParam<const char*> {};

TEST_P(BottomUpLocks, GetTheImageAsLocksWithTheRowsTopDown)
{
    const Loaded topDown = loadOnFakes(GetParam(), false), bottomUp = loadOnFakes(GetParam(), true);
    ASSERT_TRUE(topDown.loaded) << topDown.report;
    ASSERT_FALSE(topDown.levels.empty());
    ASSERT_TRUE(std::any_of(topDown.levels[0].begin(), topDown.levels[0].end(), [](std::uint32_t t) { return t != 0; }))
        << "the top level holds no image to compare";
    ASSERT_TRUE(bottomUp.loaded) << bottomUp.report;
    EXPECT_EQ(bottomUp.report, topDown.report);
    ASSERT_EQ(bottomUp.levels.size(), topDown.levels.size());
    for (std::size_t level = 0; level < topDown.levels.size(); ++level)
        EXPECT_EQ(bottomUp.levels[level], topDown.levels[level]) << "level " << level;
}

// Every loader and every way of filling a level: TGA both ways up and
// mirrored, 24-bit rows widened, BMP, DDS levels of 32 and 24 bits, decoded
// DXT blocks (no device has said it takes them), and the imaging component's
// PNG and JPEG.
INSTANTIATE_TEST_SUITE_P(Fixtures, BottomUpLocks,
                         testing::Values("tga32-bottom-up-id.tga", "tga32-top-down.tga",
                                         "tga24-top-down-right-to-left.tga", "tga32-bottom-up-right-to-left.tga",
                                         "tga32-64x32.tga", "bmp24-v3.bmp", "bmp32-v5.bmp", "dds32-mips.dds",
                                         "dds24-mips.dds", "dds32-single.dds", "codecs/dxt1-mips.dds",
                                         "codecs/dxt5-single.dds", "codecs/png32-alpha.png",
                                         "codecs/jpeg-64x32.jpg"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '/', '_');
                             std::replace(name.begin(), name.end(), '-', '_');
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
