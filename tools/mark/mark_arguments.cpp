/*
 * Turns the command line into one of three outcomes: a complete write request, a call for help, or
 * a refusal with a one-line message. A first pass sorts the arguments into positional ones and
 * options, and only then are the name, the sides, the pixel count, the format and the output
 * checked, in that order. The first problem found ends the reading, so a refusal reports one fault
 * at a time. No file is touched here.
 */
#include "mark_arguments.h"

#include <optional>

// A const array at namespace scope is local to its source file by default; the extern declaration
// in the header is what lets main link to this one.
const char markUsage[] =
    "usage: morva-mark NAME WIDTH HEIGHT [--format pcx|bmp] [-o FILE]\n"
    "\n"
    "Writes an 8-bit WIDTH x HEIGHT image whose pixels begin with the marker that\n"
    "asks for the replacement file NAME in the texture folder; the rest is a\n"
    "magenta and black checkerboard. Put it into the game in place of the texture\n"
    "to be replaced. The game tries, in this order: NAME.tga (TGA, 24 or 32 bits),\n"
    "NAME.bmp (BMP, 24 or 32 bits), NAME.dds (DDS, 24 or 32 bits, DXT1, DXT3,\n"
    "DXT5), NAME.avi (AVI video), NAME.png (PNG) and NAME.jpg (JPEG).\n"
    "\n"
    "  NAME              the replacement's file name without extension (the game\n"
    "                    adds it): 1 to 127 bytes, no byte 01, no '\\', '/' or ':'\n"
    "  WIDTH, HEIGHT     1 to 8192; together enough pixels for the marker\n"
    "                    (20 + the name's length)\n"
    "  --format pcx|bmp  PCX (the default, the game's own format) or 8-bit BMP\n"
    "  -o FILE           the file to write; by default NAME.pcx or NAME.bmp in\n"
    "                    the current folder\n"
    "  --help            this text\n"
    "\n"
    "Exit status: 0 written, 1 the file could not be written, 2 bad arguments.\n";

namespace {

MarkCommand refusal(std::string message)
{
    MarkCommand command;
    command.kind = MarkCommand::refuse;
    command.message = std::move(message);
    return command;
}

// A NAME that ends in an image's extension: the game adds the extension
// itself, so `stone.tga` would ask for stone.tga.tga. The extension, or none.
std::optional<std::string> imageExtensionOf(const std::string& name)
{
    // The order of the list does not matter, since no entry is the ending of another.
    for (const char* extension : {".tga", ".bmp", ".dds", ".avi", ".png", ".jpg", ".jpeg", ".pcx", ".gif"}) {
        const std::size_t length = std::char_traits<char>::length(extension);
        // Something must stand before the extension: a name that is just ".tga" passes, as
        // removing it would leave no name to suggest.
        if (name.size() <= length)
            continue;
        // Only this copy is lowered, and only A to Z, so "stone.TGA" matches ".tga" while the
        // return below gives ".TGA" as typed.
        std::string end = name.substr(name.size() - length);
        for (char& c : end)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (end == extension)
            return name.substr(name.size() - length);
    }
    return std::nullopt;
}

// A side: decimal digits only, 1 to the limit.
std::optional<unsigned> readSide(const std::string& text)
{
    // Nine digits reach at most 999999999, which fits a 32-bit unsigned, so the sum below cannot
    // wrap round to a small, acceptable value. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + unsigned(c - '0');
    }
    if (value == 0 || value > markSideLimit)
        return std::nullopt;
    return value;
}

}  // namespace

MarkCommand readMarkArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> positional;
    std::optional<std::string> format, output;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and a lone "-" count as positional, so an empty NAME is refused later
        // with its own message. A negative side such as "-5" is taken for an unknown option.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            // Everything after "--" is positional, so a NAME may begin with a dash: `-- -wall 64
            // 64`.
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            // Help wins as soon as it is reached, before the positional count is checked, but a
            // bad option earlier on the line is refused first.
            MarkCommand command;
            command.kind = MarkCommand::help;
            return command;
        } else if (argument == "--format" || argument == "-o") {
            // The next argument is taken as the value whatever it looks like: `-o --help` names a
            // file "--help". When an option is repeated, the last value stands.
            if (i + 1 == arguments.size())
                return refusal(argument + " needs a value");
            (argument == "-o" ? output : format) = arguments[++i];
        } else if (argument.rfind("--format=", 0) == 0) {
            format = argument.substr(9);
        } else {
            return refusal("unknown option '" + argument + "' (see --help)");
        }
    }
    if (positional.size() != 3)
        return refusal("expected NAME WIDTH HEIGHT, got " + std::to_string(positional.size()) +
                       " argument(s) (see --help)");

    MarkCommand command;
    command.kind = MarkCommand::write;
    MarkRequest& request = command.request;
    request.name = positional[0];
    if (auto problem = markNameProblem(request.name))
        return refusal(*problem);
    // This comes after the general name check, so the name is known to be non-empty and within the
    // length limit.
    if (auto extension = imageExtensionOf(request.name)) {
        const std::string bare = request.name.substr(0, request.name.size() - extension->size());
        return refusal("NAME '" + request.name + "' ends in " + *extension + ": the game adds the extension " +
                       "itself and would look for " + request.name + ".tga; give " + bare);
    }
    const char* sideNames[] = {"WIDTH", "HEIGHT"};
    unsigned* sides[] = {&request.width, &request.height};
    for (int side = 0; side < 2; ++side) {
        auto value = readSide(positional[std::size_t(side) + 1]);
        if (!value)
            return refusal(std::string(sideNames[side]) + " '" + positional[std::size_t(side) + 1] +
                           "' is not a whole number from 1 to " + std::to_string(markSideLimit));
        *sides[side] = *value;
    }
    // The marker is 19 bytes of head, the name and one end byte, at one byte a pixel. "stone"
    // needs 19 + 5 + 1 = 25, so 5x5 is just enough and 4x6, with 24, is refused.
    const std::size_t needed = markerBytes(request.name).size();
    if (std::size_t(request.width) * request.height < needed)
        return refusal(std::to_string(request.width) + "x" + std::to_string(request.height) + " is " +
                       std::to_string(std::size_t(request.width) * request.height) +
                       " pixels; the marker for this name needs " + std::to_string(needed));
    // Without the option the request keeps its default, pcx. The comparison is exact, so "BMP" and
    // the empty value of `--format=` are refused.
    if (format && *format == "bmp")
        request.format = MarkFormat::bmp;
    else if (format && *format != "pcx")
        return refusal("format '" + *format + "' is neither pcx nor bmp");
    if (output && output->empty())
        return refusal("-o needs a file name");
    // This must follow the format choice, which decides the default extension. A name given with
    // -o is used unchanged, and its extension does not influence the format.
    request.output = output ? *output : request.name + (request.format == MarkFormat::bmp ? ".bmp" : ".pcx");
    return command;
}
