// The reload key in-process on Wine's DirectDraw: what a press loads again
// and where it goes. The key's state and, where a test says so, the files'
// stamps come from fakes: a frame without the key's press must not reach the
// file system at all, which only a fake can count.
#include "texture_pack.h"
#include "textures/texture_proxies.h"
#include "textures/texture_reload.h"
#include "textures/video_textures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The key's state as GetAsyncKeyState answers it on Windows: bit 15 while
// the key is down (bit 0, "pressed since the last call", is not relied on).
std::vector<SHORT> keyStates;
std::size_t keyReads;
SHORT WINAPI fakeKeyState(int key)
{
    if (key != VK_F5)
        return 0;
    const SHORT state = keyReads < keyStates.size() ? keyStates[keyReads] : 0;
    ++keyReads;
    return state;
}

int stampReads;
FileStamp countedStamp(const char* path)
{
    ++stampReads;
    return readFileStamp(path);
}

class ReloadKey : public TexturePackTest {
protected:
    void SetUp() override
    {
        TexturePackTest::SetUp();
        settings.Thief2Extensions = 2;
        settings.ReloadKey = VK_F5;
        keyStates.clear();
        keyReads = 0;
        stampReads = 0;
    }
    void TearDown() override
    {
        if (proxy)
            IDirectDrawSurface4_Release(reinterpret_cast<IDirectDrawSurface4*>(proxy));
        reloadPlatform = saved;
        TexturePackTest::TearDown();
    }

    // A marked texture loaded, with its game-side surface as CreateSurface
    // makes it and the replacement copied in as the game's Load does.
    ReplacementTexture* loadWithGameSurface(const std::string& name)
    {
        auto pixels = markedPixels(name);
        ReplacementTexture* record = checkMarker(pixels.data(), 0x00C0FFEE);
        if (!record)
            return nullptr;
        IDirectDrawSurface4* real = nullptr;
        DDSURFACEDESC2 desc = record->desc;
        desc.ddsCaps.dwCaps = (desc.ddsCaps.dwCaps & ~DDSCAPS_SYSTEMMEMORY) | DDSCAPS_VIDEOMEMORY;
        EXPECT_EQ(IDirectDraw4_CreateSurface(realDirectDraw4, &desc, &real, nullptr), DD_OK);
        if (!real)
            return record;
        proxy = createTextureSurfaceProxy(real, record);
        auto* surface = reinterpret_cast<IDirectDrawSurface4*>(proxy);
        IDirect3DTexture2* texture = nullptr;
        EXPECT_EQ(IDirectDrawSurface4_QueryInterface(surface, IID_IDirect3DTexture2, reinterpret_cast<void**>(&texture)),
                  DD_OK);
        if (texture) {
            EXPECT_EQ(IDirect3DTexture2_Load(texture, texture), DD_OK);
            IDirect3DTexture2_Release(texture);
        }
        return record;
    }

    // The file written anew, seen as changed.
    void rewrite(const std::string& name, const std::string& contents)
    {
        folder.write(name, contents);
        ASSERT_TRUE(touchLater(folder.file(name)));
    }

    // The top-left pixel of the game-side surface, 0xRRGGBB.
    std::uint32_t shownColour()
    {
        DDSURFACEDESC2 locked{};
        locked.dwSize = sizeof locked;
        if (FAILED(IDirectDrawSurface4_Lock(proxy->real, nullptr, &locked, DDLOCK_WAIT | DDLOCK_READONLY, nullptr)))
            return 0xDEAD;
        std::uint32_t pixel = *static_cast<const std::uint32_t*>(locked.lpSurface) & 0xFFFFFF;
        IDirectDrawSurface4_Unlock(proxy->real, nullptr);
        return pixel;
    }

    ReloadPlatform saved = reloadPlatform;
    TextureSurfaceProxy* proxy = nullptr;
};

// Only the frame in which the key goes down reloads: frames without it, and
// the frames it is held in, read no file's stamp.
TEST_F(ReloadKey, OnlyThePressReachesTheFileSystem)
{
    folder.write("wall.tga", oneColourTga(64, 32, 0x102030));
    ASSERT_NE(loadWithGameSurface("wall"), nullptr);
    reloadPlatform = {fakeKeyState, countedStamp};

    struct Case {
        const char* what;
        std::vector<SHORT> states;  // one per frame
        int passes;                 // reloads, each reading the one file's stamp once
    } cases[] = {
        {"never pressed", std::vector<SHORT>(200, 0), 0},
        {"another key's bit", {0x0001, 0x0001, 0}, 0},
        {"pressed and held", {0, SHORT(0x8000), SHORT(0x8000), SHORT(0x8000), 0}, 1},
        {"pressed twice", {SHORT(0x8000), 0, 0, SHORT(0x8000), SHORT(0x8000), 0}, 2},
    };
    for (const Case& c : cases) {
        keyStates = c.states;
        keyReads = 0;
        stampReads = 0;
        for (std::size_t frame = 0; frame < c.states.size(); ++frame)
            pollReloadKey();
        EXPECT_EQ(stampReads, c.passes) << c.what;
        EXPECT_EQ(keyReads, c.states.size()) << c.what << ": the key is read at every frame";
    }

    // Without a key set, or with replacement off, not even the key is read.
    keyStates = {SHORT(0x8000)};
    for (auto off : {+[] { settings.ReloadKey = 0; }, +[] { settings.ReloadKey = VK_F5; settings.Thief2Extensions = 0; }}) {
        off();
        keyReads = 0;
        pollReloadKey();
        EXPECT_EQ(keyReads, 0u);
    }
}

TEST_F(ReloadKey, AChangedFileOfTheSameShapeGoesIntoTheGamesSurface)
{
    folder.write("wall.tga", oneColourTga(64, 32, 0x102030));
    ReplacementTexture* record = loadWithGameSurface("wall");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(shownColour(), 0x102030u);

    // Unchanged: nothing loaded, the same system-memory image kept.
    IDirectDrawSurface4* before = record->surface;
    ReloadOutcome outcome = reloadChangedReplacements();
    EXPECT_EQ(outcome.changed, 0u);
    EXPECT_EQ(record->surface, before);

    rewrite("wall.tga", oneColourTga(64, 32, 0xC08040));
    outcome = reloadChangedReplacements();
    EXPECT_EQ(outcome.changed, 1u);
    EXPECT_EQ(outcome.reloaded, 1u);
    EXPECT_EQ(shownColour(), 0xC08040u) << "the game's own surface holds the new picture";
    EXPECT_EQ(replacementAlive(record->id), true);
    EXPECT_EQ(findProxy(record), proxy) << "the same record and surface, no new ones";

    // The new stamp is kept: a second press finds nothing changed.
    EXPECT_EQ(reloadChangedReplacements().changed, 0u);
}

// The game's surface was made for the old size and levels: a file of another
// size is left as it was, and so is one the loader refuses or one gone.
TEST_F(ReloadKey, AFileOfAnotherSizeARefusedFileAndAGoneFileLeaveThePictureAsItWas)
{
    folder.write("wall.tga", oneColourTga(64, 32, 0x102030));
    ReplacementTexture* record = loadWithGameSurface("wall");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(proxy, nullptr);
    struct Case {
        const char* what;
        std::string contents;  // empty: the file deleted
    } cases[] = {
        {"another size", oneColourTga(128, 32, 0xC08040)},
        {"not an image", "not an image"},
        {"gone", ""},
    };
    for (const Case& c : cases) {
        if (c.contents.empty())
            DeleteFileA(folder.file("wall.tga").c_str());
        else
            rewrite("wall.tga", c.contents);
        ReloadOutcome outcome = reloadChangedReplacements();
        EXPECT_EQ(outcome.changed, 1u) << c.what;
        EXPECT_EQ(outcome.kept, 1u) << c.what;
        EXPECT_EQ(record->desc.dwWidth, 64u) << c.what;
        EXPECT_EQ(shownColour(), 0x102030u) << c.what;
    }
    // Put back at the old size, it loads again.
    rewrite("wall.tga", oneColourTga(64, 32, 0x405060));
    EXPECT_EQ(reloadChangedReplacements().reloaded, 1u);
    EXPECT_EQ(shownColour(), 0x405060u);
}

// A video loads again from its changed file and starts from its first frame.
TEST_F(ReloadKey, AChangedVideoStartsAgain)
{
    copy("avi-raw32.avi", "movie.avi");
    ReplacementTexture* record = loadWithGameSurface("movie");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->aviFile, nullptr);
    advanceVideoTextures();
    record->currentFrame = 1;
    animationStart = 12345;
    ASSERT_TRUE(touchLater(folder.file("movie.avi")));
    ReloadOutcome outcome = reloadChangedReplacements();
    EXPECT_EQ(outcome.reloaded, 1u);
    EXPECT_NE(record->aviFile, nullptr);
    EXPECT_EQ(record->currentFrame, -1) << "the next scene shows the new file's frame";
    EXPECT_EQ(animationStart, 0) << "the clock starts again";
}

}  // namespace
