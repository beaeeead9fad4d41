// Any bytes as the start of a game texture's pixels: the marker parser reads
// them from a heap block of exactly their size, so a read of one byte more is
// caught, and its answer must be the marker's rules read independently here:
// the 13 signature bytes, "morva" ended by 01, a zero or the end of the
// texture, then a name of at most 127 bytes up to the next 01.
#include "textures/marker.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

// The bytes from at up to the next 01, at most 127 and never past end.
std::string nameFrom(const std::uint8_t* at, const std::uint8_t* end)
{
    std::string name;
    for (; at < end && *at != 1 && name.size() < 127; ++at)
        name += char(*at);
    return name;
}

std::optional<std::string> expectedMarker(const std::uint8_t* bytes, std::size_t size)
{
    static const std::uint8_t signature[] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 1, 2, 3, 4, 'm', 'o', 'r', 'v', 'a'};
    if (size < sizeof signature || std::memcmp(bytes, signature, sizeof signature) != 0)
        return std::nullopt;
    if (size > 18 && bytes[18] != 0 && bytes[18] != 1)
        return std::nullopt;
    return size < 19 ? std::string() : nameFrom(bytes + 19, bytes + size);
}

void checkName(const std::string& name, const std::uint8_t* field, std::size_t available)
{
    if (name.size() > markerNameLimit || name.size() > available || name.find('\1') != std::string::npos)
        std::abort();
    if (std::memcmp(name.data(), field, name.size()) != 0)
        std::abort();
    // A name shorter than the limit and the bytes ends at a 01.
    if (name.size() < markerNameLimit && name.size() < available && field[name.size()] != 1)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size]);
    if (size)
        std::memcpy(block.get(), data, size);

    const auto parsed = parseMarker(block.get(), size);
    if (parsed != expectedMarker(block.get(), size))
        std::abort();
    if (parsed && size >= markerNameOffset)
        checkName(*parsed, block.get() + markerNameOffset, size - markerNameOffset);

    checkName(markerName(block.get(), size), block.get(), size);
    return 0;
}
