#pragma once
// ShowFrameRate's figures: frames per second and the last frame's time,
// measured over half-second windows, and drawn with a small bitmap font of
// the library's own into a 16-bit 5-6-5 or 32-bit picture. No Windows headers.

#include <cstddef>
#include <cstdint>

// The font: 5x7 cells, one byte a row, bit 4 the leftmost column. Digits,
// '.', ' ', 'f', 'p', 's' and 'm'; null for any other character.
inline constexpr std::uint32_t glyphWidth = 5, glyphHeight = 7;
const std::uint8_t* glyphRows(char c);

// How many screen pixels a font pixel takes: readable at 1080p (3), sharp at
// 600 lines (2), never below 1.
constexpr std::uint32_t figureScale(std::int32_t screenHeight)
{
    if (screenHeight <= 0)
        return 1;
    const std::uint32_t scale = (std::uint32_t(screenHeight) + 180) / 360;
    return scale < 1 ? 1 : scale > 8 ? 8 : scale;
}

// The box the text is drawn in: one font pixel of paper around the glyphs,
// and one between neighbouring glyphs.
struct FigureBox {
    std::uint32_t width, height;
    bool operator==(const FigureBox&) const = default;
};
constexpr FigureBox figureBox(std::size_t characters, std::uint32_t scale)
{
    if (characters == 0)
        return {0, 0};
    return {std::uint32_t((characters * (glyphWidth + 1) + 1) * scale), (glyphHeight + 2) * scale};
}
// The box's distance from the screen's top-left corner.
constexpr std::uint32_t figureMargin(std::uint32_t scale) { return 2 * scale; }

// The colours of the figures: light ink on dark paper, neither of them the
// layer's transparent colour (or the figures would vanish where it matched).
struct FigureColours {
    std::uint16_t ink565, paper565;
    std::uint32_t ink32, paper32;  // the same colours as X8R8G8B8
};
FigureColours figureColours(std::uint32_t key);

// Draws the box with the text at `at` (its top-left pixel), clipped to
// width x height pixels from there. Pitch in bytes. Characters without a
// glyph are drawn as spaces.
void drawFigures565(std::uint8_t* at, std::ptrdiff_t pitch, std::uint32_t width, std::uint32_t height,
                    const char* text, std::uint32_t scale, std::uint16_t ink, std::uint16_t paper);
void drawFigures32(std::uint8_t* at, std::ptrdiff_t pitch, std::uint32_t width, std::uint32_t height,
                   const char* text, std::uint32_t scale, std::uint32_t ink, std::uint32_t paper);

// What is shown, in tenths: "59.9 fps 16.7 ms". Each is held to 99999.9.
struct FrameFigures {
    std::uint32_t fpsTenths = 0;
    std::uint32_t frameMsTenths = 0;
    bool operator==(const FrameFigures&) const = default;
};
inline constexpr std::size_t figureTextCapacity = 32;
// Writes the text with its terminator; returns its length.
std::size_t formatFigures(char (&out)[figureTextCapacity], FrameFigures figures);

// The half-second windows over the high-resolution counter. frameEnded at the
// end of each game frame: the frames of a window over its length give the
// rate, and the frame just ended gives the time. Returns true when the
// figures changed (a window closed), twice a second while the game plays.
struct FrameRateMeter {
    std::int64_t frequency = 0;  // counter ticks a second; 0: not started
    std::int64_t windowStart = 0;
    std::int64_t lastEnd = 0;
    std::uint32_t frames = 0;
    bool shown = false;  // figures has been set at least once
    FrameFigures figures;
};
FrameRateMeter startFrameRateMeter(std::int64_t frequency, std::int64_t now);
bool frameEnded(FrameRateMeter& meter, std::int64_t now);
