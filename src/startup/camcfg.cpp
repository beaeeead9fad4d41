#include "camcfg.h"

#include <climits>
#include <cstring>

namespace {

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skipSpaces(const char* p)
{
    while (*p == ' ')
        ++p;
    return p;
}

}  // namespace

std::int32_t parseDecimal(const char* text) { return parseDecimal(text, text + std::strlen(text)); }

std::int32_t parseDecimal(const char* text, const char* end)
{
    const char* p = text;
    while (p != end && isCSpace(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    std::int64_t value = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > std::int64_t(INT_MAX) + 1)
            value = std::int64_t(INT_MAX) + 1;  // saturate; keeps the loop overflow-free
    }
    if (negative)
        return value > INT_MAX ? INT_MIN : -std::int32_t(value);
    return value > INT_MAX ? INT_MAX : std::int32_t(value);
}

std::optional<ScreenSize> parseScreenSizeLine(const char* line)
{
    const char* keyEnd = std::strchr(line, ' ');
    if (!keyEnd)
        return std::nullopt;
    if (std::size_t(keyEnd - line) != sizeof screenSizeKey - 1 ||
        std::memcmp(line, screenSizeKey, sizeof screenSizeKey - 1) != 0)
        return std::nullopt;

    const char* first = skipSpaces(keyEnd + 1);
    const char* firstEnd = std::strchr(first, ' ');
    if (!firstEnd)
        return std::nullopt;

    const char* second = skipSpaces(firstEnd + 1);
    if (std::strchr(second, ' '))
        return std::nullopt;  // a fourth token or a trailing space

    // Each value is read within its own token: a first value of white space
    // alone (a tab) has no digits and is 0; its white space is not skipped on
    // into the second value.
    return ScreenSize{parseDecimal(first, firstEnd), parseDecimal(second)};
}

std::optional<ScreenSize> findScreenSize(std::FILE* file)
{
    char line[camCfgReadSize];
    while (std::fgets(line, sizeof line, file)) {
        if (auto size = parseScreenSizeLine(line))
            return size;
    }
    return std::nullopt;
}
