// The summary line morva.log gives of a mission's replacements.
#include "textures/mission_tally.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The order is that of MissionTally's loaded counts: loaded[3] is reported under endings[3], as
// AVI.
const char* const endings[] = {".tga", ".bmp", ".dds", ".avi", ".png", ".jpg"};

std::string summary(const MissionTally& tally, std::size_t capacity = 480)
{
    char line[480];
    std::size_t length = formatMissionSummary(line, capacity, "mission miss1.mis", "at its end", tally, endings, 6,
                                              std::uint64_t(512) << 20);
    // The returned length must be that of the text actually written, without its terminating zero.
    EXPECT_EQ(length, std::string(line).size());
    return line;
}

TEST(MissionSummary, CountsFormatsMegabytesAndTimes)
{
    MissionTally tally;
    tally.markers = 9;
    tally.loaded[0] = 3;
    tally.loaded[3] = 1;
    tally.loaded[4] = 2;
    tally.refused = 2;
    tally.missing = 1;
    tally.bytesHeld = (std::uint64_t(37) << 20) + (std::uint64_t(1) << 19);  // 37.5 MB
    // Times go in as microseconds and come out as milliseconds: 2500 + 120449 + 700 = 123649,
    // shown as 123.6. The slowest is kept with its path and ending, and the shorter load after it
    // must not replace it.
    tallyLoadTime(tally, 2500, "res\\morva\\a", ".tga");
    tallyLoadTime(tally, 120449, "res\\morva\\sky", ".png");
    tallyLoadTime(tally, 700, "res\\morva\\b", ".tga");
    EXPECT_EQ(summary(tally), "summary of mission miss1.mis, at its end: 9 markers, 6 loaded (TGA 3, AVI 1, PNG 2), "
                              "2 refused, 1 missing, 37.5 of 512 MB, loading 123.6 ms, slowest 120.4 ms "
                              "res\\morva\\sky.png");
}

TEST(MissionSummary, AMissionWithoutLoadsSaysSo)
{
    // With no load timed, the line ends after the total: there is no slowest file to name, and no
    // list of formats in brackets.
    EXPECT_EQ(summary(MissionTally{}),
              "summary of mission miss1.mis, at its end: 0 markers, 0 loaded, 0 refused, 0 missing, 0.0 of 512 MB, "
              "loading 0.0 ms");
    MissionTally tally;
    tally.markers = 1;
    tally.missing = 1;
    // Timing a load does not count it as loaded: the summary still says 0 loaded.
    tallyLoadTime(tally, 0, "res\\morva\\x", ".*");
    EXPECT_EQ(summary(tally), "summary of mission miss1.mis, at its end: 1 markers, 0 loaded, 0 refused, 1 missing, "
                              "0.0 of 512 MB, loading 0.0 ms, slowest 0.0 ms res\\morva\\x.*")
        << "even a load of no time names its file";
}

// A long path is cut at the buffer, never past it.
TEST(MissionSummary, IsCutToItsBuffer)
{
    MissionTally tally;
    // The path alone is longer than the largest capacity below, so the full line can never fit.
    std::string longPath(250, 'p');
    tallyLoadTime(tally, 5, longPath.c_str(), ".tga");
    for (std::size_t capacity : {1u, 10u, 100u, 200u}) {
        char line[480];
        // The fill shows any write past the capacity: line[capacity] must still be X. At capacity
        // 1 only the terminating zero fits, so the length has to be 0.
        std::memset(line, 'X', sizeof line);
        std::size_t length = formatMissionSummary(line, capacity, "mission m", "at exit", tally, endings, 6, 1);
        EXPECT_LT(length, capacity);
        EXPECT_EQ(line[length], '\0');
        EXPECT_EQ(line[capacity], 'X') << capacity;
    }
}

}  // namespace
