#pragma once
// The directory of a ZIP archive (the game's .crf files are ZIP archives),
// read from the whole archive in memory with every offset and length checked
// against its size. Only what the directory says; inflating an entry is the
// caller's (zlib). Free of Windows headers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ZipEntry {
    std::string name;  // the bytes the archive gives, '/' between folders
    bool utf8 = false;  // the name is UTF-8 (flag bit 11); otherwise code page 437
    std::uint16_t flags = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    std::uint32_t localHeader = 0;  // offset of the entry's local header
    bool folder() const { return !name.empty() && name.back() == '/'; }
    bool encrypted() const { return flags & 1; }
};

struct ZipDirectory {
    bool ok = false;
    std::vector<ZipEntry> entries;  // in the directory's order
    std::string problem;            // when not ok: why the archive cannot be read
};

ZipDirectory readZipDirectory(const std::uint8_t* data, std::size_t size);

// Where an entry's compressed bytes lie: after its local header, all of them
// inside the archive.
struct ZipData {
    bool ok = false;
    std::size_t offset = 0;
    std::string problem;
};

ZipData locateZipData(const std::uint8_t* data, std::size_t size, const ZipEntry& entry);
