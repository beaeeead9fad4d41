// Any bytes as a block-compressed replacement .dds (DXT1, DXT3, DXT5),
// through loadDds end to end (loader_fuzz.h); bit 7 of the control byte makes
// the device take the compressed formats. After "DDS " and the description
// the file holds each level's blocks in turn, largest first, as many levels
// as the description counts (one without a count or with 0), never more than
// the chain down to 1 x 1. A level kept compressed must hold exactly the
// file's blocks, a decoded one exactly their decoding (textures/dxt.h); a
// block the file did not wholly deliver is zero, or decodes to zero texels.
#include "loader_fuzz.h"

#include "textures/dxt.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace loader_fuzz;
    Input input(data, size);
    if (!input.load(loadDds, ".dds"))
        return 0;
    std::uint8_t description[ddsDescriptionSize];
    std::memcpy(description, input.file + 4, sizeof description);
    if (!namesDxtFormat(description))
        return 0;  // dds_fuzz's
    ImageRefusal why;
    const auto image = parseDxtDescription(description, why);
    if (!image)
        finding("a block-compressed file loaded that its description refuses");
    const bool kept = input.record.desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC;
    if (kept && !(input.control & 0x80))
        finding("kept compressed although the device does not take the format");
    if (kept && input.record.desc.ddpfPixelFormat.dwFourCC != dxtFourCC(image->format))
        finding("kept in another compressed format than the file's");
    const std::uint32_t blockBytes = dxtBlockBytes(image->format);

    std::uint64_t start = 4 + 124;
    const std::size_t levels = input.levels() < image->levels ? input.levels() : image->levels;
    if (levels != image->levels)
        finding("the texture has fewer levels than the file");
    for (std::size_t index = 0; index < levels; ++index) {
        const standin::Level level = input.level(index);
        const std::uint64_t levelBytes = dxtLevelBytes(image->format, level.width, level.height);
        // The file's blocks of this level; those not wholly delivered zero.
        std::vector<std::uint8_t> blocks(std::size_t(levelBytes), 0);
        const std::uint64_t available = input.fileSize > start ? input.fileSize - start : 0;
        const std::uint64_t whole =
            (available < levelBytes ? available : levelBytes) / blockBytes * blockBytes;
        if (whole)
            std::memcpy(blocks.data(), input.file + start, std::size_t(whole));
        if (kept) {
            if (level.fourCC != dxtFourCC(image->format) || level.bytes != levelBytes)
                finding("a compressed level is not of the file's format and size");
            if (std::memcmp(level.pixels, blocks.data(), blocks.size()) != 0)
                finding("a compressed level differs from the file's blocks");
        } else {
            if (!Input::holdsImage(level))
                finding("a decoded level is not 32-bit texels");
            std::vector<std::uint32_t> texels(std::size_t(level.width) * level.height);
            decodeDxtLevel(image->format, blocks.data(), std::size_t(whole), level.width, level.height,
                           reinterpret_cast<std::uint8_t*>(texels.data()), level.width * 4);
            input.expectLevel(index, [&](std::uint32_t x, std::uint32_t y) {
                return texels[std::size_t(y) * level.width + x];
            });
        }
        start += levelBytes;
    }
    return 0;
}
