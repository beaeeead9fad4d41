// Any bytes as a ZIP archive, read from a heap block of exactly their size (a
// read past it is caught). What the directory reader answers must hold in the
// bytes themselves, as the format's documentation lays them out: an end
// record (signature 50 4B 05 06) counting as many entries as were read; each
// entry's name standing in a central header (50 4B 01 02) 46 bytes before it;
// and where an entry's data are found, a local header (50 4B 03 04) at the
// offset the directory gives, with all the data inside the archive.
#include "oracle.h"
#include "zip_directory.h"

#include <cstring>
#include <memory>

namespace {

std::uint32_t u32(const std::uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t(at[3]) << 24; }

void check(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(block.get(), data, size);
    const std::uint8_t* bytes = block.get();
    const ZipDirectory directory = readZipDirectory(bytes, size);
    if (!directory.ok) {
        oracle::expect(!directory.problem.empty(), "zip-silent", "a refusal without a reason");
        return;
    }
    bool counted = false;
    for (std::size_t at = 0; at + 22 <= size && !counted; ++at)
        counted = u32(bytes + at) == 0x06054b50 && std::size_t(bytes[at + 10] | bytes[at + 11] << 8) == directory.entries.size();
    oracle::expect(counted, "zip-count", "no end record counts the entries read");

    for (const ZipEntry& entry : directory.entries) {
        bool standing = false;
        for (std::size_t at = 0; at + 46 + entry.name.size() <= size && !standing; ++at)
            standing = u32(bytes + at) == 0x02014b50 &&
                       std::size_t(bytes[at + 28] | bytes[at + 29] << 8) == entry.name.size() &&
                       std::memcmp(bytes + at + 46, entry.name.data(), entry.name.size()) == 0 &&
                       u32(bytes + at + 42) == entry.localHeader && u32(bytes + at + 20) == entry.compressedSize;
        oracle::expect(standing, "zip-entry", "an entry read stands in no central header");
        const ZipData found = locateZipData(bytes, size, entry);
        if (!found.ok)
            continue;
        oracle::expect(entry.localHeader + 30u <= size && u32(bytes + entry.localHeader) == 0x04034b50,
                       "zip-local", "data found without a local header");
        oracle::expect(found.offset >= entry.localHeader + 30u && found.offset <= size &&
                           size - found.offset >= entry.compressedSize,
                       "zip-data", "the data found run outside the archive");
    }
}

}  // namespace

MORVA_FUZZ_TARGET(check)
