// Video textures on Wine's real DirectDraw and AVIFile: the shared clock picks
// the frame, a frame is written once into the game-side surface, and every
// decompressor's frames land the right way up.
#include "startup/settings.h"
#include "textures/registry.h"
#include "textures/texture_proxies.h"
#include "textures/video_textures.h"

#include "proxies/directdraw4_proxy.h"
#include "system_directdraw.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string fixture(const std::string& name) { return MORVA_TEXTURE_FIXTURE(name); }

std::int64_t counter()
{
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

std::int64_t frequency()
{
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value.QuadPart;
}

// Frame f of the fixture videos at (x, y), top row first (make-fixtures.sh).
std::uint32_t pattern(std::uint32_t x, std::uint32_t y, std::uint32_t f)
{
    std::uint32_t u = x + f;
    std::uint32_t r = (37 * u + 11 * y + 5) & 255, g = (13 * u + 29 * y + 7) & 255, b = (5 * u + 3 * y + 200) & 255;
    return r << 16 | g << 8 | b;
}

std::vector<std::uint32_t> expectedFrame(std::uint32_t f)
{
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            pixels.push_back(pattern(x, y, f));
    return pixels;
}

class VideoTexture : public testing::Test {
protected:
    void SetUp() override
    {
        realDirectDraw4 = systemDirectDraw4();
        ASSERT_NE(realDirectDraw4, nullptr);
        std::strcpy(settings.TexturePath, (folder.path() + "\\").c_str());
    }
    void TearDown() override
    {
        if (proxy)
            IDirectDrawSurface4_Release(reinterpret_cast<IDirectDrawSurface4*>(proxy));
        missionReset();
        realDirectDraw4 = nullptr;
        settings = saved;
    }

    // Loads the video as a marked texture and makes its game-side surface, as the game's load does.
    ReplacementTexture* load(const std::string& video)
    {
        EXPECT_TRUE(copySharedFile(fixture(video), folder.file("movie.avi")));
        std::string text("\1\2\3\4\1\2\3\4\1\1\2\3\4morva\1movie\1");
        ReplacementTexture* record = checkMarker(text.data());
        if (!record)
            return nullptr;
        IDirectDrawSurface4* real = nullptr;
        if (FAILED(IDirectDraw4_CreateSurface(realDirectDraw4, &record->desc, &real, nullptr)))
            return nullptr;
        proxy = createTextureSurfaceProxy(real, record);
        // One frame a second: half a period is half a second of slack for a busy machine.
        record->fileInfo.dwRate = 1;
        record->fileInfo.dwScale = 1;
        return record;
    }

    // The clock as if it had started `frames` frame periods ago (plus half a period).
    void playedFor(double frames, std::uint32_t fps = 1)
    {
        animationStart = counter() - std::int64_t((frames + 0.5) * double(frequency()) / fps);
    }

    std::vector<std::uint32_t> shown()
    {
        std::vector<std::uint32_t> pixels;
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (FAILED(IDirectDrawSurface4_Lock(proxy->real, nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr)))
            return pixels;
        for (DWORD y = 0; y < desc.dwHeight; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(desc.lpSurface) + y * desc.lPitch);
            for (DWORD x = 0; x < desc.dwWidth; ++x)
                pixels.push_back(row[x] & 0xFFFFFF);
        }
        IDirectDrawSurface4_Unlock(proxy->real, nullptr);
        return pixels;
    }

    void paint(std::uint32_t value)
    {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        ASSERT_EQ(IDirectDrawSurface4_Lock(proxy->real, nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
        for (DWORD y = 0; y < desc.dwHeight; ++y)
            for (DWORD x = 0; x < desc.dwWidth; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(desc.lpSurface) + y * desc.lPitch)[x] =
                    value;
        IDirectDrawSurface4_Unlock(proxy->real, nullptr);
    }

    Settings saved = settings;
    TestFolder folder;
    TextureSurfaceProxy* proxy = nullptr;
};

TEST_F(VideoTexture, FramesFollowTheClockAndAreWrittenOnce)
{
    ReplacementTexture* record = load("avi-raw32.avi");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(proxy, nullptr);

    playedFor(0);
    advanceVideoTextures();
    EXPECT_EQ(record->currentFrame, 0);
    std::vector<std::uint32_t> first = shown();
    ASSERT_EQ(first.size(), 64u * 32u);
    EXPECT_EQ(first, expectedFrame(0)) << "frame 0, top row first";

    // A second scene in the same frame period writes nothing.
    paint(0x123456);
    advanceVideoTextures();
    EXPECT_EQ(shown(), std::vector<std::uint32_t>(64 * 32, 0x123456));

    playedFor(1);
    advanceVideoTextures();
    EXPECT_EQ(record->currentFrame, 1);
    std::vector<std::uint32_t> second = shown();
    EXPECT_EQ(second, expectedFrame(8)) << "frame 1 is the picture moved by 8 columns";

    // Two frames loop: frame 2 is frame 0 again.
    playedFor(2);
    advanceVideoTextures();
    EXPECT_EQ(record->currentFrame, 0);
    EXPECT_EQ(shown(), first);
}

TEST_F(VideoTexture, AMissionResetRestartsTheClock)
{
    animationStart = 0;
    advanceVideoTextures();
    EXPECT_NE(animationStart, 0) << "the first scene starts the clock, even with nothing to play";
    missionReset();
    EXPECT_EQ(animationStart, 0);
    advanceVideoTextures();
    EXPECT_NE(animationStart, 0);
}

TEST_F(VideoTexture, AVideoWithoutItsGameSurfaceWaits)
{
    EXPECT_TRUE(copySharedFile(fixture("avi-raw32.avi"), folder.file("movie.avi")));
    std::string text("\1\2\3\4\1\2\3\4\1\1\2\3\4morva\1movie\1");
    ReplacementTexture* record = checkMarker(text.data());
    ASSERT_NE(record, nullptr);
    playedFor(1, 10);
    advanceVideoTextures();
    EXPECT_EQ(record->currentFrame, -1) << "worked out again once its surface exists";
}

// Every decompressor's frame 0 shows the same picture the same way up: raw
// frames come top-down in 24 or 32 bits, Cinepak bottom-up, MS Video 1 in 16 bits.
TEST_F(VideoTexture, EveryDecompressorsFramesLandTheRightWayUp)
{
    const std::vector<std::uint32_t> reference = expectedFrame(0);
    for (const char* video : {"avi-raw32.avi", "avi-raw24.avi", "avi-cinepak.avi", "avi-msvideo1.avi"}) {
        SCOPED_TRACE(video);
        if (proxy) {
            IDirectDrawSurface4_Release(reinterpret_cast<IDirectDrawSurface4*>(proxy));
            proxy = nullptr;
        }
        missionReset();
        ASSERT_NE(load(video), nullptr);
        playedFor(0);
        advanceVideoTextures();
        std::vector<std::uint32_t> pixels = shown();
        ASSERT_EQ(pixels.size(), 64u * 32u);
        // Lossy codecs differ a little per channel; a flipped or garbled frame differs a lot.
        long total = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            for (int shift : {0, 8, 16})
                total += std::labs(long((pixels[i] >> shift) & 0xFF) - long((reference[i] >> shift) & 0xFF));
        EXPECT_LT(total / long(pixels.size() * 3), 24) << "mean channel difference";
    }
}

// Leaves freed heap blocks of many sizes full of 0x5A, so a copy that reads
// heap bytes the file did not deliver shows them as 0x5A5A5A.
void sprayHeap()
{
    std::vector<void*> blocks;
    for (SIZE_T size = 16; size <= 256 * 1024; size += size / 4 + 16) {
        void* block = HeapAlloc(GetProcessHeap(), 0, size);
        if (!block)
            continue;
        std::memset(block, 0x5A, size);
        blocks.push_back(block);
    }
    for (void* block : blocks)
        HeapFree(GetProcessHeap(), 0, block);
}

// Small uncompressed videos whose format header lies about the frame that
// follows it (tests/fixtures/textures/video/make-videos.sh). Every byte of
// their frames is 0xFF: the texture may hold white where the header places a
// delivered byte, 0 where nothing was delivered, or the picture it had before
// when there is nothing to show; nothing else (no heap contents).
constexpr std::int32_t unshown = -1;
struct LyingVideo {
    const char* name;
    std::uint32_t side;
    std::int32_t whitePixels;  // the first ones, top row first; the rest black. -1: the picture stays
};
const LyingVideo lyingVideos[] = {
    {"honest-8x8", 8, 64},
    {"short-frame", 64, 16},       // 64 of 16384 bytes: 16 pixels
    {"lying-bisize", 8, unshown},  // a header larger than the format is refused
    {"lying-width", 64, 64},       // 256 bytes: one 64-pixel row
    {"lying-height", 8, 0},        // bottom-up: the rows shown are not in the file
    {"lying-bitcount", 8, 32},     // 128 bytes: four 8-pixel rows
    {"lying-sizeimage", 8, 16},    // 64 bytes
    {"empty-frame", 8, unshown},   // nothing delivered
};

class LyingVideoTexture : public VideoTexture, public testing::WithParamInterface<LyingVideo> {};

TEST_P(LyingVideoTexture, ShowsOnlyTheBytesItsFileDelivered)
{
    constexpr std::uint32_t before = 0x123456, white = 0xFFFFFF;
    const LyingVideo& c = GetParam();
    sprayHeap();
    ASSERT_NE(load(std::string("video/") + c.name + ".avi"), nullptr);
    paint(before);
    playedFor(0);
    advanceVideoTextures();
    std::vector<std::uint32_t> pixels = shown();
    ASSERT_EQ(pixels.size(), std::size_t(c.side) * c.side);
    std::size_t wrong = 0, first = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t expected = c.whitePixels == unshown ? before
                                       : std::int32_t(i) < c.whitePixels ? white
                                                                          : 0;
        if (pixels[i] != expected && wrong++ == 0)
            first = i;
    }
    EXPECT_EQ(wrong, 0u) << "first at " << first % c.side << "," << first / c.side << ": " << std::hex
                         << pixels[first];
}

INSTANTIATE_TEST_SUITE_P(Files, LyingVideoTexture, testing::ValuesIn(lyingVideos),
                         [](const testing::TestParamInfo<LyingVideo>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

// Its strf chunk holds 16 bytes: the frame reader would take whatever follows
// them in its buffer for the rest of the header.
TEST_F(VideoTexture, AFormatTooShortForAHeaderIsNotLoaded)
{
    EXPECT_TRUE(copySharedFile(fixture("video/short-format.avi"), folder.file("movie.avi")));
    std::string text("\1\2\3\4\1\2\3\4\1\1\2\3\4morva\1movie\1");
    EXPECT_EQ(checkMarker(text.data()), nullptr);
}

// BI_BITFIELDS videos, which no decompressor takes: 5-6-5 and 5-5-5 frames of
// red, green, blue and a grey, decoded by their masks.
TEST_F(VideoTexture, BitfieldVideosShowTheirColours)
{
    struct Case { const char* video; std::uint32_t grey; } cases[] = {
        {"bitfields-565.avi", 0x848284},  // 16/31, 32/63, 16/31
        {"bitfields-555.avi", 0x848484},  // 16/31 each
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video);
        if (proxy) {
            IDirectDrawSurface4_Release(reinterpret_cast<IDirectDrawSurface4*>(proxy));
            proxy = nullptr;
        }
        missionReset();
        ASSERT_NE(load(std::string("video/") + c.video), nullptr);
        paint(0x123456);
        playedFor(0);
        advanceVideoTextures();
        std::vector<std::uint32_t> row{0xFF0000, 0x00FF00, 0x0000FF, c.grey}, expected;
        for (int y = 0; y < 4; ++y)
            expected.insert(expected.end(), row.begin(), row.end());
        EXPECT_EQ(shown(), expected);
    }
}

}  // namespace
