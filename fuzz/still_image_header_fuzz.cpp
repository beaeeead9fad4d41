// Any bytes as the start of a PNG and of a JPEG file, through the size
// readers of textures/formats/png_jpeg.h: nothing is read past the input
// (the address sanitizer sees the input's exact end), and an accepted size
// is within the rules of every still image and is the one the header holds.
#include "textures/formats/png_jpeg.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "still image header fuzz: %s\n", what);
    std::abort();
}

void checkSize(const StillImageHeader& header)
{
    if (header.status == StillImageHeader::accepted &&
        (!textureSideAccepted(header.width) || !textureSideAccepted(header.height)))
        finding("an accepted size outside the rules");
    if (header.status == StillImageHeader::sizeRefused && textureSideAccepted(header.width) &&
        textureSideAccepted(header.height))
        finding("a size within the rules refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's length, so that any read past it is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const StillImageHeader png = readPngHeader(bytes.data(), bytes.size());
    checkSize(png);
    if (png.status == StillImageHeader::accepted &&
        (png.width != image_detail::be32(bytes.data() + 16) || png.height != image_detail::be32(bytes.data() + 20)))
        finding("a PNG size that is not the IHDR's");
    const StillImageHeader jpeg = readJpegHeader(bytes.data(), bytes.size());
    checkSize(jpeg);
    if (jpeg.status == StillImageHeader::accepted && (jpeg.width > 0xFFFF || jpeg.height > 0xFFFF))
        finding("a JPEG side beyond 16 bits");
    // A file is never both.
    if (png.status != StillImageHeader::notThisFormat && jpeg.status != StillImageHeader::notThisFormat)
        finding("one file taken for a PNG and a JPEG");
    return 0;
}
