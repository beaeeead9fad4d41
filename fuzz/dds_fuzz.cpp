// Any bytes as a replacement .dds, through loadDds end to end (loader_fuzz.h);
// the block-compressed ones are checked by dxt_fuzz.cpp.
// After "DDS " and the description, the file holds each level the loader reads
// in turn, largest first, rows top-down and tightly packed: as many levels as
// the description counts (one without a count), never more than the size can
// halve to, nor more than the surface was made with. A level whose lock cannot
// hold its image (a pixel format of another size) takes nothing from the file.
#include "loader_fuzz.h"

#include "textures/dxt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace loader_fuzz;
    Input input(data, size);
    if (!input.load(loadDds, ".dds"))
        return 0;
    const std::uint8_t* description = input.file + 4;
    // Block-compressed files are dxt_fuzz's.
    if (namesDxtFormat(*reinterpret_cast<const std::uint8_t(*)[ddsDescriptionSize]>(description)))
        return 0;
    const std::uint32_t flags = le32(description + 4), height = le32(description + 8), width = le32(description + 12);
    const std::uint32_t bytesPerPixel = le32(description + 84) / 8;
    std::uint64_t levels = 1;
    if (flags & DDSD_MIPMAPCOUNT) {
        std::uint64_t longest = 1;
        for (std::uint32_t side = width > height ? width : height; side > 1; side >>= 1)
            ++longest;
        levels = le32(description + 24);
        if (levels > longest)
            levels = longest;
    }
    if (levels > input.levels())
        levels = input.levels();

    std::uint64_t start = 4 + 124;
    for (std::size_t index = 0; index < levels; ++index) {
        const standin::Level level = input.level(index);
        input.expectLevel(index, [&](std::uint32_t x, std::uint32_t y) {
            return fileTexel(input.file, input.fileSize, start + (std::uint64_t(y) * level.width + x) * bytesPerPixel,
                             bytesPerPixel);
        });
        if (Input::holdsImage(level))  // a level its lock cannot hold is zeroed, nothing read
            start += std::uint64_t(level.width) * level.height * bytesPerPixel;
    }
    return 0;
}
