// Any bytes as a replacement .tga, through loadTga end to end (loader_fuzz.h).
// The top level holds the file's rows in screen order: bottom-up unless
// descriptor bit 5 is set, mirrored when bit 4 is set.
#include "loader_fuzz.h"

static int checkInput(const std::uint8_t* data, std::size_t size)
{
    using namespace loader_fuzz;
    Input input(data, size);
    if (!input.load(loadTga, ".tga"))
        return 0;
    const std::uint8_t* file = input.file;
    const std::uint32_t width = le16(file + 12), height = le16(file + 14), bytesPerPixel = file[16] / 8u;
    const bool bottomUp = !(file[17] & 0x20), rightToLeft = file[17] & 0x10;
    const std::uint64_t start = 18 + std::uint64_t(file[0]);
    input.expectLevel(0, [&](std::uint32_t x, std::uint32_t y) {
        const std::uint64_t row = bottomUp ? height - 1 - y : y, column = rightToLeft ? width - 1 - x : x;
        return fileTexel(file, input.fileSize, start + (row * width + column) * bytesPerPixel, bytesPerPixel);
    });
    // The chain below is made from the top level.
    input.expectDerivedLevels(1, "loader-chain");
    return 0;
}

MORVA_FUZZ_TARGET(checkInput)
