#include "startup/camcfg.h"

#include "test_folder.h"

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
    // A first value of white space alone reads as no digits, 0: the number
    // after it is the second value, never the first one as well.
    {"tab alone as the first value", "game_screen_size \t 768\n", ScreenSize{0, 768}},
    {"tabs alone as the first value", "game_screen_size \t\t   600\n", ScreenSize{0, 600}},
    {"carriage return alone as the first value", "game_screen_size \r 768\n", ScreenSize{0, 768}},
    {"form feed and vertical tab as the first value", "game_screen_size \f\v 768\n", ScreenSize{0, 768}},
    {"a sign alone as the first value", "game_screen_size - 768\n", ScreenSize{0, 768}},
    {"tab alone as the second value", "game_screen_size 1024 \t\n", ScreenSize{1024, 0}},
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
    // Within a token: the digits past its end are not its own.
    const char token[] = "\t 768";
    EXPECT_EQ(parseDecimal(token, token + 1), 0);
    EXPECT_EQ(parseDecimal(token, token + 4), 76);
    EXPECT_EQ(parseDecimal(token, token + 5), 768);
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

// A cam.cfg whose first size line has a tab for its first value: the line
// decides, as 0x768, and the well-formed 1024x768 line after it is never read.
// Reading each value from the start of its token to the end of the line gave
// 768x768 here, a size the line does not hold.
TEST(CamCfgFile, ATabAloneIsAFirstValueOfItsOwn)
{
    std::FILE* file = std::fopen(besideSource(__FILE__, "../fixtures/camcfg/tab-token.cfg").c_str(), "r");
    ASSERT_NE(file, nullptr);
    auto size = findScreenSize(file);
    std::fclose(file);
    EXPECT_EQ(size, (ScreenSize{0, 768}));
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
