/*
 * Reads the directory of a ZIP archive held in memory, starting from its back. readZipDirectory
 * finds the end record, follows it to the central directory and copies each entry's fields;
 * locateZipData then takes one such entry, with the same data, and finds where its stored bytes
 * begin. Nothing is decompressed, and neither names nor checksums are verified here. Failures come
 * back as a problem text.
 */
#include "zip_directory.h"

namespace {

constexpr std::uint32_t endSignature = 0x06054b50;      // end of central directory record
constexpr std::uint32_t centralSignature = 0x02014b50;  // central directory file header
constexpr std::uint32_t localSignature = 0x04034b50;    // local file header
constexpr std::size_t endBytes = 22, centralBytes = 46, localBytes = 30;
constexpr std::size_t longestComment = 0xFFFF;

// Assembles little-endian values byte by byte, so fields may sit at odd addresses.
std::uint16_t u16(const std::uint8_t* at) { return std::uint16_t(at[0] | at[1] << 8); }
std::uint32_t u32(const std::uint8_t* at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; }

ZipDirectory damaged(std::string problem)
{
    ZipDirectory directory;
    directory.problem = std::move(problem);
    return directory;
}

// The end record: the last place its signature appears where the record and
// its comment end exactly at the end of the archive; failing that, the last
// place it fits at all (an archive with bytes appended).
std::size_t findEnd(const std::uint8_t* data, std::size_t size)
{
    // Returning size means not found; a real record starts at least 22 bytes earlier, so the two
    // cannot be confused.
    if (size < endBytes)
        return size;
    const std::size_t lowest = size - endBytes > longestComment ? size - endBytes - longestComment : 0;
    std::size_t fitting = size;
    // The test compares before the decrement, so the body runs from size - 22 down to lowest
    // inclusive, even when lowest is 0.
    for (std::size_t at = size - endBytes + 1; at-- > lowest;) {
        if (u32(data + at) != endSignature)
            continue;
        if (at + endBytes + u16(data + at + 20) == size)
            return at;
        // Only the first fit met, the one nearest the end, is remembered, while the search goes on
        // for an exact match.
        if (fitting == size && at + endBytes + u16(data + at + 20) <= size)
            fitting = at;
    }
    return fitting;
}

}  // namespace

ZipDirectory readZipDirectory(const std::uint8_t* data, std::size_t size)
{
    const std::size_t end = findEnd(data, size);
    if (end == size)
        return damaged("no ZIP directory at its end (not a ZIP archive, or cut short)");
    const std::uint8_t* record = data + end;
    const unsigned disk = u16(record + 4), directoryDisk = u16(record + 6);
    const unsigned onDisk = u16(record + 8), count = u16(record + 10);
    const std::uint32_t directoryBytes = u32(record + 12), directoryOffset = u32(record + 16);
    // These all-ones values tell a reader to look in the ZIP64 records for the real numbers.
    if (count == 0xFFFF || directoryBytes == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
        return damaged("a ZIP64 archive, which this tool does not read");
    if (disk != 0 || directoryDisk != 0 || onDisk != count)
        return damaged("an archive split over several disks");
    // Comparing with the space left, rather than adding offset and length, avoids a sum that could
    // overflow. The directory must end at or before the end record.
    if (directoryOffset > end || directoryBytes > end - directoryOffset)
        return damaged("the directory lies outside the archive (the file may be cut short)");

    ZipDirectory directory;
    // The count is at most 65534 here, which bounds this allocation whatever the file claims.
    directory.entries.reserve(count);
    const std::uint8_t* at = data + directoryOffset;
    const std::uint8_t* const directoryEnd = at + directoryBytes;
    for (unsigned i = 0; i < count; ++i) {
        if (std::size_t(directoryEnd - at) < centralBytes || u32(at) != centralSignature)
            return damaged("entry " + std::to_string(i + 1) + " of " + std::to_string(count) +
                           " of the directory is damaged");
        const std::size_t nameBytes = u16(at + 28), extraBytes = u16(at + 30), commentBytes = u16(at + 32);
        // The fixed part is known to fit by now, so the subtraction cannot wrap.
        if (std::size_t(directoryEnd - at) - centralBytes < nameBytes + extraBytes + commentBytes)
            return damaged("entry " + std::to_string(i + 1) + " of the directory runs past its end");
        ZipEntry entry;
        entry.flags = u16(at + 8);
        entry.utf8 = entry.flags & 0x0800;
        entry.method = u16(at + 10);
        entry.crc = u32(at + 16);
        entry.compressedSize = u32(at + 20);
        entry.size = u32(at + 24);
        entry.localHeader = u32(at + 42);
        // Names in the archive have no terminator, so the length must be passed.
        entry.name.assign(reinterpret_cast<const char*>(at + centralBytes), nameBytes);
        directory.entries.push_back(std::move(entry));
        at += centralBytes + nameBytes + extraBytes + commentBytes;
    }
    // Reached only when every entry was read; one damaged entry discards the whole list.
    directory.ok = true;
    return directory;
}

ZipData locateZipData(const std::uint8_t* data, std::size_t size, const ZipEntry& entry)
{
    ZipData found;
    if (entry.localHeader > size || size - entry.localHeader < localBytes ||
        u32(data + entry.localHeader) != localSignature) {
        found.problem = "its local header is missing or damaged";
        return found;
    }
    const std::uint8_t* local = data + entry.localHeader;
    // The name and extra lengths come from the local header because its extra field may differ
    // from the directory's. A header at 100 with an 8-byte name and no extra field puts the data
    // at 138.
    const std::size_t start = std::size_t(entry.localHeader) + localBytes + u16(local + 26) + u16(local + 28);
    // The packed size is the directory's, since a local header may leave it zero when the sizes
    // follow the data.
    if (start > size || size - start < entry.compressedSize) {
        found.problem = "its data run past the end of the archive (the file may be cut short)";
        return found;
    }
    found.ok = true;
    found.offset = start;
    return found;
}
