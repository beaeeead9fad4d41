#include "marker.h"

#include <cstring>

namespace {

constexpr std::uint8_t terminator = 1;

// Bytes up to the next 01, at most limit of them, within the available bytes.
std::string field(const std::uint8_t* data, std::size_t available, std::size_t limit)
{
    std::size_t length = 0;
    while (length < limit && length < available && data[length] != terminator)
        ++length;
    return std::string(reinterpret_cast<const char*>(data), length);
}

}  // namespace

std::optional<std::string> parseMarker(const std::uint8_t* data, std::size_t available)
{
    // The three runs of 1 2 3 4 first, the single 1 at offset 8 last: an
    // unmarked texture almost always fails at its first byte.
    static constexpr std::size_t runs[] = {0, 4, 9};
    for (std::size_t start : runs)
        for (std::size_t i = 0; i < 4; ++i)
            if (start + i >= available || data[start + i] != i + 1)
                return std::nullopt;
    if (available <= 8 || data[8] != 1)
        return std::nullopt;

    // The word: copied as a C string would be, so a zero inside it ends it.
    std::string word = field(data + 13, available > 13 ? available - 13 : 0, 127);
    if (std::strcmp(word.c_str(), "morva") != 0)
        return std::nullopt;
    if (available < markerNameOffset)
        return std::string();
    return markerName(data + markerNameOffset, available - markerNameOffset);
}

std::string markerName(const std::uint8_t* nameField, std::size_t available)
{
    return field(nameField, available, markerNameLimit);
}
