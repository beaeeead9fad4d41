// Loads a .tga replacement (the rules of tga.h) into a 32-bit texture.
#include "textures/formats/formats.h"

#include "textures/formats/load_support.h"
#include "textures/formats/tga.h"

// Checks the header and then the memory budget before any surface is made, so a file refused by
// either leaves no texture behind; only then are the rows read into the locked surface and the mip
// chain built from it.
bool loadTga(const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    File file(basePath, ".tga");
    if (!file.open())
        return false;
    // Set once the file opens, so a later false return still differs from a missing file.
    report.found = true;
    std::uint8_t header[tgaHeaderSize];
    if (!file.readExactly(header, sizeof header))
        return refuseShort(report, file, "the 18-byte TGA header");
    ImageRefusal why;
    auto image = parseTgaHeader(header, why);
    if (!image)
        return refuseFor(report, why);
    if (!withinBudget(stillImageBytes(image->width, image->height), report))
        return false;
    // The length comes from one header byte, so 255 bytes always suffice; reading them moves on to
    // the first row.
    std::uint8_t id[255];
    file.read(id, image->idLength);

    DDSURFACEDESC2 desc;
    if (!buildTextureSurface(image->width, image->height, desc, record))
        return refuse(report, "the system could not make a %ux%u texture", image->width, image->height);
    if (!withLock(record.surface, [&](const DDSURFACEDESC2& lock) {
            return readIntoLock(lock, file, image->bitsPerPixel, image->width, image->height, image->rowBytes,
                                image->bottomUp, image->rightToLeft, report);
        }))
        return false;
    makeMipChain(record.surface, desc);
    record.desc = desc;
    describe(report, "TGA, %u bits", image->bitsPerPixel);
    // For 2x2 pixels at 24 bits without an ID, the end is 18 + 0 + 6 * 2 = 30.
    noteTruncation(report, file, tgaPixelsEnd(*image));
    return true;
}
