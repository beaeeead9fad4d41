// The processor's mip levels: worked blocks, the sizes a chain meets, the
// SSE2 form against the plain one, and ImageMagick's linear-light box
// reduction of the same images (tests/fixtures/textures/mips, made by
// make-fixtures.sh there).
#include "textures/mip_levels.h"

#include "startup/processor.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Reduce = void (*)(const std::uint8_t*, std::ptrdiff_t, std::uint32_t, std::uint32_t, std::uint8_t*,
                        std::ptrdiff_t);

struct Form {
    const char* name;
    Reduce reduce;
};
std::vector<Form> everyForm()
{
    std::vector<Form> forms{{"plain", reduceLevelPlain}, {"chosen", reduceLevel}};
    if (processorHasSse2())
        forms.push_back({"sse2", reduceLevelSse2});
    return forms;
}

std::uint32_t texel(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// A level of w x h texels, tightly packed.
struct Image {
    std::uint32_t width, height;
    std::vector<std::uint32_t> texels;
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return texels[std::size_t(y) * width + x]; }
};

Image reduced(const Form& form, const Image& above)
{
    Image below{levelBelow(above.width), levelBelow(above.height), {}};
    below.texels.assign(std::size_t(below.width) * below.height, 0xDEADBEEF);
    form.reduce(reinterpret_cast<const std::uint8_t*>(above.texels.data()), std::ptrdiff_t(above.width) * 4,
                above.width, above.height, reinterpret_cast<std::uint8_t*>(below.texels.data()),
                std::ptrdiff_t(below.width) * 4);
    return below;
}

TEST(LinearMipLevels, EveryByteDecodedAndEncodedAgainIsItself)
{
    for (std::uint32_t value = 0; value < 256; ++value)
        EXPECT_EQ(srgbFromLinear(linearFromSrgb(std::uint8_t(value))), value);
    EXPECT_EQ(linearFromSrgb(0), 0u);
    EXPECT_EQ(linearFromSrgb(255), linearOne);
    // Mid-grey in sRGB is about a fifth of white's light.
    EXPECT_NEAR(double(linearFromSrgb(128)) / linearOne, 0.2158, 0.0005);
}

TEST(LinearMipLevels, SidesHalveDownToOne)
{
    EXPECT_EQ(levelBelow(2048), 1024u);
    EXPECT_EQ(levelBelow(5), 2u);
    EXPECT_EQ(levelBelow(3), 1u);
    EXPECT_EQ(levelBelow(2), 1u);
    EXPECT_EQ(levelBelow(1), 1u);
}

// Worked by hand: each case's 2 x 2 (or other) level and the one texel below it.
struct Worked {
    const char* what;
    std::uint32_t width, height;
    std::vector<std::uint32_t> texels;
    std::uint32_t expected;
};

TEST(LinearMipLevels, WorkedBlocks)
{
    const std::uint32_t white = texel(255, 255, 255, 255), black = texel(255, 0, 0, 0);
    const Worked cases[] = {
        // Linear light: a quarter of white's light is 137 in sRGB, not 64.
        {"one white, three black", 2, 2, {white, black, black, black}, texel(255, 137, 137, 137)},
        {"three white, one black", 2, 2, {white, white, black, white}, texel(255, 225, 225, 225)},
        {"uniform", 2, 2, {texel(90, 10, 200, 33), texel(90, 10, 200, 33), texel(90, 10, 200, 33),
                           texel(90, 10, 200, 33)},
         texel(90, 10, 200, 33)},
        // No dark fringe: the transparent texels lend no colour, only their alpha.
        {"opaque red among transparent black", 2, 2, {texel(255, 255, 0, 0), 0, 0, 0}, texel(64, 255, 0, 0)},
        // Weighted by alpha: white at 255 and black at 85 give three quarters of white's light.
        {"white over faint black, a row", 2, 1, {white, texel(85, 0, 0, 0)}, texel(170, 225, 225, 225)},
        {"the same, a column", 1, 2, {white, texel(85, 0, 0, 0)}, texel(170, 225, 225, 225)},
        // All transparent: the plain linear mean of the colours carries on.
        {"all transparent", 2, 2, {texel(0, 255, 255, 0), texel(0, 255, 0, 0), texel(0, 255, 0, 0),
                                   texel(0, 255, 0, 0)},
         texel(0, 255, 137, 0)},
        // An odd side's last texel takes three: a third of white's light is 156.
        {"three in a row", 3, 1, {white, black, black}, texel(255, 156, 156, 156)},
        {"three in a column", 1, 3, {black, white, black}, texel(255, 156, 156, 156)},
        // 3 x 3: nine texels, alpha (255 + 4) / 9 rounded.
        {"3 x 3, one opaque", 3, 3, {0, 0, 0, 0, white, 0, 0, 0, 0}, texel(28, 255, 255, 255)},
        {"1 x 1 stays", 1, 1, {texel(7, 1, 2, 3)}, texel(7, 1, 2, 3)},
    };
    for (const Form& form : everyForm())
        for (const Worked& c : cases) {
            const Image below = reduced(form, Image{c.width, c.height, c.texels});
            ASSERT_EQ(below.texels.size(), 1u);
            EXPECT_EQ(below.texels[0], c.expected) << form.name << ": " << c.what << std::hex << " got "
                                                   << below.texels[0];
        }
}

// A 5 x 5 level: texel 0 of each side takes columns (rows) 0-1, texel 1 takes 2-4.
TEST(LinearMipLevels, AnOddSidesLastBlockTakesThree)
{
    Image above{5, 5, std::vector<std::uint32_t>(25, texel(255, 0, 0, 0))};
    above.texels[4 * 5 + 4] = texel(255, 255, 255, 255);  // the bottom-right corner
    above.texels[0] = texel(255, 255, 0, 0);              // the top-left corner
    for (const Form& form : everyForm()) {
        const Image below = reduced(form, above);
        ASSERT_EQ(below.width, 2u);
        ASSERT_EQ(below.height, 2u);
        EXPECT_EQ(below.at(0, 0), texel(255, 137, 0, 0)) << form.name;  // a quarter
        EXPECT_EQ(below.at(1, 0), texel(255, 0, 0, 0)) << form.name;
        EXPECT_EQ(below.at(0, 1), texel(255, 0, 0, 0)) << form.name;
        // A ninth of white's light.
        EXPECT_EQ(below.at(1, 1), texel(255, 94, 94, 94)) << form.name;
    }
}

// The image in memory: rows bottom-up (negative pitch) or wider than the
// image give the same level, and nothing past a target row's texels is written.
TEST(LinearMipLevels, PitchesOfEitherSignAndPaddingGiveTheSameLevel)
{
    std::mt19937 random(7);
    const std::uint32_t w = 13, h = 9, bw = levelBelow(w), bh = levelBelow(h);
    std::vector<std::uint32_t> texels(w * h);
    for (auto& t : texels)
        t = random();
    for (const Form& form : everyForm()) {
        const Image packed = reduced(form, Image{w, h, texels});
        // Source rows 3 texels apart wider, bottom-up; target likewise, guarded.
        const std::uint32_t sourceStride = w + 3, targetStride = bw + 2;
        std::vector<std::uint32_t> source(sourceStride * h, 0x12345678), target(targetStride * bh, 0xA5A5A5A5);
        for (std::uint32_t y = 0; y < h; ++y)
            std::memcpy(&source[(h - 1 - y) * sourceStride], &texels[y * w], w * 4);
        form.reduce(reinterpret_cast<const std::uint8_t*>(&source[(h - 1) * sourceStride]),
                    -std::ptrdiff_t(sourceStride) * 4, w, h,
                    reinterpret_cast<std::uint8_t*>(&target[(bh - 1) * targetStride]),
                    -std::ptrdiff_t(targetStride) * 4);
        for (std::uint32_t y = 0; y < bh; ++y) {
            for (std::uint32_t x = 0; x < bw; ++x)
                EXPECT_EQ(target[(bh - 1 - y) * targetStride + x], packed.at(x, y)) << form.name << " " << x << "," << y;
            for (std::uint32_t x = bw; x < targetStride; ++x)
                EXPECT_EQ(target[(bh - 1 - y) * targetStride + x], 0xA5A5A5A5u) << form.name << " padding written";
        }
    }
}

// Alphas as texture packs have them: opaque, cut out (0 or 255), all 0, or anything.
std::uint32_t randomTexel(std::mt19937& random, int kind)
{
    const std::uint32_t colour = random() & 0x00FFFFFF;
    switch (kind) {
    case 0:
        return colour | 0xFF000000;
    case 1:
        return colour | (random() % 2 ? 0xFF000000 : 0);
    case 2:
        return colour;
    default:
        return colour | (random() % 256) << 24;
    }
}

TEST(LinearMipLevels, TheSse2FormGivesThePlainFormsBytes)
{
    if (!processorHasSse2())
        GTEST_SKIP() << "no SSE2 on this processor";
    std::mt19937 random(1234);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (std::uint32_t w = 1; w <= 19; ++w)
        for (std::uint32_t h = 1; h <= 7; ++h)
            sizes.push_back({w, h});
    sizes.insert(sizes.end(), {{256, 256}, {257, 130}, {1, 512}, {512, 1}, {64, 3}});
    for (const auto& [w, h] : sizes)
        for (int kind = 0; kind < 4; ++kind) {
            Image above{w, h, std::vector<std::uint32_t>(std::size_t(w) * h)};
            for (auto& t : above.texels)
                t = randomTexel(random, kind);
            const Image plain = reduced({"plain", reduceLevelPlain}, above);
            const Image sse2 = reduced({"sse2", reduceLevelSse2}, above);
            ASSERT_EQ(sse2.texels, plain.texels) << w << "x" << h << " alphas of kind " << kind;
        }
}

// ---- Against ImageMagick.

std::vector<std::uint8_t> mipFixture(const std::string& name)
{
    std::ifstream in(MORVA_TEXTURE_FIXTURE("mips/" + name), std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
    return bytes;
}

// Red, green, blue, alpha bytes as texels.
Image fromRgba(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height)
{
    Image image{width, height, {}};
    for (std::size_t at = 0; at + 4 <= rgba.size(); at += 4)
        image.texels.push_back(texel(rgba[at + 3], rgba[at], rgba[at + 1], rgba[at + 2]));
    return image;
}

struct Reference {
    const char* name;
    std::uint32_t width, height;
};

class AgainstImageMagick : public testing::TestWithParam<Reference> {};

// Within 1 of ImageMagick's linear-light box reduction in every channel;
// the colour of a texel ImageMagick leaves fully transparent is not compared
// (it writes black there; the level keeps the plain mean).
TEST_P(AgainstImageMagick, EveryChannelWithinOne)
{
    const Reference& c = GetParam();
    const Image above = fromRgba(mipFixture(std::string(c.name) + ".rgba"), c.width, c.height);
    const Image want = fromRgba(mipFixture(std::string(c.name) + "-half.rgba"), levelBelow(c.width),
                                levelBelow(c.height));
    ASSERT_EQ(above.texels.size(), std::size_t(c.width) * c.height);
    for (const Form& form : everyForm()) {
        const Image got = reduced(form, above);
        ASSERT_EQ(got.texels.size(), want.texels.size());
        int wrong = 0;
        for (std::size_t i = 0; i < got.texels.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8) {
                if (shift < 24 && (want.texels[i] >> 24) == 0)
                    continue;
                const int g = int(got.texels[i] >> shift & 255), w = int(want.texels[i] >> shift & 255);
                if (std::abs(g - w) > 1 && ++wrong <= 5)
                    ADD_FAILURE() << form.name << " " << c.name << " texel " << i % got.width << ","
                                  << i / got.width << " channel at bit " << shift << ": " << g << ", ImageMagick "
                                  << w;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AgainstImageMagick,
                         testing::Values(Reference{"pattern-64x32", 64, 32}, Reference{"opaque-64x32", 64, 32},
                                         Reference{"ramp-32x32", 32, 32}, Reference{"cutout-48x48", 48, 48},
                                         Reference{"column-1x32", 1, 32}, Reference{"row-32x1", 32, 1}),
                         [](const testing::TestParamInfo<Reference>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

}  // namespace
