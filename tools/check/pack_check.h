#pragma once
// The pure parts of morva-check, the texture-pack checker: its command line,
// which files of a folder make which replacement names, which names a game
// texture's marker could never ask for, and the table it prints. Free of
// Windows headers, so all of it is tested natively as well as under Wine.

#include <string>
#include <vector>

struct CheckCommand {
    enum Kind { check, help, refuse } kind = refuse;
    std::string folder;   // for check: ends with a backslash or a slash
    std::string message;  // for refuse: what is wrong, one line
};

// The arguments after the program's own name: none (the game's default
// folder) or one folder.
CheckCommand readCheckArguments(const std::vector<std::string>& arguments);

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
