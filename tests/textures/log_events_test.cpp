// What morva.log tells a pack author about the texture pack, in-process on
// Wine's DirectDraw: each marker with its key and name, each candidate file
// tried with the loader's own words (loaded with its size and levels, or
// refused and why), a name with no file at all, the mission budget refusing a
// load, and a video texture starting once.
#include "startup/log.h"
#include "texture_pack.h"
#include "textures/texture_proxies.h"
#include "textures/video_textures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class LoggedPack : public TexturePackTest {
protected:
    void SetUp() override
    {
        TexturePackTest::SetUp();
        settings.LogFile = 1;
        CurrentDirectory here(logFolder.path());
        openLog(settings.LogFile != 0);
        ASSERT_TRUE(logging());
    }
    void TearDown() override
    {
        closeLog();
        TexturePackTest::TearDown();
    }
    // The lines after the header, once the log is closed.
    std::vector<std::string> lines()
    {
        closeLog();
        std::string text = logFolder.read("morva.log");
        std::vector<std::string> all;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos)
                end = text.size();
            all.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return all.empty() ? all : std::vector<std::string>(all.begin() + 1, all.end());
    }
    std::string pack(const std::string& name) const { return settings.TexturePath + name; }

    TestFolder logFolder;
};

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(LoggedPack, AMarkerAndTheFileChosenWithFormatSizeAndLevels)
{
    copy("tga32-64x32.tga", "wall.tga");
    auto pixels = markedPixels("wall");
    ReplacementTexture* record = checkMarker(pixels.data(), 0x00C0FFEE);
    ASSERT_NE(record, nullptr);
    char levels[64];
    std::snprintf(levels, sizeof levels, ", 64x32, %lu levels", record->desc.dwMipMapCount);

    std::vector<std::string> log = lines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "marker in texture 00c0ffee: wall");
    EXPECT_TRUE(startsWith(log[1], "  loaded " + pack("wall.tga") + ": TGA")) << log[1];
    EXPECT_TRUE(endsWith(log[1], levels)) << log[1];
    EXPECT_GT(record->desc.dwMipMapCount, 1u);
}

// The candidates in their order: a refused file says why, and the next one is tried.
TEST_F(LoggedPack, ARefusedFileGivesItsReasonAndTheNextFormatIsTried)
{
    folder.write("wall.tga", "not an image");
    copy("bmp24-256x64.bmp", "wall.bmp");
    auto pixels = markedPixels("wall");
    ReplacementTexture* record = checkMarker(pixels.data());
    ASSERT_NE(record, nullptr);
    const std::string levels = ", 256x64, " + std::to_string(record->desc.dwMipMapCount) + " levels";

    std::vector<std::string> log = lines();
    ASSERT_EQ(log.size(), 3u);
    char key[16];
    std::snprintf(key, sizeof key, "%08lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(pixels.data())));
    EXPECT_EQ(log[0], std::string("marker in texture ") + key + ": wall") << "the pixels' address is the key";
    const std::string refused = "  refused " + pack("wall.tga") + ": ";
    EXPECT_TRUE(startsWith(log[1], refused)) << log[1];
    EXPECT_GT(log[1].size(), refused.size()) << "no reason given";
    EXPECT_TRUE(startsWith(log[2], "  loaded " + pack("wall.bmp") + ": BMP")) << log[2];
    EXPECT_TRUE(endsWith(log[2], levels)) << log[2];
    EXPECT_GT(record->desc.dwMipMapCount, 1u);
}

TEST_F(LoggedPack, ANameWithoutAnyFileSaysSo)
{
    auto pixels = markedPixels("nothing");
    EXPECT_EQ(checkMarker(pixels.data(), 0x1234ABCD), nullptr);
    std::vector<std::string> log = lines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "marker in texture 1234abcd: nothing");
    EXPECT_TRUE(startsWith(log[1], "  no file " + pack("nothing") + " ")) << log[1];
}

// The budget is checked from the file's header: a file that would pass it
// is refused with its size and what is left, and the next format is tried.
TEST_F(LoggedPack, TheBudgetRefusingALoadIsLogged)
{
    const std::uint64_t savedBudget = replacementBudgetBytes;
    copy("tga32-64x32.tga", "wall.tga");
    replacementBudgetBytes = 64 * 32 * 4;  // less than the image with its chain
    auto pixels = markedPixels("wall");
    EXPECT_EQ(checkMarker(pixels.data(), 0x00C0FFEE), nullptr);
    replacementBudgetBytes = savedBudget;

    std::vector<std::string> log = lines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "  refused " + pack("wall.tga") +
                          ": needs 0.1 MB with its mip chain, more than the 0.0 MB this mission's replacements "
                          "have left");
}

// A PNG's size comes from its IHDR chunk: an 8192 x 8192 one is refused
// before the system's decoder holds its 256 MB.
TEST_F(LoggedPack, APngOverTheBudgetIsRefusedFromItsHeader)
{
    const std::uint64_t savedBudget = replacementBudgetBytes;
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x20\0\0\0\x20\0\x08\x06\0\0\0\0\0\0\0", 33);
    folder.write("sky.png", png);
    replacementBudgetBytes = 100u << 20;
    auto pixels = markedPixels("sky");
    EXPECT_EQ(checkMarker(pixels.data(), 0x00C0FFEE), nullptr);
    replacementBudgetBytes = savedBudget;

    std::vector<std::string> log = lines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "  refused " + pack("sky.png") +
                          ": needs 341.4 MB with its mip chain, more than the 100.0 MB this mission's replacements "
                          "have left");
}

// A video says what it is when loaded, and once that it started: the frames
// after the first are not logged.
TEST_F(LoggedPack, AVideoTextureStartsOnce)
{
    copy("avi-raw32.avi", "movie.avi");
    auto pixels = markedPixels("movie");
    ReplacementTexture* record = checkMarker(pixels.data(), 0x00AB0000);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->aviFile, nullptr);
    IDirectDrawSurface4* real = nullptr;
    ASSERT_TRUE(SUCCEEDED(IDirectDraw4_CreateSurface(realDirectDraw4, &record->desc, &real, nullptr)));
    TextureSurfaceProxy* proxy = createTextureSurfaceProxy(real, record);
    ASSERT_NE(proxy, nullptr);
    // The fixture: two frames at 10 a second.
    const std::string described = "#" + std::to_string(record->id) + ", movie: 64x32, 2 frames at 10 frames a second";
    const std::string started = "video texture #" + std::to_string(record->id) + " started playing";

    ASSERT_EQ(record->streamInfo.dwLength, 2u);
    animationStart = 0;
    advanceVideoTextures();
    std::vector<std::int32_t> shown = {record->currentFrame};
    // One frame a second, and the clock as if it had started 1.5 and then 2.5
    // seconds ago: the next two calls show frame 1, then frame 0 again.
    record->fileInfo.dwRate = 1;
    record->fileInfo.dwScale = 1;
    LARGE_INTEGER now, frequency;
    QueryPerformanceFrequency(&frequency);
    for (double played : {1.5, 2.5}) {
        QueryPerformanceCounter(&now);
        animationStart = now.QuadPart - std::int64_t(played * double(frequency.QuadPart));
        advanceVideoTextures();
        shown.push_back(record->currentFrame);
    }
    IDirectDrawSurface4_Release(reinterpret_cast<IDirectDrawSurface4*>(proxy));

    std::vector<std::string> log = lines();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "marker in texture 00ab0000: movie");
    EXPECT_TRUE(startsWith(log[1], "  loaded " + pack("movie.avi") + ": AVI")) << log[1];
    EXPECT_EQ(log[2], std::string("  video texture ") + described);
    EXPECT_EQ(log[3], started);
    EXPECT_EQ(shown, (std::vector<std::int32_t>{0, 1, 0})) << "the later calls showed other frames";
}

}  // namespace
