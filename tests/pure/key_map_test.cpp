// The texture-key map against a reference map: the same answers for every key
// after every insertion, the first entry winning, through growth and clearing.
#include "textures/key_map.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Compares lookup, size and iteration against the reference. The ASSERT macros return only from
// this helper, so after a failed one the calling test still runs on.
void expectSame(const KeyMap<int>& map, const std::map<std::uint32_t, int>& reference,
                const std::vector<std::uint32_t>& probes)
{
    ASSERT_EQ(map.size(), reference.size());
    for (std::uint32_t key : probes) {
        auto found = reference.find(key);
        const int* value = map.find(key);
        // Presence must agree before either side is read: once this holds, a non-null value means
        // found is not end() and can be dereferenced.
        ASSERT_EQ(value != nullptr, found != reference.end()) << key;
        if (value) {
            EXPECT_EQ(*value, found->second) << key;
        }
    }
    // Collecting into an ordered map makes the comparison independent of the order in which KeyMap
    // iterates, while a failed emplace exposes an entry visited twice.
    std::map<std::uint32_t, int> listed;
    for (const auto& [key, value] : map)
        EXPECT_TRUE(listed.emplace(key, value).second) << "listed twice: " << key;
    EXPECT_EQ(listed, reference);
}

TEST(KeyMap, AnswersAsAReferenceMapThroughGrowthAndClearing)
{
    // Aligned heap addresses, small keys, 0 and the largest key, and keys that
    // differ only in their top bits.
    struct { const char* name; std::uint32_t (*key)(std::uint32_t); } shapes[] = {
        {"aligned addresses", [](std::uint32_t i) { return 0x01000000u + i * 0x2000u; }},
        {"small keys", [](std::uint32_t i) { return i; }},
        {"top bits", [](std::uint32_t i) { return i << 20; }},
        {"descending from the largest", [](std::uint32_t i) { return 0xFFFFFFFFu - i; }},
    };
    // Indexes stay below 4096, so i << 20 loses no bits and every shape yields distinct keys.
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        KeyMap<int> map;
        std::map<std::uint32_t, int> reference;
        std::vector<std::uint32_t> probes;
        for (std::uint32_t i = 0; i < 3000; ++i) {
            const std::uint32_t key = shape.key(i);
            probes.push_back(key);
            // Flipping the lowest bit probes a close neighbour: for aligned addresses it is never
            // present, for small keys 2 probes 3 before 3 is entered.
            probes.push_back(key ^ 1);
            const bool entered = map.emplace(key, int(i));
            EXPECT_EQ(entered, reference.emplace(key, int(i)).second);
            EXPECT_FALSE(map.emplace(key, -1)) << "the first entry wins";
            // Each check walks all probes so far, so it runs at every size up to 40, then only
            // every 500 insertions.
            if (i % 500 == 0 || i < 40)
                expectSame(map, reference, probes);
        }
        expectSame(map, reference, probes);
        EXPECT_EQ(map.at(shape.key(7)), 7);
        // Insertion stopped at index 2999, so this key was never entered.
        EXPECT_THROW(map.at(shape.key(3001)), std::out_of_range);

        map.clear();
        EXPECT_TRUE(map.empty());
        EXPECT_EQ(map.find(shape.key(7)), nullptr);
        EXPECT_TRUE(map.emplace(shape.key(7), 70)) << "usable again after clearing";
        EXPECT_EQ(map.at(shape.key(7)), 70);
    }
}

}  // namespace
