// Memory running out inside the game's texture hooks. The registry runs inside
// the game's own routines and COM calls, where an exception could only end the
// game: every allocation it makes may fail, and the game then just misses that
// replacement, with nothing leaked and nothing left pointing at a freed record.
#include "texture_pack.h"
#include "textures/registry.h"
#include "textures/device_formats.h"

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
std::size_t largestAllocation;  // since the last reset to 0

}  // namespace

// This program's every allocation comes here, the library's objects among them.
void* operator new(std::size_t size)
{
    if (allocationsUntilFailure == 0)
        throw std::bad_alloc();
    if (allocationsUntilFailure > 0)
        --allocationsUntilFailure;
    ++allocationsMade;
    if (size > largestAllocation)
        largestAllocation = size;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
// GCC takes the replaced delete's free() of what the replaced new's malloc()
// gave for a mismatch once std::string's operations are inlined around it.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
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

// ---- The budget checked from the header, before the pixels are allocated.

// Header-only files of the largest size: each loads, its texels zero, when
// the budget has room, and each would first allocate hundreds of MB (the
// 24-bit row buffer of 192 MB, the 32 MB of a decoded DXT1 level, the
// surfaces besides) beside a budget that is already full.
std::string le(std::uint32_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i));
    return out;
}

std::string hugeTga24() { return std::string("\0\0\2", 3) + std::string(9, '\0') + le(8192, 2) + le(8192, 2) + "\x18\x20"; }

std::string hugeBmp24()
{
    return "BM" + le(54, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(8192, 4) + le(8192, 4) + le(1, 2) + le(24, 2) +
           std::string(24, '\0');
}

// "DDS " and a description: DDSD_CAPS | HEIGHT | WIDTH | PIXELFORMAT, the
// texture caps, and either 24-bit RGB or a four-character code.
std::string hugeDds(std::uint32_t bits, std::uint32_t fourCC)
{
    std::string d(124, '\0');
    auto put = [&](std::size_t at, std::uint32_t value) { d.replace(at, 4, le(value, 4)); };
    put(0, 124);
    put(4, 0x1007);
    put(8, 8192);
    put(12, 8192);
    put(72, 32);
    put(76, fourCC ? 0x4 : 0x40);
    put(80, fourCC);
    put(84, bits);
    put(88, 0xFF0000), put(92, 0xFF00), put(96, 0xFF);
    put(104, 0x1000);
    return "DDS " + d;
}

class Budget : public TexturePackTest {
protected:
    void TearDown() override
    {
        replacementBudgetBytes = savedBudget;
        deviceDxtFormats = savedFormats;
        TexturePackTest::TearDown();
    }
    const std::uint64_t savedBudget = replacementBudgetBytes;
    const std::uint32_t savedFormats = deviceDxtFormats;
};

TEST_F(Budget, AFileOverWhatTheBudgetHasLeftIsRefusedBeforeItsPixelsAreAllocated)
{
    struct Case {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"huge.tga", hugeTga24()},
        {"huge.bmp", hugeBmp24()},
        {"huge.dds", hugeDds(24, 0)},
        {"huge.dds", hugeDds(0, 0x31545844)},  // DXT1, decoded: the device takes none
    };
    deviceDxtFormats = 0;
    copy("tga32-64x32.tga", "wall.tga");
    const std::uint64_t wall = 64 * 32 * 4 + 32 * 16 * 4 + 16 * 8 * 4 + 8 * 4 * 4 + 4 * 2 * 4 + 2 * 1 * 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (const char* name : {"huge.tga", "huge.bmp", "huge.dds"})
            DeleteFileA(folder.file(name).c_str());
        folder.write(c.file, c.bytes);
        // The budget is nearly full: the wall fits, and 8 MB are left after it.
        replacementBudgetBytes = wall + (8u << 20);
        auto wallPixels = markedPixels("wall"), hugePixels = markedPixels("huge");
        ASSERT_NE(checkMarker(wallPixels.data()), nullptr);
        largestAllocation = 0;
        EXPECT_EQ(checkMarker(hugePixels.data()), nullptr);
        EXPECT_LT(largestAllocation, std::size_t(1) << 20) << "allocated for a file the budget refuses";
        EXPECT_EQ(allReplacements.size(), 1u);
        missionReset();
        // With the whole budget the same file loads.
        replacementBudgetBytes = savedBudget;
        EXPECT_NE(checkMarker(hugePixels.data()), nullptr);
        missionReset();
    }
}

}  // namespace
