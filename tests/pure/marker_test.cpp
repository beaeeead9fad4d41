/*
 * Checks how a replacement name is read from a texture's bytes: a fixed signature, the word, a
 * byte 01, then the name up to the next 01. The marker helper builds such bytes and parse hands
 * them over with their full length, so most tests only vary the parts. No marker gives nullopt,
 * while a marker without a name gives an empty string.
 */
#include "textures/marker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> marker(const std::string& word, const std::string& name, bool endName = true)
{
    std::string text("\1\2\3\4\1\2\3\4\1\1\2\3\4");
    text += word;
    text += '\1';
    text += name;
    if (endName)
        text += '\1';
    text += std::string(8, '\xEE');  // what follows in the texture
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::optional<std::string> parse(const std::vector<std::uint8_t>& bytes)
{
    return parseMarker(bytes.data(), bytes.size());
}

TEST(Marker, NamesItsFile)
{
    EXPECT_EQ(parse(marker("morva", "stone\\wall01")), "stone\\wall01");
    EXPECT_EQ(parse(marker("morva", "")), "") << "an empty name is still a marker";
}

TEST(Marker, EverySignatureByteMatters)
{
    for (std::size_t at = 0; at < 13; ++at) {
        auto bytes = marker("morva", "wall");
        // Flipping this bit turns 01 into 41, so the spoilt byte always differs from the one
        // expected.
        bytes[at] ^= 0x40;
        EXPECT_EQ(parse(bytes), std::nullopt) << "byte " << at;
    }
}

TEST(Marker, TheWordIsExactlyMorva)
{
    for (const char* word : {"morvb", "Morva", "MORVA", "morv", "morvas", "xorva", "", "morva morva"})
        EXPECT_EQ(parse(marker(word, "wall")), std::nullopt) << word;
    // The word is compared as the C string it is copied into: a zero ends it.
    auto bytes = marker(std::string("morva\0x", 7), "wall");
    EXPECT_TRUE(parse(bytes).has_value());
}

TEST(Marker, NamesAreCutAt127Bytes)
{
    std::string longName(200, 'n');
    auto name = parse(marker("morva", longName, false));
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, std::string(127, 'n'));
    EXPECT_EQ(parse(marker("morva", std::string(127, 'k'))), std::string(127, 'k'));
}

TEST(Marker, NeverReadsPastWhatIsAvailable)
{
    auto bytes = marker("morva", "wall");
    // Signature (13) and word (5) make 18 bytes: enough for a marker, even before the 01 that
    // follows the word.
    for (std::size_t available = 0; available < 19; ++available)
        EXPECT_EQ(parseMarker(bytes.data(), available), available < 18 ? std::nullopt : std::optional<std::string>(""))
            << available;
    // The name starts at byte 19, so 21 bytes leave two of its letters.
    EXPECT_EQ(parseMarker(bytes.data(), 21), "wa");
    EXPECT_EQ(markerName(reinterpret_cast<const std::uint8_t*>("abc\1def"), 10), "abc");
}

}  // namespace
