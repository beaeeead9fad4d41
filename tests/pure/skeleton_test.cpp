// morva-skeleton's pure parts: the PCX reader, the ZIP directory reader, which
// archive names may become files, and the marker names made from paths.
#include "marker_image.h"
#include "pack_rules.h"
#include "pcx_reader.h"
#include "textures/marker.h"
#include "zip_directory.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as PCX and ZIP both store numbers: 0x04034b50 through put32 becomes 50 4B 03 04.
// Bits above the sixteenth are dropped silently.
void put16(Bytes& out, unsigned value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(Bytes& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A PCX header as the format's documentation lays it out.
Bytes pcxHeader(unsigned width, unsigned height, unsigned bits, unsigned planes, unsigned bytesPerLine,
                const Bytes& sixteenColours = {})
{
    // The corners are inclusive, hence width - 1 and height - 1. The colours are padded to 48
    // bytes so that the plane count stays at offset 65 and the bytes per line at 66, where later
    // tests overwrite them.
    Bytes out = {0x0A, 5, 1, std::uint8_t(bits)};
    put16(out, 0);
    put16(out, 0);
    put16(out, width - 1);
    put16(out, height - 1);
    put16(out, 72);
    put16(out, 72);
    Bytes colours = sixteenColours;
    colours.resize(48, 0);
    out.insert(out.end(), colours.begin(), colours.end());
    out.push_back(0);
    out.push_back(std::uint8_t(planes));
    put16(out, bytesPerLine);
    put16(out, 1);
    out.resize(128, 0);
    return out;
}

// Bytes written as single bytes, or as runs of one where they would read as a count.
void literal(Bytes& out, const Bytes& bytes)
{
    // A byte of 0xC0 or more has both top bits set and would be read as a run length, so it goes
    // out as a run of one: 200 becomes C1 C8.
    for (std::uint8_t b : bytes) {
        if (b >= 0xC0)
            out.push_back(0xC1);
        out.push_back(b);
    }
}

struct Colour {
    std::uint8_t r, g, b, a;
    bool operator==(const Colour&) const = default;
};

Colour at(const PcxImage& image, unsigned x, unsigned y)
{
    // The image stores blue first, so the channels are swapped back here. Widening y before the
    // multiplication keeps the offset from wrapping in 32 bits. Coordinates aren't checked;
    // callers must stay inside the image.
    const std::uint8_t* p = image.bgra.data() + (std::size_t(y) * image.width + x) * 4;
    return {p[2], p[1], p[0], p[3]};
}

TEST(SkeletonPcx, ReadsTheMarkedTexturesItWritesBackAsTheirIndices)
{
    // The marker palette gives index i the red level i, so red is the index.
    for (auto [width, height] : {std::pair{64u, 64u}, {7u, 9u}, {1u, 40u}, {300u, 2u}}) {
        // A round trip: the indices read back from the encoded file must equal the pixels and
        // still carry the marker's text. The sizes include odd widths and one above 255.
        const Bytes pixels = markedPixels("city_brick", width, height);
        const Bytes file = encodePcx(pixels, width, height, markPalette());
        const PcxReading reading = readPcx(file.data(), file.size());
        ASSERT_TRUE(reading.ok) << width << "x" << height << ": " << reading.problem;
        ASSERT_EQ(reading.image.width, width);
        ASSERT_EQ(reading.image.height, height);
        EXPECT_TRUE(reading.image.indexed256());
        Bytes indices;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                indices.push_back(at(reading.image, x, y).r);
        EXPECT_EQ(indices, pixels) << width << "x" << height;
        EXPECT_EQ(parseMarker(indices.data(), indices.size()), "city_brick");
    }
}

TEST(SkeletonPcx, ReadsEveryOlderKind)
{
    struct Case {
        const char* what;
        unsigned width, height, bits, planes, bytesPerLine;
        Bytes colours;  // the header's 16
        Bytes lines;    // decoded, planes after one another in each line
        std::vector<Colour> want;
    };
    // Colour i starts at byte 3 * i: index 1 is 40, 50, 60 and index 2 is 70, 80, 90. pcxHeader
    // fills the missing colours with zeros.
    const Bytes sixteen = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
    // In the first case the bytes 1 to 6 are red 1 2, green 3 4 and blue 5 6, so the first pixel
    // is 1, 3, 5. In the four-bit case 0x21 is index 2 and then 1, the high half first. A lone
    // one-bit plane ignores the header's colours, and a fourth 8-bit plane becomes alpha, which is
    // 255 for the other kinds.
    const Case cases[] = {
        {"24-bit in three planes", 2, 2, 8, 3, 2, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {{1, 3, 5, 255}, {2, 4, 6, 255}, {7, 9, 11, 255}, {8, 10, 12, 255}}},
        {"32-bit in four planes", 1, 1, 8, 4, 1, {}, {200, 100, 50, 0}, {{200, 100, 50, 0}}},
        {"one bit: black and white", 3, 1, 1, 1, 2, sixteen, {0b10100000, 0}, {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
        {"four bits, the header's colours", 2, 1, 4, 1, 2, sixteen, {0x21, 0}, {{70, 80, 90, 255}, {40, 50, 60, 255}}},
        {"one bit in four planes", 2, 1, 1, 4, 2, sixteen, {0x80, 0, 0x40, 0, 0, 0, 0, 0},
         {{40, 50, 60, 255}, {70, 80, 90, 255}}},  // plane p is bit p: indices 1 and 2
    };
    for (const Case& c : cases) {
        Bytes file = pcxHeader(c.width, c.height, c.bits, c.planes, c.bytesPerLine, c.colours);
        literal(file, c.lines);
        const PcxReading reading = readPcx(file.data(), file.size());
        ASSERT_TRUE(reading.ok) << c.what << ": " << reading.problem;
        EXPECT_FALSE(reading.image.indexed256()) << c.what;
        for (unsigned i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(at(reading.image, i % c.width, i / c.width), c.want[i]) << c.what << ", pixel " << i;
    }
}

// A decoder that dropped the rest of a run at the end of a line would lose the third 7 and read 9
// into the second line's first pixel.
TEST(SkeletonPcx, ReadsRunsThatCrossFromOneLineIntoTheNext)
{
    Bytes file = pcxHeader(2, 2, 8, 1, 2);
    file.insert(file.end(), {0xC3, 7, 9});  // three 7s: the first line and the next's first pixel
    // The palette is the file's last 769 bytes: the mark 0x0C and 256 colours of three bytes. Only
    // the reds of entries 7 and 9 are set, so a pixel's red shows which index it had.
    file.push_back(0x0C);
    Bytes palette(768, 0);
    palette[7 * 3] = 70;
    palette[9 * 3] = 90;
    file.insert(file.end(), palette.begin(), palette.end());
    const PcxReading reading = readPcx(file.data(), file.size());
    ASSERT_TRUE(reading.ok) << reading.problem;
    EXPECT_EQ(at(reading.image, 1, 0).r, 70);
    EXPECT_EQ(at(reading.image, 0, 1).r, 70);
    EXPECT_EQ(at(reading.image, 1, 1).r, 90);
}

TEST(SkeletonPcx, RefusesDamagedFilesSayingWhy)
{
    const Bytes good = encodePcx(markedPixels("x", 8, 8), 8, 8, markPalette());
    // Works on a copy of a readable file and changes one byte, so a refusal can have only that
    // cause.
    auto changed = [&](std::size_t offset, std::uint8_t value) {
        Bytes bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes file;
        const char* says;
    };
    Bytes noPalette = good;
    noPalette[noPalette.size() - 769] = 0;
    Bytes countAtEnd = pcxHeader(4, 1, 8, 1, 4);
    countAtEnd.push_back(0xC4);
    // This and the next are bare headers, so the reader must judge the size before it decodes, or
    // it would complain of a short file. 8192 by 8192 passes the limit on each side but has
    // 67108864 pixels, more than the 16777216 allowed.
    Bytes huge = pcxHeader(9000, 1, 8, 1, 9000);
    Bytes wideAndTall = pcxHeader(8192, 8192, 8, 1, 8192);
    const Case cases[] = {
        {"a header cut short", Bytes(good.begin(), good.begin() + 100), "shorter than a PCX header"},
        {"no ZSoft byte", changed(0, 0x0B), "not a PCX file"},
        {"an unknown encoding", changed(2, 2), "unknown PCX encoding"},
        {"corners the wrong way", changed(8, 0xFF) /* x max 0x00FF > x min */, nullptr},
        {"two planes of 8 bits", changed(65, 2), "no kind of PCX picture"},
        {"three bits", changed(3, 3), "no kind of PCX picture"},
        {"lines too short", changed(66, 3), "cannot hold"},
        {"no palette at the end", noPalette, "no 256-colour palette"},
        {"a count byte with nothing after it", countAtEnd, "cut short"},
        {"a side beyond 8192", huge, "larger than a game texture"},
        {"more pixels than 4096x4096", wideAndTall, "larger than a game texture"},
    };
    for (const Case& c : cases) {
        const PcxReading reading = readPcx(c.file.data(), c.file.size());
        if (!c.says)
            continue;
        EXPECT_FALSE(reading.ok) << c.what;
        EXPECT_NE(reading.problem.find(c.says), std::string::npos) << c.what << ": " << reading.problem;
    }
    Bytes reversed = pcxHeader(8, 8, 8, 1, 8);
    // The corners have to be compared before they are subtracted: 7 - 9 + 1 in unsigned arithmetic
    // gives a huge width, and the message would then be about the size.
    reversed[4] = 9;  // x min 9 beyond x max 7
    EXPECT_NE(readPcx(reversed.data(), reversed.size()).problem.find("wrong way round"), std::string::npos);
}

TEST(SkeletonPcx, EveryCutOfAFileIsRefused)
{
    const Bytes good = encodePcx(markedPixels("x", 16, 12), 16, 12, markPalette());
    // The cuts run from an empty file to one that lacks its last byte. Even that one has to be
    // noticed: the palette mark is then no longer 769 bytes from the end.
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(readPcx(good.data(), size).ok) << "cut to " << size << " of " << good.size() << " bytes";
}

// A ZIP archive of stored entries, laid out as the format's documentation says.
struct ZipEntryMade {
    std::string name;
    std::string data;
};

// Local headers and data go straight into the archive while the directory is gathered beside them;
// the directory and the end record then follow. The end record takes 22 bytes plus the comment.
Bytes makeZip(const std::vector<ZipEntryMade>& entries, const std::string& comment = {})
{
    Bytes out, directory;
    for (const ZipEntryMade& e : entries) {
        // Taken before the local header is written, as the directory entry must point at that
        // header's first byte.
        const std::uint32_t offset = std::uint32_t(out.size());
        for (Bytes* header : {&out, &directory}) {
            const bool central = header == &directory;
            put32(*header, central ? 0x02014b50 : 0x04034b50);
            if (central)
                put16(*header, 20);  // made by
            put16(*header, 20);      // needed
            put16(*header, 0);       // flags
            put16(*header, 0);       // stored
            put32(*header, 0);       // time, date
            // A fixed number, not a checksum of the data. One test checks that it is read back
            // unchanged.
            put32(*header, 0x12345678);
            put32(*header, std::uint32_t(e.data.size()));
            put32(*header, std::uint32_t(e.data.size()));
            put16(*header, unsigned(e.name.size()));
            put16(*header, 0);  // extra
            if (central) {
                put16(*header, 0);  // comment
                put16(*header, 0);  // disk
                put16(*header, 0);  // internal attributes
                put32(*header, 0);  // external attributes
                put32(*header, offset);
            }
            header->insert(header->end(), e.name.begin(), e.name.end());
        }
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    const std::uint32_t directoryOffset = std::uint32_t(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, unsigned(entries.size()));
    put16(out, unsigned(entries.size()));
    put32(out, std::uint32_t(directory.size()));
    put32(out, directoryOffset);
    put16(out, unsigned(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

std::string dataOf(const Bytes& zip, const ZipEntry& entry)
{
    // A refusal comes back as text, so a failed comparison prints the reason. The compressedSize
    // bytes cut out below are the content itself only because the entries are stored uncompressed.
    const ZipData data = locateZipData(zip.data(), zip.size(), entry);
    if (!data.ok)
        return "refused: " + data.problem;
    return std::string(zip.begin() + std::ptrdiff_t(data.offset),
                       zip.begin() + std::ptrdiff_t(data.offset + entry.compressedSize));
}

TEST(SkeletonZip, ReadsTheDirectoryAndFindsEachEntrysBytes)
{
    // The second comment contains the end record's own signature. A search from the back of the
    // file meets that one first and has to see that it isn't a real record.
    for (const std::string comment : {"", "a comment that says PK\x05\x06 inside it"}) {
        const Bytes zip = makeZip({{"fam/", ""}, {"fam/city/brick.pcx", "brick bytes"}, {"sky.gif", "sky"}}, comment);
        const ZipDirectory directory = readZipDirectory(zip.data(), zip.size());
        ASSERT_TRUE(directory.ok) << directory.problem;
        ASSERT_EQ(directory.entries.size(), 3u);
        EXPECT_TRUE(directory.entries[0].folder());
        EXPECT_EQ(directory.entries[1].name, "fam/city/brick.pcx");
        EXPECT_EQ(directory.entries[1].crc, 0x12345678u);
        EXPECT_EQ(dataOf(zip, directory.entries[1]), "brick bytes");
        EXPECT_EQ(dataOf(zip, directory.entries[2]), "sky");
    }
}

TEST(SkeletonZip, EveryCutOfAnArchiveIsRefused)
{
    const Bytes zip = makeZip({{"a.pcx", "0123456789"}, {"b.gif", "abcdef"}});
    for (std::size_t size = 0; size < zip.size(); ++size)
        EXPECT_FALSE(readZipDirectory(zip.data(), size).ok) << "cut to " << size << " of " << zip.size();
}

TEST(SkeletonZip, RefusesDirectoriesThatPointOutsideTheArchive)
{
    const Bytes good = makeZip({{"a.pcx", "0123456789"}});
    // Without a comment the end record is the last 22 bytes. In it, offset 4 is the disk number, 8
    // and 10 count the entries on this disk and in total, 12 is the directory's length and 16 its
    // offset.
    const std::size_t end = good.size() - 22;
    auto withU32 = [&](std::size_t offset, std::uint32_t value) {
        Bytes bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
        return bytes;
    };
    auto withU16 = [&](std::size_t offset, unsigned value) {
        Bytes bytes = good;
        bytes[offset] = std::uint8_t(value);
        bytes[offset + 1] = std::uint8_t(value >> 8);
        return bytes;
    };
    // Reads only the low 16 bits of the directory's offset, enough for this archive: the directory
    // starts at 30 + 5 + 10 = 45.
    const std::size_t central = std::size_t(good[end + 16]) | std::size_t(good[end + 17]) << 8;
    struct Case {
        const char* what;
        Bytes zip;
        const char* says;
    };
    // Raising only the total to 2 makes the two counts disagree, which reads as a split archive;
    // raising both sends the reader after a second entry that isn't there. The name's length is at
    // central + 28. An offset of 0xFFFFFFFF is how ZIP64 says that the real one is kept elsewhere.
    const Case cases[] = {
        {"the directory's offset past the end", withU32(end + 16, 0x7FFFFFF0), "outside the archive"},
        {"the directory's length past the end", withU32(end + 12, 0x10000), "outside the archive"},
        {"more entries counted than there are", withU16(end + 10, 2), "several disks"},
        {"more entries on this disk than there are", [&] {
             Bytes b = withU16(end + 10, 2);
             b[end + 8] = 2;
             return b;
         }(), "damaged"},
        {"a name running past the directory", withU16(central + 28, 500), "runs past"},
        {"a ZIP64 archive", withU32(end + 16, 0xFFFFFFFF), "ZIP64"},
        {"a split archive", withU16(end + 4, 1), "several disks"},
        {"no end record", Bytes(100, 0), "no ZIP directory"},
    };
    for (const Case& c : cases) {
        const ZipDirectory directory = readZipDirectory(c.zip.data(), c.zip.size());
        EXPECT_FALSE(directory.ok) << c.what;
        EXPECT_NE(directory.problem.find(c.says), std::string::npos) << c.what << ": " << directory.problem;
    }
}

TEST(SkeletonZip, RefusesEntriesWhoseBytesLieOutsideTheArchive)
{
    const Bytes zip = makeZip({{"a.pcx", "0123456789"}});
    const ZipDirectory directory = readZipDirectory(zip.data(), zip.size());
    ASSERT_TRUE(directory.ok);
    ZipEntry entry = directory.entries[0];
    // No local header starts at 1, and the last 10 bytes can't hold one, which takes 30.
    // 0xFFFFFFFF + 30 would wrap to 29 in 32 bits, so the bounds check must not be done that way.
    for (std::uint32_t offset : {1u, 0x7FFFFFFFu, 0xFFFFFFFFu, std::uint32_t(zip.size() - 10)}) {
        entry.localHeader = offset;
        EXPECT_FALSE(locateZipData(zip.data(), zip.size(), entry).ok) << "local header at " << offset;
    }
    // Starts again from the good entry, so that only the size is wrong. The data begins at offset
    // 35, so a length equal to the whole archive runs 35 bytes past its end.
    entry = directory.entries[0];
    for (std::uint32_t size : {std::uint32_t(zip.size()), 0xFFFFFFFFu}) {
        entry.compressedSize = size;
        EXPECT_FALSE(locateZipData(zip.data(), zip.size(), entry).ok) << "compressed size " << size;
    }
}

TEST(SkeletonPaths, OnlyPlainRelativePathsBecomeFiles)
{
    // These only resemble forbidden names: dots inside a longer name, con with more text after it,
    // com10 beyond COM9. They must pass, or good archives would lose files.
    for (const char* safe : {"a.pcx", "fam/city/brick.pcx", "a.b/c.pcx", "..a/b..pcx", "con-x.pcx", "com10.pcx",
                             "Ünïcode/ß.pcx"})
        EXPECT_EQ(unsafePathProblem(safe), std::nullopt) << safe;
    // Each path is paired with text that the message must contain. Windows drops dots and spaces
    // at the end of a name, so 'a.' would become a different folder. The control-character string
    // is in two pieces because \x01b would be read as one escape.
    const std::pair<const char*, const char*> unsafe[] = {
        {"", "empty"},
        {"../evil.pcx", "'..'"},
        {"a/../../b.pcx", "'..'"},
        {"a/..", "'..'"},
        {"./a.pcx", "'.'"},
        {"/abs.pcx", "absolute"},
        {"\\abs.pcx", "backslash"},
        {"a\\..\\..\\b.pcx", "backslash"},
        {"C:/x.pcx", "':'"},
        {"c:x.pcx", "':'"},
        {"x.pcx:stream", "':'"},
        {"a//b.pcx", "empty folder"},
        {"a/", "empty folder"},
        {"nul.pcx", "device"},
        {"NUL", "device"},
        {"fam/COM1/x.pcx", "device"},
        {"lpt9.gif", "device"},
        {"conout$.bmp", "device"},
        {"a./b.pcx", "drops"},
        {"a /b.pcx", "drops"},
        {"a\x01" "b.pcx", "refuses"},
        {"a?b.pcx", "refuses"},
        {"a*.pcx", "refuses"},
        {"a<b>.pcx", "refuses"},
    };
    for (const auto& [path, says] : unsafe) {
        const auto problem = unsafePathProblem(path);
        ASSERT_TRUE(problem.has_value()) << path;
        EXPECT_NE(problem->find(says), std::string::npos) << path << ": " << *problem;
    }
}

TEST(SkeletonPaths, KnowsTheImagesByTheirExtension)
{
    EXPECT_EQ(imageKindOf("fam/city/brick.pcx"), ImageKind::pcx);
    EXPECT_EQ(imageKindOf("a/B.PCX"), ImageKind::pcx);
    EXPECT_EQ(imageKindOf("sky.Gif"), ImageKind::gif);
    EXPECT_EQ(imageKindOf("x.bmp"), ImageKind::bmp);
    for (const char* other : {"x.png", "x.pcx.txt", "pcx", "a.pcx/b", "x.", "readme"})
        EXPECT_EQ(imageKindOf(other), ImageKind::none) << other;
}

TEST(SkeletonPaths, TellsCutAndMislabelledGifAndBmpFiles)
{
    const Bytes bmp = encodeBmp(markedPixels("x", 5, 5), 5, 5, markPalette());
    const Bytes gif = encodeGif(markedPixels("x", 5, 5), 5, 5, markPalette());
    EXPECT_EQ(cutShortProblem(ImageKind::bmp, bmp.data(), bmp.size()), std::nullopt);
    EXPECT_EQ(cutShortProblem(ImageKind::gif, gif.data(), gif.size()), std::nullopt);
    // value_or turns a missing problem into empty text, in which find gives npos, so the check
    // fails instead of reading an empty optional.
    EXPECT_NE(cutShortProblem(ImageKind::bmp, bmp.data(), bmp.size() - 1).value_or("").find("cut short"),
              std::string::npos);
    EXPECT_NE(cutShortProblem(ImageKind::gif, gif.data(), gif.size() - 1).value_or("").find("cut short"),
              std::string::npos);
    EXPECT_NE(cutShortProblem(ImageKind::gif, bmp.data(), bmp.size()).value_or("").find("not a GIF"),
              std::string::npos);
    EXPECT_NE(cutShortProblem(ImageKind::bmp, gif.data(), gif.size()).value_or("").find("not a BMP"),
              std::string::npos);
    EXPECT_EQ(cutShortProblem(ImageKind::pcx, bmp.data(), 3), std::nullopt) << "PCX is the PCX reader's to judge";
}

std::vector<std::string> names(const std::vector<std::string>& paths, std::size_t capacity = markerNameLimit)
{
    return makeMarkerNames(paths, std::vector<std::size_t>(paths.size(), capacity));
}

TEST(SkeletonNames, AreTheFileAfterItsFolder)
{
    EXPECT_EQ(names({"fam/city/brick.pcx"}), std::vector<std::string>{"city_brick"});
    EXPECT_EQ(names({"city/brick.pcx"}), std::vector<std::string>{"city_brick"});
    EXPECT_EQ(names({"stone.pcx"}), std::vector<std::string>{"stone"});
    // Letters are lowered and a run of other characters becomes one underscore, with none left at
    // the end: 'Old Wall (2)' gives old_wall_2. Letters outside ASCII aren't kept, so a folder
    // named only ß adds nothing.
    EXPECT_EQ(names({"Fam/Old Wall (2).PCX"}), std::vector<std::string>{"fam_old_wall_2"});
    EXPECT_EQ(names({"ß/ünï.gif"}), std::vector<std::string>{"n"});
    EXPECT_EQ(names({"ß/ü.gif"}), std::vector<std::string>{"texture"}) << "nothing of the name is kept";
    EXPECT_EQ(names({"con.pcx"}), std::vector<std::string>{"con_"}) << "never a device's name";
    EXPECT_EQ(names({"a/nul.pcx"}), std::vector<std::string>{"a_nul"});
}

TEST(SkeletonNames, TakeMoreFoldersThenTheExtensionThenANumberWhereShared)
{
    EXPECT_EQ(names({"obj/txt16/foo.pcx", "mesh/txt16/foo.pcx", "fam/city/brick.pcx"}),
              (std::vector<std::string>{"obj_txt16_foo", "mesh_txt16_foo", "city_brick"}));
    EXPECT_EQ(names({"fam/city/brick.pcx", "fam/city/brick.gif"}),
              (std::vector<std::string>{"city_brick_pcx", "city_brick"}));
    // Where folders can't tell paths apart, the one that sorts first by its bytes keeps the short
    // name, whatever its place in the list. In the next check space sorts before the dot and the
    // dot before the underscore, so 'x.y' takes the extension and 'x_y' is left with the number.
    EXPECT_EQ(names({"a/x y.pcx", "a/x_y.pcx", "a/X-Y.pcx", "a/x-y.pcx"}),
              (std::vector<std::string>{"a_x_y", "a_x_y_pcx", "a_x-y", "a_x-y_pcx"}));
    EXPECT_EQ(names({"a/x y.pcx", "a/x_y.pcx", "a/x.y.pcx"}),
              (std::vector<std::string>{"a_x_y", "a_x_y_2", "a_x_y_pcx"}));
    EXPECT_EQ(names({"a/b.pcx", "a/b.gif", "a/b_gif.pcx"}),
              (std::vector<std::string>{"a_b_pcx", "a_b", "a_b_gif"}))
        << "a name made for a shared one never takes another image's own";
}

TEST(SkeletonNames, FitTheirMarkerAndStayUniqueAndReadable)
{
    std::vector<std::string> paths;
    const std::string longFolder(200, 'f');
    // The long paths have only three endings, so each comes up ten times, and wall and WALL differ
    // only in case. Cutting to 12 or 3 characters also removes those endings, so names have to be
    // made unique after cutting.
    for (int i = 0; i < 30; ++i) {
        paths.push_back(longFolder + "/" + std::string(120, 'n') + std::to_string(i % 3) + ".pcx");
        paths.push_back("x/" + std::to_string(i) + "/wall.gif");
        paths.push_back("Y/" + std::to_string(i) + "/WALL.gif");
    }
    for (std::size_t capacity : {markerNameLimit, std::size_t(12), std::size_t(3)}) {
        const std::vector<std::string> made = names(paths, capacity);
        std::set<std::string> unique(made.begin(), made.end());
        EXPECT_EQ(unique.size(), made.size()) << "capacity " << capacity;
        for (const std::string& name : made) {
            EXPECT_LE(name.size(), capacity) << name;
            EXPECT_EQ(markNameProblem(name), std::nullopt) << name;
            EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-"), std::string::npos) << name;
        }
    }
}

TEST(SkeletonNames, AreEmptyWhenTheMarkerHasNoRoomForAnotherName)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i)
        paths.push_back(std::string(1, char('a' + i % 26)) + std::to_string(i) + "/a.pcx");
    // With one character, the alphabet checked above offers 26 + 10 + 2 = 38 names, too few for 40
    // paths, so some must come back empty. Empty names stay out of the set and may repeat; the
    // others must differ.
    const std::vector<std::string> made = names(paths, 1);
    std::set<std::string> unique;
    for (const std::string& name : made) {
        if (!name.empty()) {
            EXPECT_TRUE(unique.insert(name).second) << name;
        }
    }
    EXPECT_LT(unique.size(), made.size());
    EXPECT_GT(unique.size(), 20u);
}

TEST(SkeletonManifest, QuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(manifestLine({"city_brick", "fam\\city\\brick.pcx", "64", "64"}), "city_brick,fam\\city\\brick.pcx,64,64\r\n");
    // This field has both a comma and quotes, so it is wrapped in quotes and each inner one is
    // doubled. The backslashes in the line above need no quoting.
    EXPECT_EQ(manifestLine({"a", "x, \"y\".pcx"}), "a,\"x, \"\"y\"\".pcx\"\r\n");
}

}  // namespace
