#pragma once
// The pure parts of morva-check, the texture-pack checker: its command line,
// which files of a folder make which replacement names, which names a game
// texture's marker could never ask for, and the table it prints. Free of
// Windows headers, so all of it is tested natively as well as under Wine.

#include <cstddef>
#include <string>
#include <vector>

struct CheckCommand {
    enum Kind { check, help, refuse } kind = refuse;
    std::string texturePath;  // for check: as given, or empty for the game's own (from .\morva.ini)
    std::string message;      // for refuse: what is wrong, one line
};

// The arguments after the program's own name: none (the game's own
// TexturePath) or one TexturePath.
CheckCommand readCheckArguments(const std::vector<std::string>& arguments);

// The game puts a marker's name straight after its TexturePath: the files it
// opens lie in `folder` (the path up to its last '\', '/' or ':'; empty for
// the current folder) and their names begin with `prefix` (the rest).
struct TexturePathParts {
    std::string folder;
    std::string prefix;
};
TexturePathParts splitTexturePath(const std::string& texturePath);

// A warning for a TexturePath that does not end in a separator, or empty.
std::string texturePathWarning(const std::string& texturePath);

extern const char checkUsage[];

// One replacement name and the files that could stand for it, in the order
// the library tries them.
struct PackName {
    std::string name;                // the file name without its extension, as the folder spells it
    std::vector<std::string> files;  // whole file names
};

// The files whose extension is one of `extensions` (letter case ignored, as
// the platform opens files), grouped by the name before that extension
// (letter case ignored too), names in alphabetical order, each name's files
// in the order of `extensions`. Other files are no replacements and are left out.
std::vector<PackName> groupPackFiles(const std::vector<std::string>& files,
                                     const std::vector<std::string>& extensions);

// One entry of the texture folder whose name begins with the TexturePath's
// prefix, the prefix taken off (a folder's name as the folder lists it).
struct PackEntry {
    std::string name;
    bool folder = false;
};

// An entry the game never opens, and why. `mistake`: a file plainly meant as
// a replacement under a name the game never asks for, which fails the check.
struct IgnoredEntry {
    std::string name;
    std::string reason;
    bool mistake = false;
};

// The entries no replacement name uses: folders, and files whose extension
// is none of `extensions`; in the order given.
std::vector<IgnoredEntry> ignoredPackEntries(const std::vector<PackEntry>& entries,
                                             const std::vector<std::string>& extensions);

// The image or video format the first bytes of a file hold, by its magic
// bytes: "PNG", "JPEG", "DDS", "BMP", "GIF", "PCX", "AVI", or "TGA" for a
// header that is none of these and reads as a TGA one; empty when none.
std::string sniffedFormat(const unsigned char* bytes, std::size_t size);

// How many first bytes sniffedFormat looks at.
inline constexpr std::size_t sniffedBytes = 18;

// For a file the game refused: when its content is another format than its
// extension says, what to do about it ("a PNG file named .tga: rename it to
// .png"); empty when the content is the named format or unknown.
std::string misnamedProblem(const std::string& file, const std::string& sniffed,
                            const std::vector<std::string>& extensions);

// Why no game texture's marker can name this file, or empty when one can.
std::string unreachableNameProblem(const std::string& name);

// The name as the table shows it: a name longer than a marker can hold is
// cut to its first 40 bytes and "...", the reason giving its length.
std::string shownName(const std::string& name);

// A loader's report on success: the format ("TGA, 24 bits"), then, after
// "; ", a note (a file that ended early). Splits the two.
struct FormatAndNote {
    std::string format;
    std::string note;
};
FormatAndNote splitLoadText(const std::string& text);

// Rows of columns as lines of text, each column as wide as its widest cell
// and two spaces apart; the last column is not padded.
std::string formatTable(const std::vector<std::vector<std::string>>& rows);
