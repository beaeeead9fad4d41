// Loads a .dds replacement: uncompressed ones by the rules of dds.h, with the
// file's own chain; compressed ones go on to dxt_load.cpp.
#include "textures/formats/formats.h"

#include "proxies/directdraw4_proxy.h"
#include "textures/formats/dds.h"
#include "textures/formats/dxt.h"
#include "textures/formats/load_support.h"

#include <cstring>

bool loadDds(const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    File file(basePath, ".dds");
    if (!file.open())
        return false;
    report.found = true;
    std::uint8_t magic[4];
    if (!file.readExactly(magic, sizeof magic) || image_detail::le32(magic) != ddsMagic)
        return refuse(report, "not a DDS file (no \"DDS \" at its start)");
    std::uint8_t bytes[ddsDescriptionSize];
    if (!file.readExactly(bytes, sizeof bytes))
        return refuseShort(report, file, "the 128-byte DDS header");
    if (namesDxtFormat(bytes))
        return loadDxt(file, bytes, record, report);
    ImageRefusal why;
    auto image = prepareDdsDescription(bytes, why);
    if (!image)
        return refuseFor(report, why);
    if (!withinBudget(textureBytes(image->width, image->height, image->levelsToRead, 1, 4), report))
        return false;
    DDSURFACEDESC2 desc;
    std::memcpy(&desc, bytes, sizeof desc);
    // A chain the caps ask for without counting it is read from the file
    // when the file holds all of it; otherwise the levels below the top are
    // made from the top, as for TGA.
    const std::uint64_t chainEnd =
        4 + ddsDescriptionSize + textureBytes(image->width, image->height, image->levelsToRead, 1,
                                              image->bitsPerPixel / 8);
    std::uint64_t fileBytes = 0;
    const bool madeFromTop = image->chainFromCaps && image->levelsToRead > 1 &&
                             (!file.length(fileBytes) || fileBytes < chainEnd);

    record.surface = nullptr;
    record.texture = nullptr;
    if (!realDirectDraw4 || FAILED(IDirectDraw4_CreateSurface(realDirectDraw4, &desc, &record.surface, nullptr))) {
        record.surface = nullptr;
        return refuse(report, "the system could not make a %lux%lu texture", desc.dwWidth, desc.dwHeight);
    }

    // Each level in the file is as large as the surface's own level; its
    // rows are tightly packed top-down.
    const std::uint32_t fileBytesPerPixel = image->bitsPerPixel / 8;
    if (!readLevels(record.surface, madeFromTop ? 1 : image->levelsToRead,
                    [&](const DDSURFACEDESC2& lock, std::uint32_t index) {
                        const std::uint64_t start = 4 + ddsDescriptionSize +
                                                    levelOffset(image->width, image->height, index, 1, fileBytesPerPixel);
                        if (!seekLevel(file, start, index, report))
                            return false;
                        return readIntoLock(lock, file, image->bitsPerPixel, lock.dwWidth, lock.dwHeight,
                                            lock.dwWidth * fileBytesPerPixel, false, false, report);
                    }))
        return false;
    if (madeFromTop)
        makeMipChain(record.surface, desc);

    if (FAILED(IDirectDrawSurface4_QueryInterface(record.surface, IID_IDirect3DTexture2,
                                                  reinterpret_cast<void**>(&record.texture)))) {
        record.texture = nullptr;
        return refuse(report, "the system gave the surface no texture interface");
    }
    desc.ddsCaps.dwCaps = keptCaps(desc.ddsCaps.dwCaps);
    record.desc = desc;
    describe(report, madeFromTop ? "DDS, %u bits; the file holds no whole chain: its levels are made from the top"
                                 : "DDS, %u bits",
             image->bitsPerPixel);
    noteTruncation(report, file,
                   madeFromTop ? 4 + ddsDescriptionSize + textureBytes(image->width, image->height, 1, 1,
                                                                       fileBytesPerPixel)
                               : chainEnd);
    return true;
}
