#pragma once
// A texture pack for the registry's in-process tests: a fresh folder that
// TexturePath names while the test runs, on Wine's own DirectDraw object, and
// the pixel data of a game texture whose marker names a file in it.

#include "proxies/directdraw4_proxy.h"
#include "startup/settings.h"
#include "system_directdraw.h"
#include "test_folder.h"
#include "textures/registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A texture's pixel data carrying a marker that names `name`.
inline std::vector<std::uint8_t> markedPixels(const std::string& name)
{
    std::string text("\1\2\3\4\1\2\3\4\1\1\2\3\4morva\1");
    text += name;
    text += '\1';
    text.resize(256, '\0');
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A 32-bit top-down TGA of one colour (0xRRGGBB, opaque).
inline std::string oneColourTga(std::uint32_t width, std::uint32_t height, std::uint32_t colour)
{
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = char(width & 255);
    file[13] = char(width >> 8);
    file[14] = char(height & 255);
    file[15] = char(height >> 8);
    file[16] = 32;
    file[17] = 0x28;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        file += char(colour & 255);
        file += char(colour >> 8 & 255);
        file += char(colour >> 16 & 255);
        file += char(0xFF);
    }
    return file;
}

// Moves a file's last-write time ten seconds on, so a change written just
// now is seen whatever the file system's clock granularity.
inline bool touchLater(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    FILETIME written;
    GetFileTime(file, nullptr, nullptr, &written);
    ULARGE_INTEGER later{{written.dwLowDateTime, written.dwHighDateTime}};
    later.QuadPart += 100000000ull;
    written = {later.LowPart, later.HighPart};
    const bool moved = SetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    return moved;
}

class TexturePackTest : public testing::Test {
protected:
    void SetUp() override
    {
        realDirectDraw4 = systemDirectDraw4();
        ASSERT_NE(realDirectDraw4, nullptr);
        std::string folderPath = folder.path() + "\\";
        ASSERT_LT(folderPath.size(), sizeof settings.TexturePath);
        std::strcpy(settings.TexturePath, folderPath.c_str());
    }
    void TearDown() override
    {
        missionReset();
        realDirectDraw4 = nullptr;
        settings = saved;
    }
    // A fixture of tests/fixtures/textures into the pack under another name.
    void copy(const std::string& from, const std::string& to)
    {
        ASSERT_TRUE(copySharedFile(MORVA_TEXTURE_FIXTURE(from), folder.file(to))) << from;
    }

    Settings saved = settings;
    TestFolder folder;
};
