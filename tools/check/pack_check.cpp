#include "pack_check.h"

#include "textures/marker.h"

#include <algorithm>
#include <cctype>
#include <map>

const char checkUsage[] =
    "usage: morva-check [TEXTUREPATH]\n"
    "  Loads every replacement texture in TEXTUREPATH (default res\\morva\\) as the\n"
    "  game would and prints, for each name, the file used or why each file was\n"
    "  refused. Exit status 0 when every name loads, 1 when one does not, 2 for\n"
    "  bad arguments.\n";

CheckCommand readCheckArguments(const std::vector<std::string>& arguments)
{
    CheckCommand command;
    if (arguments.size() > 1) {
        command.message = "one folder at most";
        return command;
    }
    if (arguments.empty()) {
        command.kind = CheckCommand::check;
        command.folder = "res\\morva\\";
        return command;
    }
    const std::string& argument = arguments.front();
    if (argument == "-h" || argument == "--help" || argument == "/?") {
        command.kind = CheckCommand::help;
        return command;
    }
    if (argument.empty()) {
        command.message = "the folder is an empty name";
        return command;
    }
    if (argument.front() == '-') {
        command.message = "unknown option " + argument;
        return command;
    }
    command.kind = CheckCommand::check;
    command.folder = argument;
    // The game puts the name straight after its TexturePath; here a folder
    // given without its last separator means the same folder, and gets the
    // separator the path already uses.
    const bool slashes = argument.find('\\') == std::string::npos && argument.find('/') != std::string::npos;
    if (argument.back() != '\\' && argument.back() != '/')
        command.folder += slashes ? '/' : '\\';
    return command;
}

namespace {

std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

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
            if (lowered.size() < extension.size() ||
                lowered.compare(lowered.size() - extension.size(), extension.size(), extension) != 0)
                continue;
            const std::string name = file.substr(0, file.size() - extension.size());
            Found& found = names[lower(name)];
            if (found.byFormat.empty()) {
                found.name = name;
                found.byFormat.resize(extensions.size());
            }
            found.byFormat[format] = file;
            break;
        }
    }
    std::vector<PackName> grouped;
    for (auto& [key, found] : names) {
        PackName entry{found.name, {}};
        for (const std::string& file : found.byFormat)
            if (!file.empty())
                entry.files.push_back(file);
        grouped.push_back(std::move(entry));
    }
    return grouped;
}

std::string unreachableNameProblem(const std::string& name)
{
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
    if (name.size() <= markerNameLimit)
        return name;
    return name.substr(0, shown) + "...";
}

FormatAndNote splitLoadText(const std::string& text)
{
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
            if (widths.size() <= column)
                widths.push_back(0);
            widths[column] = std::max(widths[column], row[column].size());
        }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            if (column + 1 < row.size())
                line.append(widths[column] - row[column].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + '\n';
    }
    return text;
}
