// The texture key map against std::unordered_map, the plain form of the same
// contract: a sequence of operations from the input (enter, look up, count,
// at, clear, iterate) on keys drawn from a small set, from keys that collide
// in the table's hash (the same top bits of key * 2654435769), and from any
// 32-bit value; after each, both hold the same entries and answer alike. The
// first entry of a key wins. Growing past every size the input reaches is
// covered, and a failed allocation is not modelled (the map does not throw).
#include "textures/key_map.h"

#include "oracle.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace {

using oracle::expect;

std::uint32_t anyKey(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeIntegralInRange<std::uint32_t>(0, 40);
    case 1: return in.ConsumeIntegralInRange<std::uint32_t>(0, 255) << 24;  // keys differing in high bits only
    case 2: return 0x10000000u * in.ConsumeIntegralInRange<std::uint32_t>(0, 15) + in.ConsumeIntegralInRange(0, 3);
    default: return in.ConsumeIntegral<std::uint32_t>();
    }
}

void check(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    KeyMap<std::uint32_t> map;
    std::unordered_map<std::uint32_t, std::uint32_t> reference;
    while (in.remaining_bytes()) {
        const std::uint32_t key = anyKey(in);
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0: case 1: case 2: case 3: {
            const std::uint32_t value = in.ConsumeIntegral<std::uint32_t>();
            const bool entered = map.emplace(key, value);
            expect(entered == reference.emplace(key, value).second, "key-map", "emplace answers otherwise");
            break;
        }
        case 4: case 5: {
            const std::uint32_t* found = map.find(key);
            const auto it = reference.find(key);
            expect((found != nullptr) == (it != reference.end()), "key-map", "find answers otherwise");
            expect(!found || *found == it->second, "key-map", "find gives another value");
            break;
        }
        case 6:
            expect(map.count(key) == reference.count(key), "key-map", "count answers otherwise");
            try {
                const std::uint32_t value = map.at(key);
                expect(reference.count(key) && reference.at(key) == value, "key-map", "at gives another value");
            } catch (const std::out_of_range&) {
                expect(!reference.count(key), "key-map", "at throws for a key that is there");
            }
            break;
        case 7:
            if (in.ConsumeIntegralInRange(0, 15) == 0) {
                map.clear();
                reference.clear();
            }
            break;
        case 8: {  // many keys at once: the table grows several times
            const std::uint32_t base = in.ConsumeIntegral<std::uint32_t>(), step = in.ConsumeIntegral<std::uint32_t>() | 1;
            const int n = in.ConsumeIntegralInRange(0, 300);
            for (int i = 0; i < n; ++i) {
                const std::uint32_t k = base + std::uint32_t(i) * step;
                expect(map.emplace(k, k ^ 0x5A5A5A5A) == reference.emplace(k, k ^ 0x5A5A5A5A).second, "key-map",
                       "emplace answers otherwise");
            }
            break;
        }
        default: {  // the whole content, each entry once
            std::map<std::uint32_t, std::uint32_t> listed;
            for (const auto entry : map)
                expect(listed.emplace(entry.first, entry.second).second, "key-map", "iteration gives a key twice");
            expect(listed == std::map<std::uint32_t, std::uint32_t>(reference.begin(), reference.end()), "key-map",
                   "iteration gives other entries");
            break;
        }
        }
        expect(map.size() == reference.size() && map.empty() == reference.empty(), "key-map", "size differs");
    }
}

}  // namespace

MORVA_FUZZ_TARGET(check)
