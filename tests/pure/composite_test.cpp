/*
 * Checks the placing of the 4:3 menu picture and the drawing of a 16-bit 5-6-5 overlay over a
 * 32-bit back buffer, where pixels equal to a key leave the back buffer as it was. Small
 * hand-computed images settle the conversion and the key first. The plain loops then serve as the
 * reference: makeOverlay and makeBack build seeded input for every key and layout, a faster form
 * and the plain one run on equal copies, and the whole buffers are compared. Padding after each
 * row holds a guard byte, so a write past the width shows as well.
 */
#include "present/composite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// The expected rectangles are left, top, right, bottom, with each edge rounded to the nearest
// pixel by itself. At 640x400 the exact picture runs from 53.33 to 586.67, giving 53 and 587, 534
// wide; at 1280x800 it runs from 106.67 to 1173.33, giving 107 and 1173, 1066 wide.
TEST(MenuRect, KeepsFourByThreeWithCentredBars)
{
    struct { std::uint32_t w, h; MenuRect expected; } cases[] = {
        {1920, 1080, {240, 0, 1680, 1080}}, {1280, 1024, {0, 32, 1280, 992}}, {1366, 768, {171, 0, 1195, 768}},
        {1280, 800, {107, 0, 1173, 800}},   {1024, 768, {0, 0, 1024, 768}},   {1600, 1200, {0, 0, 1600, 1200}},
        {800, 600, {0, 0, 800, 600}},       {640, 400, {53, 0, 587, 400}},
    };
    for (auto c : cases)
        EXPECT_EQ(menuRect(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

// Pitch counts bytes, x counts 4-byte pixels. The copy through memcpy avoids reading a byte buffer
// through a pointer of another type.
std::uint32_t at(const std::vector<std::uint8_t>& back, std::size_t pitch, int x, int y)
{
    std::uint32_t pixel;
    std::memcpy(&pixel, back.data() + y * pitch + 4 * x, 4);
    return pixel;
}

// Each form: the plain loops, the SSE2 form where this processor has it, and the one the DLL picks.
struct NamedForm {
    const char* name;
    CompositeForm composite;
};
// The SSE2 form joins the list only after the processor check, because running it elsewhere would
// execute instructions the processor does not have. The chosen form may be the same function as
// one of the others; it is listed to test the public entry point.
std::vector<NamedForm> everyForm()
{
    std::vector<NamedForm> forms{{"plain", plainCompositeForms().composite}, {"chosen", compositeOverlay565}};
    if (processorHasSse2())
        forms.push_back({"sse2", sse2CompositeForms().composite});
    return forms;
}

// Channels are shifted up and their low bits stay 0, and the top byte is written as 0. So 0x8410,
// with red 16, green 32 and blue 16, becomes 16 << 3, 32 << 2, 16 << 3, which is 0x00808080, and
// white becomes 0x00F8FCF8, not 0x00FFFFFF.
TEST(CompositeOverlay, ConvertsAndSkipsTheKey)
{
    for (const NamedForm& form : everyForm()) {
        SCOPED_TRACE(form.name);
        const std::size_t overlayPitch = 10, backPitch = 20;  // wider than the 3 pixels used
        // The overlay's padding reads as 0xEEEE, which is not the key, so a loop that ran past the
        // third pixel would visibly draw it.
        std::vector<std::uint8_t> overlay(overlayPitch * 2, 0xEE), back(backPitch * 2, 0);
        std::uint16_t row0[] = {0xFFFF, 0x8410, 0x1234}, row1[] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(overlay.data(), row0, sizeof row0);
        std::memcpy(overlay.data() + overlayPitch, row1, sizeof row1);
        // In little-endian order these bytes are the pixel 0x11223344, a value no converted pixel
        // can have since its top byte is not 0.
        for (std::size_t i = 0; i < back.size(); i += 4)
            std::memcpy(back.data() + i, "\x44\x33\x22\x11", 4);

        form.composite(overlay.data(), overlayPitch, back.data(), backPitch, 3, 2, 0x1234);

        EXPECT_EQ(at(back, backPitch, 0, 0), 0x00F8FCF8u);
        EXPECT_EQ(at(back, backPitch, 1, 0), 0x00808080u);
        EXPECT_EQ(at(back, backPitch, 2, 0), 0x11223344u) << "a key pixel leaves the 3D view";
        EXPECT_EQ(at(back, backPitch, 0, 1), 0x00F80000u);
        EXPECT_EQ(at(back, backPitch, 1, 1), 0x0000FC00u);
        EXPECT_EQ(at(back, backPitch, 2, 1), 0x000000F8u);
        EXPECT_EQ(at(back, backPitch, 3, 0), 0x11223344u) << "nothing past the width is written";
    }
}

// Eight pixels at a time, the channels land where the plain loop puts them.
TEST(CompositeOverlay, EveryFormWidensEachChannelAlike)
{
    // The values isolate each channel at full strength, at its lowest bit and in mixtures. For
    // instance 0x7BEF holds 15, 31 and 15, which widen to 0x78, 0x7C and 0x78. The key 0x10000
    // passed below matches none of them, so all eight are drawn.
    const std::uint16_t pixels[8] = {0xF800, 0x07E0, 0x001F, 0x8410, 0x0821, 0x7BEF, 0xFFFF, 0x0001};
    const std::uint32_t expected[8] = {0x00F80000, 0x0000FC00, 0x000000F8, 0x00808080,
                                       0x00080408, 0x00787C78, 0x00F8FCF8, 0x00000008};
    for (const NamedForm& form : everyForm()) {
        SCOPED_TRACE(form.name);
        std::uint32_t back[8] = {};
        form.composite(reinterpret_cast<const std::uint8_t*>(pixels), 16, reinterpret_cast<std::uint8_t*>(back), 32,
                       8, 1, 0x10000);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(back[i], expected[i]) << "pixel " << i << " " << std::hex << pixels[i];
    }
}

// Cut to 16 bits, these keys would be 0x0000, 0xFFFF and 0xFFFF, the very two values the overlay
// is made of. A form that compares only the low half would leave 0x11111111 in every other pixel.
TEST(CompositeOverlay, KeyAboveSixteenBitsMatchesNothing)
{
    for (std::uint32_t key : {0x10000u, 0x1FFFFu, 0xFFFFFFFFu}) {
        for (const NamedForm& form : everyForm()) {
            SCOPED_TRACE(std::string(form.name) + " key " + std::to_string(key));
            // Ten pixels: one block of eight for the fast form, and two more.
            std::uint16_t overlay[10] = {0x0000, 0xFFFF, 0x0000, 0xFFFF, 0x0000,
                                         0xFFFF, 0x0000, 0xFFFF, 0x0000, 0xFFFF};
            std::uint32_t back[10];
            std::fill(std::begin(back), std::end(back), 0x11111111u);
            form.composite(reinterpret_cast<std::uint8_t*>(overlay), 20, reinterpret_cast<std::uint8_t*>(back), 40,
                           10, 1, key);
            for (int i = 0; i < 10; i += 2) {
                EXPECT_EQ(back[i], 0u) << i;
                EXPECT_EQ(back[i + 1], 0x00F8FCF8u) << i + 1;
            }
        }
    }
}

// ---- The fast forms against the plain loops, on the same input.

constexpr std::uint8_t guardByte = 0xA5;  // after each row: never the key used below, never to be written

// An overlay of rows `pitch` bytes apart: key runs of every length from 1 to
// 19 between runs of drawn pixels (short ones, and now and then up to 70
// long), the drawn ones including values that differ from the key in one bit
// (the sign bit among them) and the extremes.
std::vector<std::uint8_t> makeOverlay(std::uint32_t width, std::uint32_t height, std::size_t pitch, std::uint32_t key,
                                      std::mt19937& random)
{
    // Filling everything first and then writing only the pixels leaves the guard in the padding of
    // each row.
    std::vector<std::uint8_t> rows(pitch * height, guardByte);
    const std::uint16_t k = std::uint16_t(key);
    // For a key above 16 bits k is its low half, so the runs called key runs here are pixels that
    // must be drawn.
    const std::uint16_t near[] = {std::uint16_t(k ^ 0x8000), std::uint16_t(k ^ 0x0001), std::uint16_t(k ^ 0x0020),
                                  std::uint16_t(k ^ 0x0800), 0x0000, 0xFFFF, 0x8000, 0x7FFF};
    auto drawnRun = [&] { return random() % 4 ? 1 + random() % 12 : 1 + random() % 70; };
    // The run state lives outside the row loop, so a run may go on from the end of one row to the
    // start of the next, and runs begin at varying places within a block of eight.
    std::uint32_t keyRun = 1 + random() % 19;
    bool keying = random() % 2;
    std::uint32_t left = keying ? keyRun : drawnRun();
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            if (left == 0) {
                keying = !keying;
                // Steps through 1 to 19 and wraps, 18 to 19 and 19 to 1, so no length depends on
                // chance once enough runs have been made.
                if (keying)
                    keyRun = keyRun % 19 + 1;  // every length in turn
                left = keying ? keyRun : drawnRun();
            }
            --left;
            std::uint16_t p = keying ? k : (random() % 3 ? std::uint16_t(random()) : near[random() % 8]);
            // A random value, or one of the fixed extremes, can equal the key; with key 0x0000 the
            // list above holds 0x0000 itself. Two bits are then flipped so that a drawn run has no
            // key pixel in it.
            if (!keying && key <= 0xFFFF && p == k)
                p = std::uint16_t(k ^ 0x0101);
            std::memcpy(rows.data() + y * pitch + 2 * x, &p, 2);
        }
    return rows;
}

// Neighbouring pixels differ, so a pixel that is kept but moved is noticed. Pixel 2 of row 1 is
// 0x02010205. The top byte is non-zero except where x is a multiple of 256, which sets most kept
// pixels apart from drawn ones.
std::vector<std::uint8_t> makeBack(std::uint32_t width, std::uint32_t height, std::size_t pitch)
{
    std::vector<std::uint8_t> rows(pitch * height, guardByte);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t view = 0x01000000u * (x & 0xFF) + 0x10203 * y + x;
            std::memcpy(rows.data() + y * pitch + 4 * x, &view, 4);
        }
    return rows;
}

// Whether every byte past each row's width is still the guard.
bool guardsKept(const std::vector<std::uint8_t>& rows, std::size_t rowBytes, std::size_t pitch)
{
    // rowBytes is the width in bytes, so callers pass 2 * width for an overlay and 4 * width for a
    // back buffer. The buffer must be a whole number of pitches long.
    for (std::size_t start = 0; start < rows.size(); start += pitch)
        for (std::size_t i = start + rowBytes; i < start + pitch; ++i)
            if (rows[i] != guardByte)
                return false;
    return true;
}

// The comparison is made at 32 bits, so a key above 0xFFFF could never be found; the caller has
// already skipped those keys.
bool allKey(const std::vector<std::uint8_t>& overlay, std::uint32_t width, std::size_t pitch, std::uint32_t key)
{
    for (std::size_t start = 0; start < overlay.size(); start += pitch)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint16_t p;
            std::memcpy(&p, overlay.data() + start + 2 * x, 2);
            if (p != key)
                return false;
        }
    return true;
}

struct Layout {
    std::uint32_t width, height;
    std::size_t overlayPad, backPad;  // bytes past each row
};

// Widths 1 to 40 give every remainder after blocks of eight, with none to five whole blocks before
// it. A pad of 3 makes the overlay pitch odd, 13 bytes at width 5, so the second row starts at an
// odd offset. The wide layouts add long rows with and without a remainder.
std::vector<Layout> layouts()
{
    std::vector<Layout> all;
    for (std::uint32_t width = 1; width <= 40; ++width)
        all.push_back({width, 3, width % 3 == 0 ? 0u : width % 3 == 1 ? 6u : 3u, width % 2 ? 12u : 0u});
    all.push_back({1920, 4, 0, 0});
    all.push_back({1023, 3, 34, 4});
    all.push_back({2561, 2, 2, 60});
    return all;
}

// The last two do not fit in 16 bits: they test that everything is drawn, and the clearing test
// passes over them.
const std::uint32_t keys[] = {0x0000, 0xFFFF, 0x8000, 0x7FFF, 0x1234, 0x0001, 0xFFFE, 0x10000, 0xFFFFFFFF};

TEST(CompositeOverlay, SseFormGivesThePlainFormsPixels)
{
    if (!processorHasSse2())
        GTEST_SKIP() << "no SSE2 on this processor";
    // The fixed seed makes a failure repeatable, while the generator runs on through the loops so
    // that each key and layout gets an overlay of its own.
    std::mt19937 random(7);
    for (std::uint32_t key : keys)
        for (const Layout& l : layouts()) {
            SCOPED_TRACE("key " + std::to_string(key) + ", width " + std::to_string(l.width));
            const std::size_t overlayPitch = 2 * l.width + l.overlayPad, backPitch = 4 * l.width + l.backPad;
            const std::vector<std::uint8_t> overlay = makeOverlay(l.width, l.height, overlayPitch, key, random);
            std::vector<std::uint8_t> plain = makeBack(l.width, l.height, backPitch), fast = plain;

            plainCompositeForms().composite(overlay.data(), std::ptrdiff_t(overlayPitch), plain.data(),
                                            std::ptrdiff_t(backPitch), l.width, l.height, key);
            sse2CompositeForms().composite(overlay.data(), std::ptrdiff_t(overlayPitch), fast.data(),
                                           std::ptrdiff_t(backPitch), l.width, l.height, key);
            // Whole buffers are compared, padding included, so the guard check after it speaks for
            // the plain form too.
            ASSERT_EQ(fast, plain);
            ASSERT_TRUE(guardsKept(fast, 4 * l.width, backPitch));
        }
}

// The composite that clears: the back buffer as the plain composite leaves it,
// and the overlay all key within each row and untouched past it.
TEST(CompositeOverlay, ClearingFormsCompositeAndLeaveTheOverlayKeyColoured)
{
    struct { const char* name; CompositeClearForm form; } forms[] = {
        {"plain", plainCompositeForms().compositeAndClear},
        {"sse2", processorHasSse2() ? sse2CompositeForms().compositeAndClear : nullptr},
        {"chosen", compositeAndClearOverlay565},
    };
    std::mt19937 random(11);
    for (const auto& form : forms) {
        // The SSE2 entry is null where the processor lacks it.
        if (!form.form)
            continue;
        for (std::uint32_t key : keys) {
            if (!overlayClearFuses(key))
                continue;
            for (const Layout& l : layouts()) {
                SCOPED_TRACE(std::string(form.name) + ", key " + std::to_string(key) + ", width " +
                             std::to_string(l.width));
                const std::size_t overlayPitch = 2 * l.width + l.overlayPad, backPitch = 4 * l.width + l.backPad;
                // The clearing form overwrites its overlay, so the drawn one is kept apart as
                // input for the reference composite.
                const std::vector<std::uint8_t> drawn = makeOverlay(l.width, l.height, overlayPitch, key, random);
                std::vector<std::uint8_t> overlay = drawn;
                std::vector<std::uint8_t> expected = makeBack(l.width, l.height, backPitch), back = expected;

                plainCompositeForms().composite(drawn.data(), std::ptrdiff_t(overlayPitch), expected.data(),
                                                std::ptrdiff_t(backPitch), l.width, l.height, key);
                form.form(overlay.data(), std::ptrdiff_t(overlayPitch), back.data(), std::ptrdiff_t(backPitch),
                          l.width, l.height, key);
                ASSERT_EQ(back, expected);
                ASSERT_TRUE(allKey(overlay, l.width, overlayPitch, key));
                // The clear must stop at each row's width and not run on through the pitch.
                ASSERT_TRUE(guardsKept(overlay, 2 * l.width, overlayPitch));
                ASSERT_TRUE(guardsKept(back, 4 * l.width, backPitch));
            }
        }
    }
}

TEST(CompositeOverlay, OnlySixteenBitKeysAreClearedByTheComposite)
{
    EXPECT_TRUE(overlayClearFuses(0x0000));
    EXPECT_TRUE(overlayClearFuses(0xFFFF));
    EXPECT_FALSE(overlayClearFuses(0x10000));
    EXPECT_FALSE(overlayClearFuses(0xFFFFFFFF));
}

// The selection is tested by passing the answer in, and no form is run, so both branches are
// covered whatever the processor. Only on x86 must the two sets differ.
TEST(CompositeOverlay, PlainFormsAreTakenWhenTheProcessorLacksSse2)
{
    EXPECT_EQ(compositeFormsFor(false), plainCompositeForms());
    EXPECT_EQ(compositeFormsFor(true), sse2CompositeForms());
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_NE(sse2CompositeForms(), plainCompositeForms()) << "x86 has a form of its own";
#endif
}

}  // namespace
