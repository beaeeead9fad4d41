// Any bytes as a cam.cfg. The answer of the line parser and of the file
// reader is held to a reference reading of the game's rule, written here
// apart from the library's code: the file is read in pieces of at most 255
// characters (a piece ends after a newline, a longer line goes on in the next
// piece), a piece ends at its first NUL as a C string does; a piece is split
// on single spaces (tabs are ordinary characters) into key, first value and
// second value, with any further space making the line count as absent; the
// key must be "game_screen_size" byte for byte; and each value is converted
// on its own, as atoi converts a string holding only that token: leading white
// space, a sign, the digits up to the first other character, no digits 0.
#include "startup/camcfg.h"

#include "oracle.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace {

bool cSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// atoi of one token, saturated where atoi's result is undefined.
std::int32_t tokenValue(const std::string& token)
{
    std::size_t at = 0;
    while (at < token.size() && cSpace(token[at]))
        ++at;
    bool negative = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-'))
        negative = token[at++] == '-';
    long long value = 0;
    for (; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at)
        value = std::min<long long>(value * 10 + (token[at] - '0'), 1LL << 31);
    if (negative)
        return std::int32_t(-value);
    return std::int32_t(std::min<long long>(value, INT_MAX));
}

std::optional<ScreenSize> referenceLine(const std::string& piece)
{
    const std::string line = piece.substr(0, piece.find('\0'));
    const std::size_t keyEnd = line.find(' ');
    if (keyEnd == std::string::npos || line.compare(0, keyEnd, "game_screen_size") != 0 || keyEnd != 16)
        return std::nullopt;
    const std::size_t first = line.find_first_not_of(' ', keyEnd);
    if (first == std::string::npos)
        return std::nullopt;
    const std::size_t firstEnd = line.find(' ', first);
    if (firstEnd == std::string::npos)
        return std::nullopt;
    std::size_t second = line.find_first_not_of(' ', firstEnd);
    if (second == std::string::npos)
        second = line.size();
    if (line.find(' ', second) != std::string::npos)
        return std::nullopt;
    return ScreenSize{tokenValue(line.substr(first, firstEnd - first)), tokenValue(line.substr(second))};
}

std::optional<ScreenSize> referenceFile(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    for (std::size_t at = 0; at < size;) {
        std::size_t end = at;
        while (end < size && end - at < std::size_t(camCfgReadSize - 1) && text[end] != '\n')
            ++end;
        if (end < size && text[end] == '\n' && end - at < std::size_t(camCfgReadSize - 1))
            ++end;
        if (auto found = referenceLine(std::string(text + at, end - at)))
            return found;
        at = end;
    }
    return std::nullopt;
}

std::string shown(const std::optional<ScreenSize>& size)
{
    return size ? std::to_string(size->width) + "x" + std::to_string(size->height) : "none";
}

void check(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    const auto direct = parseScreenSizeLine(line.c_str());
    const auto expected = referenceLine(line);
    if (direct != expected) {
        std::fprintf(stderr, "line parser: %s, the rule: %s\n", shown(direct).c_str(), shown(expected).c_str());
        oracle::fault("camcfg-token", "a line is read otherwise than the cam.cfg rule reads it");
    }

    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!file)
        return;
    const auto found = findScreenSize(file);
    std::fclose(file);
    const auto expectedFile = referenceFile(data, size);
    if (found != expectedFile) {
        std::fprintf(stderr, "file reader: %s, the rule: %s\n", shown(found).c_str(), shown(expectedFile).c_str());
        oracle::fault("camcfg-token", "a file is read otherwise than the cam.cfg rule reads it");
    }
}

}  // namespace

MORVA_FUZZ_TARGET(check)
