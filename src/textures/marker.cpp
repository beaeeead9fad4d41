#include "marker.h"

#include <cstring>

namespace {

constexpr std::uint8_t terminator = 1;
constexpr std::uint8_t word[] = {'m', 'o', 'r', 'v', 'a'};
constexpr std::size_t wordOffset = 13;

// Bytes up to the next 01, at most limit of them, within the available bytes.
std::size_t fieldLength(const std::uint8_t* data, std::size_t available, std::size_t limit)
{
    std::size_t length = 0;
    while (length < limit && length < available && data[length] != terminator)
        ++length;
    return length;
}

}  // namespace

bool isMarker(const std::uint8_t* data, std::size_t available)
{
    // The three runs of 1 2 3 4 first, the single 1 at offset 8 last: an
    // unmarked texture almost always fails at its first byte.
    static constexpr std::size_t runs[] = {0, 4, 9};
    for (std::size_t start : runs)
        for (std::size_t i = 0; i < 4; ++i)
            if (start + i >= available || data[start + i] != i + 1)
                return false;
    if (available <= 8 || data[8] != 1)
        return false;

    // The word field (up to the next 01, at most 127 bytes) read as a C string
    // must be exactly "morva": the five letters, then the field's end or a zero.
    const std::size_t wordBytes = fieldLength(data + wordOffset, available - wordOffset, 127);
    if (wordBytes < sizeof word || std::memcmp(data + wordOffset, word, sizeof word) != 0)
        return false;
    return wordBytes == sizeof word || data[wordOffset + sizeof word] == 0;
}

std::size_t markerNameLength(const std::uint8_t* nameField, std::size_t available)
{
    return fieldLength(nameField, available, markerNameLimit);
}

std::optional<std::string> parseMarker(const std::uint8_t* data, std::size_t available)
{
    if (!isMarker(data, available))
        return std::nullopt;
    if (available < markerNameOffset)
        return std::string();
    return markerName(data + markerNameOffset, available - markerNameOffset);
}

std::string markerName(const std::uint8_t* nameField, std::size_t available)
{
    return std::string(reinterpret_cast<const char*>(nameField), markerNameLength(nameField, available));
}
