// The replacement registry: first entries win, small keys are never read, the
// mission reset frees every record in order and leaves nothing that points at one.
#include "textures/marker.h"
#include "textures/registry.h"
#include "texture_pack.h"
#include "textures/video_textures.h"
#include "textures/device_formats.h"

#include "fake_com.h"
#include "proxies/directdraw4_proxy.h"
#include "startup/settings.h"
#include "system_directdraw.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Registry : public testing::Test {
protected:
    void TearDown() override { missionReset(); }

    // A loaded record as a loader leaves it, holding fake interfaces.
    ReplacementTexture* record(const std::string& surfaceName)
    {
        auto* r = new ReplacementTexture{};
        r->currentFrame = -1;
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        r->surface = fakes.makeSurface(surfaceName, desc)->com();
        fakes.surface(surfaceName)->refCount = 1;
        IDirect3DTexture2_AddRef(fakes.texture.com());
        r->texture = fakes.texture.com();
        allReplacements.push_back(r);
        return r;
    }

    FakeDirectX fakes;
};

TEST_F(Registry, FirstEntryForAKeyWins)
{
    ReplacementTexture* a = record("a");
    ReplacementTexture* b = record("b");
    registerKey(0x40000, a);
    registerKey(0x40000, b);
    registerKey(0x50000, nullptr);
    registerKey(0x50000, b);
    EXPECT_EQ(keyMap.at(0x40000), a);
    EXPECT_EQ(keyMap.at(0x50000), nullptr);

    TextureSurfaceProxy* first = reinterpret_cast<TextureSurfaceProxy*>(0x1000);
    registerProxy(a, first);
    registerProxy(a, reinterpret_cast<TextureSurfaceProxy*>(0x2000));
    EXPECT_EQ(findProxy(a), first);
    EXPECT_EQ(findProxy(b), nullptr);
    unregisterProxy(b);  // no entry: nothing happens
    unregisterProxy(a);
    EXPECT_EQ(findProxy(a), nullptr);
}

TEST_F(Registry, LookupAnswersKnownKeysWithoutReadingAndSkipsSmallOnes)
{
    ReplacementTexture* a = record("a");
    // A known key is never read as an address: 0x7FFF0000 holds nothing here.
    registerKey(0x7FFF0000, a);
    std::uint32_t key = 0x7FFF0000;
    lookupReplacement(&key);
    EXPECT_EQ(currentReplacement, a);

    // Keys below 0x10000 are not pixel addresses: reading at them would fault.
    for (std::uint32_t small : {0u, 1u, 0x1234u, 0xFFFFu}) {
        currentReplacement = a;
        lookupReplacement(&small);
        EXPECT_EQ(currentReplacement, nullptr) << small;
        ASSERT_TRUE(keyMap.count(small)) << small;
        EXPECT_EQ(keyMap.at(small), nullptr);
    }
}

TEST_F(Registry, UnmarkedPixelsAreExaminedOnceAndRememberedAsNone)
{
    static std::uint8_t pixels[64] = {1, 2, 3, 9};  // starts like a marker, then differs
    std::uint32_t key = std::uint32_t(reinterpret_cast<std::uintptr_t>(pixels));
    lookupReplacement(&key);
    EXPECT_EQ(currentReplacement, nullptr);
    ASSERT_TRUE(keyMap.count(key));
    EXPECT_EQ(keyMap.at(key), nullptr);
    EXPECT_TRUE(allReplacements.empty());
}

TEST_F(Registry, MissionResetFreesEveryRecordInLoadOrderAndForgetsThem)
{
    ReplacementTexture* a = record("a");
    ReplacementTexture* b = record("b");
    a->id = 101;
    b->id = 102;
    animatedReplacements.push_back(b);
    registerKey(0x40000, a);
    registerProxy(a, reinterpret_cast<TextureSurfaceProxy*>(0x1000));
    currentReplacement = a;
    lastLoaded = b;
    lastCheckLoaded = true;
    animationStart = 12345;
    fakes.clearLog();

    missionReset();

    // Per record: its texture interface, then its surface; records in load order.
    EXPECT_EQ(fakes.calls,
              (std::vector<std::string>{"texture.Release", "a.Release", "texture.Release", "b.Release"}));
    EXPECT_EQ(fakes.texture.refCount, 1u) << "the fake's own reference is all that is left";
    EXPECT_TRUE(allReplacements.empty());
    EXPECT_TRUE(animatedReplacements.empty());
    EXPECT_TRUE(keyMap.empty());
    EXPECT_TRUE(proxyMap.empty());
    EXPECT_EQ(animationStart, 0);
    EXPECT_EQ(currentReplacement, nullptr);
    EXPECT_EQ(lastLoaded, nullptr);
    EXPECT_FALSE(lastCheckLoaded);
}

TEST_F(Registry, AnEmptyResetOnlyStopsTheVideoClock)
{
    animationStart = 99;
    missionReset();
    EXPECT_EQ(animationStart, 0);
    EXPECT_TRUE(fakes.calls.empty());
}

TEST_F(Registry, RecordsNamedByNoFileAreDiscardedAndNeverAlive)
{
    // No file of any of the four kinds exists under this name.
    const std::uint8_t name[] = "no such texture\1";
    EXPECT_EQ(loadReplacement(name), nullptr);
    EXPECT_TRUE(allReplacements.empty());
    EXPECT_FALSE(replacementAlive(0));
}

std::string fixture(const std::string& name) { return MORVA_TEXTURE_FIXTURE(name); }

// Markers that name real files, loaded from a texture folder on Wine's DirectDraw.
class MarkedTextures : public TexturePackTest {};

TEST_F(MarkedTextures, TheFirstFormatInOrderWinsAndOnlyVideosAnimate)
{
    copy("tga32-64x32.tga", "both.tga");
    copy("avi-raw32.avi", "both.avi");
    copy("avi-raw32.avi", "movie.avi");

    auto both = markedPixels("both");
    ReplacementTexture* still = checkMarker(both.data());
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->aviFile, nullptr) << "the TGA, not the AVI";
    EXPECT_EQ(still->desc.dwWidth, 64u);
    EXPECT_EQ(lastLoaded, still);

    auto movie = markedPixels("movie");
    ReplacementTexture* video = checkMarker(movie.data());
    ASSERT_NE(video, nullptr);
    EXPECT_NE(video->aviFile, nullptr);
    EXPECT_EQ(allReplacements, (std::vector<ReplacementTexture*>{still, video}));
    EXPECT_EQ(animatedReplacements, (std::vector<ReplacementTexture*>{video}));

    // The same marker again loads the file again: records are not shared by name.
    ReplacementTexture* again = checkMarker(both.data());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, still);
    EXPECT_EQ(allReplacements.size(), 3u);
}

TEST_F(MarkedTextures, LookupExaminesANewKeyOnceAndResetForgetsEverything)
{
    copy("tga24-2x2.tga", "wall.tga");
    auto pixels = markedPixels("wall");
    std::uint32_t key = std::uint32_t(reinterpret_cast<std::uintptr_t>(pixels.data()));
    lookupReplacement(&key);
    ReplacementTexture* record = currentReplacement;
    ASSERT_NE(record, nullptr);
    std::uint32_t id = record->id;
    EXPECT_TRUE(replacementAlive(id));

    // The key is answered from the map from now on, also when the pixels change.
    pixels[0] = 0;
    currentReplacement = nullptr;
    lookupReplacement(&key);
    EXPECT_EQ(currentReplacement, record);
    EXPECT_EQ(allReplacements.size(), 1u);

    missionReset();
    EXPECT_FALSE(replacementAlive(id)) << "no one may use the freed record";
    EXPECT_EQ(currentReplacement, nullptr);
    EXPECT_EQ(lastLoaded, nullptr);
    EXPECT_TRUE(keyMap.empty());

    // A new record never takes an old id, wherever it is allocated.
    pixels[0] = 1;
    lookupReplacement(&key);
    ASSERT_NE(currentReplacement, nullptr);
    EXPECT_NE(currentReplacement->id, id);
    EXPECT_FALSE(replacementAlive(id));
}

// A loader that fails after making its surface (here the surface has no texture
// interface) leaves the surface in the record; the next loader in the order
// must not overwrite it unreleased.
TEST_F(MarkedTextures, WhatAFailedLoaderMadeIsReleasedBeforeTheNextFormatIsTried)
{
    copy("tga32-64x32.tga", "wall.tga");
    copy("bmp24-256x64.bmp", "wall.bmp");
    FakeDirectX fakes;
    realDirectDraw4 = fakes.directDraw4.com();
    fakes.results["surface.QueryInterface"] = E_NOINTERFACE;  // the first surface made: the TGA's

    const std::uint8_t name[] = "wall\1";
    ReplacementTexture* record = loadReplacement(name);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->desc.dwWidth, 256u) << "the BMP, next in the order";
    ASSERT_NE(fakes.surface("surface"), nullptr);
    EXPECT_EQ(fakes.surface("surface")->refCount, 0u) << "the TGA's surface";
    freeReplacement(record);
    EXPECT_EQ(fakes.surface("surface2")->refCount, 0u);
    EXPECT_EQ(fakes.texture.refCount, 1u) << "the fake's own reference is all that is left";
}

// The longest folder (127 characters) and the longest name (127 bytes): the
// whole path with each format's extension is composed and the file is found,
// the last format's as well; a longer name is cut to its first 127 bytes.
TEST_F(MarkedTextures, TheLongestFolderAndNameFindTheirFile)
{
    std::string longest = folder.path();
    longest.append(1, '\\');
    longest.append(texturePathCapacity - 2 - longest.size(), 'f').append(1, '\\');
    ASSERT_EQ(longest.size(), texturePathCapacity - 1);
    ASSERT_TRUE(CreateDirectoryA(longest.c_str(), nullptr));
    std::strcpy(settings.TexturePath, longest.c_str());

    // 127 bytes, the first one telling the cases apart.
    auto longName = [](char first) {
        std::string name(markerNameLimit, ' ');
        for (std::size_t i = 0; i < name.size(); ++i)
            name[i] = char('a' + i % 26);
        name[0] = first;
        return name;
    };
    struct { std::string name, marked; const char* extension; const char* fixtureName; bool video; } cases[] = {
        {longName('t'), longName('t'), ".tga", "tga24-2x2.tga", false},
        {longName('v'), longName('v'), ".avi", "avi-raw32.avi", true},
        {longName('w'), longName('w').append("xyz"), ".tga", "tga24-2x2.tga", false},
    };
    for (const auto& c : cases) {
        std::string file = longest;
        file.append(c.name).append(c.extension);
        ASSERT_TRUE(copySharedFile(fixture(c.fixtureName), file)) << file;
        auto pixels = markedPixels(c.marked);
        ReplacementTexture* record = checkMarker(pixels.data());
        ASSERT_NE(record, nullptr) << file;
        EXPECT_EQ(record->aviFile != nullptr, c.video) << file;
    }
}

// The address space replacements hold is capped per mission: a pack too large
// for the game's 32-bit process loads up to the cap, and the rest of its
// marked textures stay the game's own, until the next mission starts afresh.
TEST_F(MarkedTextures, ReplacementsStopAtTheBudgetUntilTheNextMission)
{
    const std::uint64_t savedBudget = replacementBudgetBytes;
    copy("tga32-64x32.tga", "wall.tga");  // 64 x 32 x 4 bytes, a third more with its chain
    const std::uint64_t oneTexture = 64 * 32 * 4 + 64 * 32 * 4 / 3;
    replacementBudgetBytes = 2 * oneTexture + oneTexture / 2;
    auto pixels = markedPixels("wall");

    EXPECT_NE(checkMarker(pixels.data()), nullptr);
    EXPECT_NE(checkMarker(pixels.data()), nullptr);
    const std::uint32_t idBefore = allReplacements.back()->id;
    EXPECT_EQ(checkMarker(pixels.data()), nullptr) << "a third would pass the budget";
    EXPECT_EQ(allReplacements.size(), 2u);
    EXPECT_EQ(lastLoaded, allReplacements.back());
    EXPECT_FALSE(replacementAlive(idBefore + 1)) << "the refused record is freed";

    missionReset();
    EXPECT_NE(checkMarker(pixels.data()), nullptr) << "a new mission has the whole budget";
    replacementBudgetBytes = savedBudget;
}

// A DXT1 texture the device keeps compressed holds 4 bits a texel, DXT3
// and DXT5 8: the budget counts its blocks, not the 0 bits per texel its
// pixel format gives.
TEST_F(MarkedTextures, ACompressedReplacementCountsAtItsBlockSize)
{
    const std::uint64_t savedBudget = replacementBudgetBytes;
    const std::uint32_t savedFormats = deviceDxtFormats;
    deviceDxtFormats = 0x7;
    copy("codecs/dxt1-mips.dds", "wall.dds");  // 64 x 32 in 7 levels: 1384 bytes of blocks
    auto pixels = markedPixels("wall");
    replacementBudgetBytes = 2 * 1384;
    EXPECT_NE(checkMarker(pixels.data()), nullptr);
    EXPECT_NE(checkMarker(pixels.data()), nullptr) << "two fill the budget exactly";
    EXPECT_EQ(checkMarker(pixels.data()), nullptr) << "a third would pass it";
    ASSERT_EQ(allReplacements.size(), 2u);
    EXPECT_TRUE(allReplacements[0]->desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC) << "kept compressed";
    deviceDxtFormats = savedFormats;
    replacementBudgetBytes = savedBudget;
}

TEST_F(MarkedTextures, AnEmptyNameTriesTheFolderItself)
{
    copy("tga24-2x2.tga", ".tga");
    auto pixels = markedPixels("");
    ReplacementTexture* record = checkMarker(pixels.data());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->desc.dwWidth, 2u);
}

}  // namespace
