// The replacement registry: first entries win, small keys are never read, the
// mission reset frees every record in order and leaves nothing that points at one.
#include "textures/registry.h"
#include "textures/video_textures.h"

#include "fake_com.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
