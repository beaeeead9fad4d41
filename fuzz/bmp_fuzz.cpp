// Any bytes as a replacement .bmp, through loadBmp end to end (loader_fuzz.h).
// The top level holds the file's rows from bfOffBits, bottom-up, each row
// padded to four bytes in the file.
#include "loader_fuzz.h"

static int checkInput(const std::uint8_t* data, std::size_t size)
{
    using namespace loader_fuzz;
    Input input(data, size);
    if (!input.load(loadBmp, ".bmp"))
        return 0;
    const std::uint8_t* file = input.file;
    const std::uint64_t start = le32(file + 10);
    const std::uint32_t width = le32(file + 18), height = le32(file + 22), bytesPerPixel = le16(file + 28) / 8;
    const std::uint64_t rowBytes = (std::uint64_t(width) * bytesPerPixel + 3) / 4 * 4;
    input.expectLevel(0, [&](std::uint32_t x, std::uint32_t y) {
        return fileTexel(file, input.fileSize, start + (height - 1 - y) * rowBytes + std::uint64_t(x) * bytesPerPixel,
                         bytesPerPixel);
    });
    // The chain below is made from the top level.
    input.expectDerivedLevels(1, "loader-chain");
    return 0;
}

MORVA_FUZZ_TARGET(checkInput)
