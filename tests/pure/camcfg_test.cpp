#include "startup/camcfg.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

struct LineCase {
    const char* name;
    const char* line;
    std::optional<ScreenSize> expected;
};

const LineCase lineCases[] = {
    {"single spaces", "game_screen_size 1024 768\n", ScreenSize{1024, 768}},
    {"no end of line", "game_screen_size 1024 768", ScreenSize{1024, 768}},
    {"runs of spaces", "game_screen_size   1024    768\n", ScreenSize{1024, 768}},
    {"trailing space", "game_screen_size 1024 768 \n", std::nullopt},
    {"fourth token", "game_screen_size 1024 768 32\n", std::nullopt},
    {"tab after the key", "game_screen_size\t1024 768\n", std::nullopt},
    {"tab between the values", "game_screen_size 1024\t768\n", std::nullopt},
    {"tab before the first value", "game_screen_size \t1024 768\n", ScreenSize{1024, 768}},
    {"one number", "game_screen_size 1024\n", std::nullopt},
    {"key alone", "game_screen_size\n", std::nullopt},
    {"upper case key", "GAME_SCREEN_SIZE 1024 768\n", std::nullopt},
    {"mixed case key", "Game_Screen_Size 1024 768\n", std::nullopt},
    {"longer key", "game_screen_sizes 1024 768\n", std::nullopt},
    {"shorter key", "game_screen_siz 1024 768\n", std::nullopt},
    {"leading space", " game_screen_size 1024 768\n", std::nullopt},
    {"signs", "game_screen_size -5 +7\n", ScreenSize{-5, 7}},
    {"not numbers", "game_screen_size wide tall\n", ScreenSize{0, 0}},
    {"digits then text", "game_screen_size 800x 600px\n", ScreenSize{800, 600}},
    {"CR LF kept by a binary read", "game_screen_size 800 600\r\n", ScreenSize{800, 600}},
    {"empty", "", std::nullopt},
};

class CamCfgLine : public testing::TestWithParam<LineCase> {};

TEST_P(CamCfgLine, Splits)
{
    EXPECT_EQ(parseScreenSizeLine(GetParam().line), GetParam().expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Cases, CamCfgLine, testing::ValuesIn(lineCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

TEST(CamCfgDecimal, FollowsAtoiAndSaturates)
{
    EXPECT_EQ(parseDecimal("  42"), 42);
    EXPECT_EQ(parseDecimal("\t-42x"), -42);
    EXPECT_EQ(parseDecimal("- 1"), 0);
    EXPECT_EQ(parseDecimal("2147483647"), INT_MAX);
    EXPECT_EQ(parseDecimal("99999999999999999999"), INT_MAX);
    EXPECT_EQ(parseDecimal("-2147483648"), INT_MIN);
    EXPECT_EQ(parseDecimal("-99999999999999999999"), INT_MIN);
}

std::optional<ScreenSize> findIn(const std::string& text)
{
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    auto size = findScreenSize(file);
    std::fclose(file);
    return size;
}

TEST(CamCfgFile, FirstWellFormedLineDecides)
{
    EXPECT_EQ(findIn("game_screen_size 1024\n"
                     "game_screen_size 1280 720 \n"
                     "other_key 1 2\n"
                     "game_screen_size 1024 768\n"
                     "game_screen_size 800 600\n"),
              (ScreenSize{1024, 768}));
    EXPECT_EQ(findIn("fov 90\nother 1 2\n"), std::nullopt);
    EXPECT_EQ(findIn(""), std::nullopt);
}

TEST(CamCfgFile, LongLinesContinueAsLinesOfTheirOwn)
{
    // 255 characters fill one read; the rest of the physical line is read as a line.
    std::string filler = "x " + std::string(253, 'y');
    ASSERT_EQ(filler.size(), 255u);
    EXPECT_EQ(findIn(filler + "game_screen_size 1024 768\n"), (ScreenSize{1024, 768}));
    // One character short of that, the key is part of the first read's last token.
    EXPECT_EQ(findIn(filler.substr(1) + "game_screen_size 1024 768\n"), std::nullopt);
}

}  // namespace
