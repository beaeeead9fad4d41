/*
 * Turns plain strings and bytes into the checker's decisions and the text it prints; nothing here
 * opens a file or calls the system. File names are matched against a caller's list of extensions,
 * whose order carries through to the order of a name's files. The sniffed format of a file's first
 * bytes is compared, as a word, with the format its extension stands for. Functions that look for
 * a problem answer with a sentence, and an empty string means there is none. No changeable state
 * is shared, so the calls depend on one another only through the values passed on.
 */
#include "pack_check.h"

#include "textures/marker.h"

#include <algorithm>
#include <cctype>
#include <map>

const char checkUsage[] =
    "usage: morva-check [TEXTUREPATH]\n"
    "  Loads every replacement texture the game would find as the game would, and\n"
    "  prints, for each name, the file used or why each file was refused, then\n"
    "  every entry the game never uses. The game opens TEXTUREPATH followed by a\n"
    "  marker's name and an extension, so a folder needs its last backslash\n"
    "  (res\\pack\\). The default is the game's own: TexturePath in .\\morva.ini,\n"
    "  else res\\morva\\. Exit status 0 when every name loads whole, 1 when one\n"
    "  does not, a file is misnamed or nothing is usable, 2 for bad arguments.\n";

CheckCommand readCheckArguments(const std::vector<std::string>& arguments)
{
    // The kind starts as refuse, so a branch that sets only a message and returns is a refusal.
    CheckCommand command;
    if (arguments.size() > 1) {
        command.message = "one TexturePath at most";
        return command;
    }
    if (arguments.empty()) {
        command.kind = CheckCommand::check;
        return command;
    }
    const std::string& argument = arguments.front();
    if (argument == "-h" || argument == "--help" || argument == "/?") {
        command.kind = CheckCommand::help;
        return command;
    }
    // This must come before front() below, which is undefined on an empty string. An empty
    // texturePath would also read as no argument at all.
    if (argument.empty()) {
        command.message = "the TexturePath is an empty name";
        return command;
    }
    if (argument.front() == '-') {
        command.message = "unknown option " + argument;
        return command;
    }
    // Taken as it is, as the game takes its TexturePath: nothing is added.
    command.kind = CheckCommand::check;
    command.texturePath = argument;
    return command;
}

TexturePathParts splitTexturePath(const std::string& texturePath)
{
    const std::size_t at = texturePath.find_last_of("\\/:");
    if (at == std::string::npos)
        return {{}, texturePath};
    return {texturePath.substr(0, at + 1), texturePath.substr(at + 1)};
}

std::string texturePathWarning(const std::string& texturePath)
{
    if (texturePath.empty() || texturePath.back() == '\\' || texturePath.back() == '/')
        return {};
    return "warning: TexturePath " + texturePath + " does not end in a backslash: the game puts each name straight "
           "after it, so for a texture named stone it opens " + texturePath + "stone.tga, not " + texturePath +
           "\\stone.tga; write " + texturePath + "\\ to use the folder";
}

namespace {

std::string lower(std::string text)
{
    // The cast matters because tolower is undefined for negative values, which bytes above 127 can
    // be. The length never changes, so offsets found in the lowered text also fit the original.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(const std::string& text, const std::string& end)
{
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // ending. Letter case counts here, so callers lower both sides.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The formats the library loads, by the extension it tries for each.
struct NamedFormat {
    const char* extension;
    const char* format;
};
// Extensions must be lower case, since the lookup lowers only its argument. The format words must
// match those sniffedFormat returns, because misnamedProblem compares the two.
constexpr NamedFormat namedFormats[] = {
    {".tga", "TGA"}, {".bmp", "BMP"}, {".dds", "DDS"}, {".avi", "AVI"}, {".png", "PNG"}, {".jpg", "JPEG"},
};

std::string formatOfExtension(const std::string& extension)
{
    for (const NamedFormat& named : namedFormats)
        if (lower(extension) == named.extension)
            return named.format;
    return {};
}

// "TGA, BMP, DDS, PNG or JPEG": the still formats among the extensions.
std::string stillFormatsInWords(const std::vector<std::string>& extensions)
{
    std::vector<std::string> formats;
    // Video is left out because the list serves as advice on what to convert a picture to;
    // extensions without a known format are skipped.
    for (const std::string& extension : extensions)
        if (const std::string format = formatOfExtension(extension); !format.empty() && format != "AVI")
            formats.push_back(format);
    std::string words;
    for (std::size_t i = 0; i < formats.size(); ++i)
        words += (i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ") + formats[i];
    return words;
}

}  // namespace

std::vector<IgnoredEntry> ignoredPackEntries(const std::vector<PackEntry>& entries,
                                             const std::vector<std::string>& extensions)
{
    std::string tried;
    for (std::size_t i = 0; i < extensions.size(); ++i)
        tried += (i == 0 ? "" : i + 1 == extensions.size() ? " and " : ", ") + extensions[i];
    std::vector<IgnoredEntry> ignored;
    for (const PackEntry& entry : entries) {
        // Tested before the extension, so a folder called stone.tga is reported as a folder and
        // not passed over as a replacement.
        if (entry.folder) {
            ignored.push_back({entry.name + "\\", "a folder: the game opens only the files directly in the texture "
                                                   "folder",
                               false});
            continue;
        }
        const std::string lowered = lower(entry.name);
        // The same ending test as in groupPackFiles: given the same extensions, a file is either
        // grouped there or reported here, never both.
        if (std::any_of(extensions.begin(), extensions.end(),
                        [&](const std::string& extension) { return endsWith(lowered, lower(extension)); }))
            continue;
        // The 5 below is the length of .jpeg, and the cut is made in the original spelling:
        // Stone.JPEG becomes Stone.jpg.
        if (endsWith(lowered, ".jpeg")) {
            ignored.push_back({entry.name,
                               "the game looks for .jpg, not .jpeg: rename it to " +
                                   entry.name.substr(0, entry.name.size() - 5) + ".jpg",
                               true});
            continue;
        }
        ignored.push_back({entry.name, "not a replacement file: the game opens only " + tried + " files", false});
    }
    return ignored;
}

std::string sniffedFormat(const unsigned char* bytes, std::size_t size)
{
    // The magic's length is counted up to its first zero byte, so a magic cannot contain one. Size
    // is checked before any byte is read, so a short or empty buffer simply does not match.
    const auto startsWith = [&](const char* magic, std::size_t at = 0) {
        const std::size_t length = std::char_traits<char>::length(magic);
        return size >= at + length && std::equal(magic, magic + length, bytes + at,
                                                 [](char m, unsigned char b) { return static_cast<unsigned char>(m) == b; });
    };
    if (startsWith("\x89PNG\r\n\x1a\n"))
        return "PNG";
    if (startsWith("\xff\xd8\xff"))
        return "JPEG";
    if (startsWith("DDS "))
        return "DDS";
    if (startsWith("GIF87a") || startsWith("GIF89a"))
        return "GIF";
    // A RIFF file holds its size in bytes 4 to 7 and its kind from byte 8, so both marks are
    // needed: a sound file also starts with RIFF.
    if (startsWith("RIFF") && startsWith("AVI ", 8))
        return "AVI";
    if (startsWith("BM"))
        return "BMP";
    // PCX: its maker byte, a known version, run-length or plain pixels, 1 to 8 bits.
    if (size >= 4 && bytes[0] == 0x0A && (bytes[1] <= 5 && bytes[1] != 1) && bytes[2] <= 1 &&
        (bytes[3] == 1 || bytes[3] == 2 || bytes[3] == 4 || bytes[3] == 8))
        return "PCX";
    // TGA has no magic bytes: a header whose colour map, image type and depth
    // are ones the form allows, with a colour map exactly for the mapped types.
    if (size >= 18) {
        const unsigned mapType = bytes[1], imageType = bytes[2], depth = bytes[16];
        // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3; only 1 and 9 use a colour
        // map.
        const bool mapped = imageType == 1 || imageType == 9;
        const bool knownType = mapped || imageType == 2 || imageType == 3 || imageType == 10 || imageType == 11;
        const bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
        // Type 2 at 24 bits with map type 0 passes, as neither side is mapped; type 1 with map
        // type 0 does not.
        if (mapType <= 1 && knownType && knownDepth && (mapType == 1) == mapped)
            return "TGA";
    }
    return {};
}

std::string misnamedProblem(const std::string& file, const std::string& sniffed,
                            const std::vector<std::string>& extensions)
{
    const std::size_t dot = file.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : lower(file.substr(dot));
    // Formats are compared, not extensions. Unknown content gives no advice, since nothing shows
    // the name to be wrong.
    if (sniffed.empty() || formatOfExtension(extension) == sniffed)
        return {};
    const std::string named = (sniffed == "AVI" ? "an " : "a ") + sniffed + " file named " + extension;
    // A format the game loads needs only a new name: PNG bytes in stone.tga give "rename it to
    // .png". GIF and PCX match no extension and fall through to the advice to convert.
    for (const std::string& candidate : extensions)
        if (formatOfExtension(candidate) == sniffed)
            return named + ": rename it to " + lower(candidate);
    return named + ": the game loads no " + sniffed + " files; convert it to " + stillFormatsInWords(extensions);
}

// Stone.TGA and stone.png become one entry, named after whichever comes first in files, with its
// files in the order of extensions.
std::vector<PackName> groupPackFiles(const std::vector<std::string>& files,
                                     const std::vector<std::string>& extensions)
{
    struct Found {
        std::string name;
        std::vector<std::string> byFormat;  // one slot per extension
    };
    std::map<std::string, Found> names;  // by lower-case name: alphabetical, letter case ignored
    for (const std::string& file : files) {
        const std::string lowered = lower(file);
        for (std::size_t format = 0; format < extensions.size(); ++format) {
            const std::string extension = lower(extensions[format]);
            // The size test guards the subtraction on the next line from wrapping.
            if (lowered.size() < extension.size() ||
                lowered.compare(lowered.size() - extension.size(), extension.size(), extension) != 0)
                continue;
            const std::string name = file.substr(0, file.size() - extension.size());
            Found& found = names[lower(name)];
            // An empty slot list marks an entry the map has just made. The first file fixes the
            // spelling shown, and the resize makes the indexing below valid.
            if (found.byFormat.empty()) {
                found.name = name;
                found.byFormat.resize(extensions.size());
            }
            // Should two files differ only in letter case, the later one takes the slot.
            found.byFormat[format] = file;
            break;
        }
    }
    std::vector<PackName> grouped;
    for (auto& [key, found] : names) {
        PackName entry{found.name, {}};
        // Empty slots are skipped, so the first file listed is the first one tried. An entry
        // exists only because a file matched, so its list is never empty.
        for (const std::string& file : found.byFormat)
            if (!file.empty())
                entry.files.push_back(file);
        grouped.push_back(std::move(entry));
    }
    return grouped;
}

std::string unreachableNameProblem(const std::string& name)
{
    // The length is in bytes, not characters, and a name of exactly the limit passes.
    if (name.size() > markerNameLimit)
        return "the name is " + std::to_string(name.size()) + " bytes long; a marker holds at most " +
               std::to_string(markerNameLimit);
    if (name.find('\1') != std::string::npos)
        return "the name holds a byte 01, which ends the name in a marker";
    return {};
}

std::string shownName(const std::string& name)
{
    constexpr std::size_t shown = 40;
    // The marker's limit decides whether to cut, not the 40: a name within the limit is shown
    // whole, however wide it makes its column.
    if (name.size() <= markerNameLimit)
        return name;
    return name.substr(0, shown) + "...";
}

FormatAndNote splitLoadText(const std::string& text)
{
    // Only the first separator splits, so a note may itself contain "; ".
    const std::size_t at = text.find("; ");
    if (at == std::string::npos)
        return {text, {}};
    return {text.substr(0, at), text.substr(at + 2)};
}

std::string formatTable(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t column = 0; column < row.size(); ++column) {
            // Rows may differ in length. Columns are visited in order, so adding one width at a
            // time is enough.
            if (widths.size() <= column)
                widths.push_back(0);
            widths[column] = std::max(widths[column], row[column].size());
        }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            // The width is at least the cell's size, so the subtraction cannot wrap: a 2-byte cell
            // in a column 6 wide gets 6 spaces.
            if (column + 1 < row.size())
                line.append(widths[column] - row[column].size() + 2, ' ');
        }
        // Empty cells at the end of a row leave only the padding before them, which is removed
        // here; a row of empty cells becomes a blank line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + '\n';
    }
    return text;
}
