// Memory running out inside the game's texture hooks. The registry runs inside
// the game's own routines and COM calls, where an exception could only end the
// game: every allocation it makes may fail, and the game then just misses that
// replacement, with nothing leaked and nothing left pointing at a freed record.
#include "texture_pack.h"
#include "textures/registry.h"

#include "proxies/directdraw4_proxy.h"
#include "startup/settings.h"
#include "system_directdraw.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

long allocationsUntilFailure = -1;  // -1: none fails; 0: the next one fails
long allocationsMade;

}  // namespace

// This program's every allocation comes here, the library's objects among them.
void* operator new(std::size_t size)
{
    if (allocationsUntilFailure == 0)
        throw std::bad_alloc();
    if (allocationsUntilFailure > 0)
        --allocationsUntilFailure;
    ++allocationsMade;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

std::uint32_t keyOf(const std::vector<std::uint8_t>& pixels)
{
    return std::uint32_t(reinterpret_cast<std::uintptr_t>(pixels.data()));
}

// The next id a record would get: every id below it has been handed out.
std::uint32_t nextRecordId()
{
    ReplacementTexture* probe = newReplacement();
    std::uint32_t id = probe ? probe->id : 0;
    freeReplacement(probe);
    return id;
}

class OutOfMemory : public TexturePackTest {
protected:
    void SetUp() override
    {
        TexturePackTest::SetUp();
        copy("tga32-64x32.tga", "wall.tga");
        copy("avi-raw32.avi", "movie.avi");
    }
    void TearDown() override
    {
        allocationsUntilFailure = -1;
        TexturePackTest::TearDown();
    }

    // What the hooks do for two marked textures, a still and a video: the load
    // routine's lookup, the second key, the texture surface's registration.
    void hookCalls()
    {
        for (const auto* pixels : {&wall, &movie}) {
            std::uint32_t key = keyOf(*pixels);
            lookupReplacement(&key);
            registerKey(key + 0x100, currentReplacement);
            if (currentReplacement)
                registerProxy(currentReplacement, reinterpret_cast<TextureSurfaceProxy*>(0x1000));
        }
    }

    std::vector<std::uint8_t> wall = markedPixels("wall"), movie = markedPixels("movie");
};

TEST_F(OutOfMemory, EveryFailedAllocationInTheHooksOnlyMissesAReplacement)
{
    allocationsMade = 0;
    hookCalls();
    const long allocations = allocationsMade;
    ASSERT_EQ(allReplacements.size(), 2u) << "both load when memory is there";
    ASSERT_GT(allocations, 4);
    missionReset();

    for (long k = 0; k <= allocations; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k + 1) + " fails");
        const std::uint32_t firstId = nextRecordId();
        bool threw = false;
        allocationsUntilFailure = k;
        try {
            hookCalls();
        } catch (...) {
            threw = true;
        }
        allocationsUntilFailure = -1;
        EXPECT_FALSE(threw) << "an exception left the registry";

        // What is listed is alive and consistent; what was not listed was freed.
        for (ReplacementTexture* record : allReplacements)
            EXPECT_TRUE(replacementAlive(record->id));
        for (ReplacementTexture* record : animatedReplacements)
            EXPECT_NE(std::find(allReplacements.begin(), allReplacements.end(), record), allReplacements.end());
        for (const auto& [key, record] : keyMap)
            EXPECT_TRUE(!record || replacementAlive(record->id)) << key;
        std::size_t alive = 0;
        const std::uint32_t lastId = nextRecordId();
        for (std::uint32_t id = firstId; id < lastId; ++id)
            alive += replacementAlive(id);
        EXPECT_EQ(alive, allReplacements.size()) << "a record that could not be listed leaked";

        missionReset();
        for (std::uint32_t id = firstId; id < lastId; ++id)
            EXPECT_FALSE(replacementAlive(id));
    }
}

}  // namespace
