// Loads a .bmp replacement (the rules of bmp.h) into a 32-bit texture.
#include "textures/formats/formats.h"

#include "textures/formats/bmp.h"
#include "textures/formats/load_support.h"

namespace {

// Both BMP headers from the start of the file.
bool readBmpHeader(const File& file, BmpImage& image, LoadReport& report)
{
    std::uint8_t headers[bmpHeadersSize];
    if (!file.readExactly(headers, sizeof headers))
        return refuseShort(report, file, "the 54 bytes of the BMP headers");
    // The length is needed before parsing, which refuses a pixel offset beyond the end of the
    // file.
    std::uint64_t bytes = 0;
    if (!file.length(bytes))
        return refuse(report, "the system could not tell the file's length");
    ImageRefusal why;
    auto parsed = parseBmpHeaders(headers, bytes, why);
    if (!parsed)
        return refuseFor(report, why);
    image = *parsed;
    return true;
}

}  // namespace

// Once the file opens, report.found stays true even if a later step refuses it, so a bad file
// differs from an absent one.
bool loadBmp(const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    File file(basePath, ".bmp");
    if (!file.open())
        return false;
    report.found = true;
    BmpImage image{};
    // The header check runs first because the budget is worked out from the sizes it accepts.
    if (!readBmpHeader(file, image, report) || !withinBudget(stillImageBytes(image.width, image.height), report))
        return false;

    DDSURFACEDESC2 desc;
    if (!buildTextureSurface(image.width, image.height, desc, record))
        return refuse(report, "the system could not make a %ux%u texture", image.width, image.height);
    // Reading the headers leaves the file at byte 54, but the rows start wherever bfOffBits says.
    if (!file.seek(image.pixelOffset))
        return refuse(report, "the pixel offset %u cannot be reached", image.pixelOffset);
    // The file's rows are bottom-up and padded: 5 texels at 24 bits take 15 bytes, so rowBytes is
    // 16.
    if (!withLock(record.surface, [&](const DDSURFACEDESC2& lock) {
            return readIntoLock(lock, file, image.bitsPerPixel, image.width, image.height, image.rowBytes, true,
                                false, report);
        }))
        return false;
    // The smaller levels come from the top one, so its rows must be in first.
    makeMipChain(record.surface, desc);
    record.desc = desc;
    describe(report, "BMP, %u bits", image.bitsPerPixel);
    // For 5 x 2 texels at 24 bits from offset 54, the end is 54 + 16 + 15 = 85.
    noteTruncation(report, file, bmpPixelsEnd(image));
    return true;
}
