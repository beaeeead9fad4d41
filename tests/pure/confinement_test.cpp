// Which confinement each MultiCoreFix value chooses, on Windows and on Wine.
#include "startup/confinement.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ConfinementCase {
    const char* name;
    std::int32_t value;
    Confinement windows, wine;
};

// On Windows every non-zero value but 2 keeps the process mask as it always
// has; under Wine the same values confine the game's threads one by one.
const ConfinementCase confinementCases[] = {
    {"off", 0, Confinement::none, Confinement::none},
    {"on", 1, Confinement::process, Confinement::gameThreads},
    {"main_thread", 2, Confinement::mainThread, Confinement::mainThread},
    {"other_value", 3, Confinement::process, Confinement::gameThreads},
    {"negative", -1, Confinement::process, Confinement::gameThreads},
    {"largest", 2147483647, Confinement::process, Confinement::gameThreads},
};

class ConfinementChoice : public testing::TestWithParam<ConfinementCase> {};

TEST_P(ConfinementChoice, PerPlatform)
{
    const ConfinementCase& c = GetParam();
    EXPECT_EQ(confinementFor(c.value, false), c.windows);
    EXPECT_EQ(confinementFor(c.value, true), c.wine);
}

INSTANTIATE_TEST_SUITE_P(Values, ConfinementChoice, testing::ValuesIn(confinementCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
