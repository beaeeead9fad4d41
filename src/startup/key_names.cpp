/*
 * Turns a key name into its virtual-key code by trying one form after another: no key, a single
 * letter or digit, an F key, a keypad digit, then the table. Each form that claims a name settles
 * it, so the order matters when a name is added.
 */
#include "startup/key_names.h"

namespace {

struct NamedKey {
    const char* name;
    std::int32_t code;
};

// Keys the game leaves free, by their virtual-key codes. F1 to F24, the
// letters, the digits and the keypad digits are worked out below.
constexpr NamedKey namedKeys[] = {
    {"Pause", 0x13},    {"PageUp", 0x21},  {"PageDown", 0x22},     {"End", 0x23},
    {"Home", 0x24},     {"Insert", 0x2D},  {"Delete", 0x2E},       {"ScrollLock", 0x91},
    {"Multiply", 0x6A}, {"Add", 0x6B},     {"Subtract", 0x6D},     {"Divide", 0x6F},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameName(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b))
            return false;
    // Equal only if both ended together: "End" does not match "Ends".
    return *a == *b;
}

bool startsWithName(const char* text, const char* start)
{
    for (; *start; ++text, ++start)
        if (lower(*text) != lower(*start))
            return false;
    return true;
}

// A decimal number of one or two digits, or -1.
int smallNumber(const char* text)
{
    if (text[0] < '0' || text[0] > '9')
        return -1;
    if (!text[1])
        return text[0] - '0';
    // A leading zero or a third character is refused, so "F05" and "F100" are no keys.
    if (text[1] < '0' || text[1] > '9' || text[2] || text[0] == '0')
        return -1;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

}  // namespace

std::int32_t virtualKeyOfName(const char* name)
{
    if (!name || !*name || sameName(name, "none"))
        return 0;
    if (!name[1]) {
        const char c = lower(name[0]);
        if (c >= 'a' && c <= 'z')
            return 'A' + (c - 'a');
        // A digit's key code is its character code: '7' is 0x37.
        if (c >= '0' && c <= '9')
            return c;
        return -1;
    }
    // Every longer name starting with F ends here, so a table entry with that letter would never
    // be reached.
    if (lower(name[0]) == 'f') {
        const int n = smallNumber(name + 1);
        // "F5" gives 0x70 + 4 = 0x74.
        return n >= 1 && n <= 24 ? 0x70 + (n - 1) : -1;
    }
    if (startsWithName(name, "Numpad") && name[6] >= '0' && name[6] <= '9' && !name[7])
        return 0x60 + (name[6] - '0');
    for (const NamedKey& key : namedKeys)
        if (sameName(name, key.name))
            return key.code;
    return -1;
}
