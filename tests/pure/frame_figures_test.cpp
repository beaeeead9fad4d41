// ShowFrameRate's pure parts: the font drawn into both pixel formats, the
// text, the colours beside the layer's key, and the half-second windows.
#include "present/frame_figures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A picture of w x h pixels with a frame of `border` untouched pixels round
// where the box goes, so a write outside the box shows.
template <typename Pixel>
struct Picture {
    // In 16 bits the marker becomes 0x5A5A. At either size it differs from the ink and paper the
    // tests pass, so a pixel that still holds it was not written.
    static constexpr Pixel untouched = Pixel(0x5A5A5A5A);
    // Width and height include the border on both sides: a box 7 wide with a border of 3 gives 13.
    // They must stay declared before `pixels`, because members are initialised in declaration
    // order and the vector's size is computed from them.
    std::uint32_t width, height, border;
    std::vector<Pixel> pixels;
    Picture(std::uint32_t w, std::uint32_t h, std::uint32_t b)
        : width(w + 2 * b), height(h + 2 * b), border(b), pixels(std::size_t(width) * height, untouched)
    {
    }
    // The address of the box's first pixel, past `border` rows and columns. The drawing gets it
    // together with the whole picture's pitch, so a small step outside the box lands on marked
    // pixels.
    std::uint8_t* at() { return reinterpret_cast<std::uint8_t*>(&pixels[std::size_t(border) * width + border]); }
    std::ptrdiff_t pitch() const { return std::ptrdiff_t(width * sizeof(Pixel)); }
    Pixel get(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y + border) * width + x + border]; }
};

// The text read back from a drawn box, font pixel by font pixel, against the
// glyph table: what a person reading the corner would see.
template <typename Pixel>
std::string readBack(const Picture<Pixel>& picture, std::size_t characters, std::uint32_t scale, Pixel ink)
{
    std::string text;
    for (std::size_t cell = 0; cell < characters; ++cell) {
        // Bits are only ORed in below, so the rows have to start from zero again for each cell.
        std::uint8_t rows[glyphHeight] = {};
        for (std::uint32_t fy = 0; fy < glyphHeight; ++fy)
            for (std::uint32_t fx = 0; fx < glyphWidth; ++fx) {
                // Samples the middle of a scaled font pixel. The 1 skips the paper margin, and
                // cells lie glyphWidth + 1 apart. With cells 6 wide, the first column of cell 1 at
                // scale 3 is (1 + 6 + 0) * 3 + 1 = 22, the middle of pixels 21 to 23.
                const std::uint32_t x = std::uint32_t((1 + cell * (glyphWidth + 1) + fx) * scale + scale / 2);
                const std::uint32_t y = (1 + fy) * scale + scale / 2;
                if (picture.get(x, y) == ink)
                    rows[fy] |= std::uint8_t(1 << (glyphWidth - 1 - fx));
            }
        char found = '?';
        // The search runs on after a match, which is unambiguous only while no two glyphs are
        // alike; the first test below holds the table to that. A shape that matches nothing stays
        // '?', which no drawn text contains.
        for (char c : std::string("0123456789. fpsm"))
            if (std::memcmp(glyphRows(c), rows, glyphHeight) == 0)
                found = c;
        text += found;
    }
    return text;
}

TEST(FrameFigures, EveryGlyphIsDistinctAndTheRestHaveNone)
{
    const std::string shown = "0123456789. fpsm";
    for (char a : shown) {
        // ASSERT rather than EXPECT, because the memcmp below must not be handed a null pointer.
        ASSERT_NE(glyphRows(a), nullptr) << a;
        for (char b : shown) {
            if (a == b)
                continue;
            EXPECT_NE(std::memcmp(glyphRows(a), glyphRows(b), glyphHeight), 0) << a << " and " << b;
        }
        // readBack assembles a row from glyphWidth bits, so it could not reproduce a table row
        // with a higher bit set.
        for (std::uint32_t row = 0; row < glyphHeight; ++row)
            EXPECT_LT(glyphRows(a)[row], 1u << glyphWidth) << a;
    }
    for (char c : std::string("aFx-,\n"))
        EXPECT_EQ(glyphRows(c), nullptr) << c;
}

struct DrawCase {
    const char* text;
    std::uint32_t scale;
};
const DrawCase drawCases[] = {{"59.9 fps 16.7 ms", 3}, {"0123456789", 1}, {"1000.0 fps 0.9 ms", 2}, {"mspf .", 4}};

TEST(FrameFigures, BothFormatsDrawTheTextInsideItsBoxOnly)
{
    for (const DrawCase& c : drawCases) {
        SCOPED_TRACE(c.text);
        const std::size_t length = std::strlen(c.text);
        const FigureBox box = figureBox(length, c.scale);
        Picture<std::uint16_t> p16(box.width, box.height, 3);
        drawFigures565(p16.at(), p16.pitch(), box.width, box.height, c.text, c.scale, 0xFFFF, 0x2104);
        Picture<std::uint32_t> p32(box.width, box.height, 3);
        // The same colours as the 16-bit call, with the low bits left zero: 0x2104 holds 4, 8 and
        // 4 in its 5, 6 and 5 bits, and 4 << 3, 8 << 2, 4 << 3 are 0x20 each.
        drawFigures32(p32.at(), p32.pitch(), box.width, box.height, c.text, c.scale, 0xF8FCF8, 0x202020);
        // The ink is converted explicitly because Pixel is deduced from both the picture and the
        // ink, and a plain int literal would conflict.
        EXPECT_EQ(readBack(p16, length, c.scale, std::uint16_t(0xFFFF)), c.text);
        EXPECT_EQ(readBack(p32, length, c.scale, std::uint32_t(0xF8FCF8)), c.text);
        for (std::uint32_t y = 0; y < p16.height; ++y)
            for (std::uint32_t x = 0; x < p16.width; ++x) {
                // These loops cover the border too, so the box starts at (3, 3) here. Both
                // pictures have the same size in pixels, which lets one index serve both.
                const bool inside = x >= 3 && y >= 3 && x < 3 + box.width && y < 3 + box.height;
                const std::size_t i = std::size_t(y) * p16.width + x;
                if (inside) {
                    ASSERT_TRUE(p16.pixels[i] == 0xFFFF || p16.pixels[i] == 0x2104) << x << "," << y;
                    ASSERT_TRUE(p32.pixels[i] == 0xF8FCF8 || p32.pixels[i] == 0x202020) << x << "," << y;
                    // The two forms draw the same shape.
                    ASSERT_EQ(p16.pixels[i] == 0xFFFF, p32.pixels[i] == 0xF8FCF8) << x << "," << y;
                } else {
                    ASSERT_EQ(p16.pixels[i], Picture<std::uint16_t>::untouched) << x << "," << y;
                    ASSERT_EQ(p32.pixels[i], Picture<std::uint32_t>::untouched) << x << "," << y;
                }
            }
        // The paper border: the box's edges are paper all round.
        for (std::uint32_t x = 0; x < box.width; ++x) {
            EXPECT_EQ(p16.get(x, 0), 0x2104);
            EXPECT_EQ(p16.get(x, box.height - 1), 0x2104);
        }
    }
}

TEST(FrameFigures, AClippedBoxWritesNothingPastItsClip)
{
    const char* text = "12.5 fps 80.0 ms";
    const FigureBox box = figureBox(std::strlen(text), 2);
    // The box is (16 * 6 + 1) * 2 = 194 by 18, so the clip is 64 by 9. It cuts through the sixth
    // character, and the odd height splits a font pixel.
    const std::uint32_t w = box.width / 3, h = box.height / 2;
    Picture<std::uint16_t> picture(box.width, box.height, 0);
    drawFigures565(picture.at(), picture.pitch(), w, h, text, 2, 0xFFFF, 0x2104);
    // Checked both ways: pixels inside the clip must have been written, and the others must still
    // hold the marker.
    for (std::uint32_t y = 0; y < box.height; ++y)
        for (std::uint32_t x = 0; x < box.width; ++x)
            ASSERT_EQ(picture.get(x, y) != Picture<std::uint16_t>::untouched, x < w && y < h) << x << "," << y;
}

TEST(FrameFigures, BoxSizeAndScale)
{
    EXPECT_EQ(figureBox(0, 3), (FigureBox{0, 0}));
    EXPECT_EQ(figureBox(1, 1), (FigureBox{7, 9}));
    EXPECT_EQ(figureBox(16, 3), (FigureBox{(16 * 6 + 1) * 3, 27}));
    // Heights of 720, 1080, 1440 and 2160 give one step per 360 rows, and 600 already gives 2. The
    // scale is held between 1 and 8, also for zero and negative heights.
    struct {
        std::int32_t height;
        std::uint32_t scale;
    } scales[] = {{-1, 1}, {0, 1}, {200, 1}, {480, 1}, {600, 2}, {720, 2}, {768, 2}, {1080, 3}, {1440, 4},
                  {2160, 6}, {100000, 8}};
    for (auto s : scales)
        EXPECT_EQ(figureScale(s.height), s.scale) << s.height;
}

TEST(FrameFigures, ColoursAreNeverTheLayersKey)
{
    // 0xFFFF and 0x2104 are the colours used when the key is 0. 0xFFDF and 0x2124 lie one green
    // step (0x20) from them, where a colour moved off the key might land. 0x10000 does not fit in
    // 16 bits.
    for (std::uint32_t key : {0u, 0xFFFFu, 0x2104u, 0xF81Fu, 0xFFDFu, 0x2124u, 0x10000u}) {
        const FigureColours c = figureColours(key);
        EXPECT_NE(c.ink565, key) << key;
        EXPECT_NE(c.paper565, key) << key;
        EXPECT_NE(c.ink565, c.paper565) << key;
        EXPECT_EQ(c.ink32, (std::uint32_t(c.ink565 & 0xF800) << 8) | (std::uint32_t(c.ink565 & 0x7E0) << 5) |
                               (std::uint32_t(c.ink565 & 0x1F) << 3));
    }
    EXPECT_EQ(figureColours(0).ink565, 0xFFFF);
    EXPECT_EQ(figureColours(0).paper32, 0x202020u);
}

TEST(FrameFigures, Text)
{
    // Figures are in tenths: 599 reads 59.9. Each is held at 999999, so 4000000000 prints as
    // 99999.9 and the text keeps a bounded length.
    struct {
        FrameFigures figures;
        const char* text;
    } cases[] = {
        {{0, 0}, "0.0 fps 0.0 ms"},
        {{599, 167}, "59.9 fps 16.7 ms"},
        {{10000, 9}, "1000.0 fps 0.9 ms"},
        {{999999, 999999}, "99999.9 fps 99999.9 ms"},
        {{4000000000u, 4000000000u}, "99999.9 fps 99999.9 ms"},
    };
    for (auto c : cases) {
        char text[figureTextCapacity];
        EXPECT_EQ(formatFigures(text, c.figures), std::strlen(c.text));
        EXPECT_STREQ(text, c.text);
    }
}

struct Tick {
    std::int64_t now;
    bool changed;
    FrameFigures figures;  // expected when changed
};
struct MeterCase {
    const char* name;
    // Ticks per second, and the reading at which the first window opens.
    std::int64_t frequency, start;
    std::vector<Tick> ticks;
};

// Frames every `step` ticks from `step` on: the window closes at the frame
// that makes it half a second long, and only there.
std::vector<Tick> steady(std::int64_t step, int count, FrameFigures last)
{
    std::vector<Tick> ticks;
    for (int i = 1; i <= count; ++i)
        ticks.push_back({step * i, i == count, i == count ? last : FrameFigures{}});
    return ticks;
}

// Counters of 1000 ticks a second unless said otherwise.
const MeterCase meterCases[] = {
    {"steady 100 frames a second", 1000, 0, steady(10, 50, {1000, 100})},
    {"steady 60 frames a second", 60000, 0, steady(1000, 30, {600, 167})},
    {"the rate over the window, the time of its last frame",
     1000,
     0,
     {{100, false, {}}, {200, false, {}}, {490, false, {}}, {500, true, {80, 100}}, {600, false, {}},
      {1000, true, {40, 4000}}}},
    {"a long stall closes the window at once", 1000, 0, {{3000, true, {3, 30000}}}},
    {"a counter that went back starts a new window", 1000, 500, {{100, false, {}}, {600, true, {20, 5000}}}},
    {"no frequency: never any figures", 0, 0, {{1000, false, {}}, {100000, false, {}}}},
    // Counters as far apart as 64 bits allow (found by fuzzing): held figures, no overflow.
    {"readings the width of the counter apart", 1000, INT64_MIN + 5, {{INT64_MAX, true, {0, 999999}}}},
    {"a frequency no counter has", INT64_MAX, 0, {{INT64_MAX, true, {10, 10000}}}},
};

// The uneven case traced: four frames in 500 ms are 8.0 a second (80), the last taking 10 ms
// (100); then two in 500 ms are 4.0 (40), the last taking 400 ms (4000). After the counter goes
// back to 100, that frame only opens a window, so 600 closes it with one frame: 2.0 a second.
TEST(FrameFigures, MeterWindowsOfHalfASecond)
{
    for (const MeterCase& c : meterCases) {
        SCOPED_TRACE(c.name);
        FrameRateMeter meter = startFrameRateMeter(c.frequency, c.start);
        EXPECT_FALSE(meter.shown);
        for (const Tick& t : c.ticks) {
            EXPECT_EQ(frameEnded(meter, t.now), t.changed) << t.now;
            // The figures of a tick that closes no window are placeholders in the table and are
            // not compared.
            if (t.changed) {
                EXPECT_TRUE(meter.shown);
                EXPECT_EQ(meter.figures.fpsTenths, t.figures.fpsTenths) << t.now;
                EXPECT_EQ(meter.figures.frameMsTenths, t.figures.frameMsTenths) << t.now;
            }
        }
    }
}

}  // namespace
