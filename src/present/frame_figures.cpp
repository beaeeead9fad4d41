#include "present/frame_figures.h"

#include <cstdint>
#include <cstdio>

namespace {

struct Glyph {
    char c;
    std::uint8_t rows[glyphHeight];
};

// Drawn for this library, a pixel per bit: bit 4 is the left column.
constexpr Glyph glyphs[] = {
    {'0', {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110}},
    {'1', {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'2', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111}},
    {'3', {0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110}},
    {'4', {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010}},
    {'5', {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110}},
    {'6', {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110}},
    {'7', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000}},
    {'8', {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110}},
    {'9', {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100}},
    {'.', {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b01100}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'f', {0b00110, 0b01001, 0b01000, 0b11100, 0b01000, 0b01000, 0b01000}},
    {'p', {0b00000, 0b00000, 0b11110, 0b10001, 0b11110, 0b10000, 0b10000}},
    {'s', {0b00000, 0b00000, 0b01111, 0b10000, 0b01110, 0b00001, 0b11110}},
    {'m', {0b00000, 0b00000, 0b11010, 0b10101, 0b10101, 0b10001, 0b10001}},
};

constexpr std::uint32_t maxTenths = 999999;

// The widest box drawn: the longest text at the largest scale.
constexpr std::uint32_t widestBox = figureBox(figureTextCapacity, figureScale(1 << 30)).width;

// One font row at a time: its line of box pixels made once, then copied into
// each of the `scale` screen rows it covers.
template <typename Pixel>
void drawFigures(std::uint8_t* at, std::ptrdiff_t pitch, std::uint32_t width, std::uint32_t height, const char* text,
                 std::uint32_t scale, Pixel ink, Pixel paper)
{
    if (!at || !text || scale == 0)
        return;
    std::size_t length = 0;
    while (text[length])
        ++length;
    const FigureBox box = figureBox(length, scale);
    std::uint32_t w = box.width < width ? box.width : width;
    w = w < widestBox ? w : widestBox;
    const std::uint32_t h = box.height < height ? box.height : height;
    Pixel line[widestBox];
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint32_t fy = y / scale;
        if (y % scale == 0) {
            for (std::uint32_t x = 0; x < w; ++x)
                line[x] = paper;
            for (std::size_t cell = 0; fy >= 1 && fy <= glyphHeight && cell < length; ++cell) {
                const std::uint8_t* rows = glyphRows(text[cell]);
                for (std::uint32_t column = 0; rows && column < glyphWidth; ++column) {
                    if (!((rows[fy - 1] >> (glyphWidth - 1 - column)) & 1))
                        continue;
                    const std::size_t left = (1 + cell * (glyphWidth + 1) + column) * scale;
                    for (std::size_t x = left; x < left + scale && x < w; ++x)
                        line[x] = ink;
                }
            }
        }
        auto* row = reinterpret_cast<Pixel*>(at + std::ptrdiff_t(y) * pitch);
        for (std::uint32_t x = 0; x < w; ++x)
            row[x] = line[x];
    }
}

// n tenths as "n.t", held to the largest value shown.
int printTenths(char* out, std::size_t capacity, std::uint32_t tenths)
{
    if (tenths > maxTenths)
        tenths = maxTenths;
    return std::snprintf(out, capacity, "%u.%u", unsigned(tenths / 10), unsigned(tenths % 10));
}

// a * b / c rounded (b at most 10000), held to the largest figure, without
// overflow for any counter values.
std::uint32_t scaledTenths(std::int64_t a, std::int64_t b, std::int64_t c)
{
    if (c <= 0 || a <= 0 || b <= 0)
        return 0;
    const std::int64_t whole = a / c, rest = a % c;
    if (whole > std::int64_t(maxTenths) / b)
        return maxTenths;
    const std::int64_t part = c <= INT64_MAX / b ? (rest * b + c / 2) / c : rest / (c / b);
    const std::int64_t value = whole * b + part;
    return value > maxTenths ? maxTenths : std::uint32_t(value);
}

// later - earlier of two counter readings, 0 when later is earlier, and held
// to INT64_MAX where the difference would not fit.
std::int64_t ticksBetween(std::int64_t earlier, std::int64_t later)
{
    if (later <= earlier)
        return 0;
    const std::uint64_t difference = std::uint64_t(later) - std::uint64_t(earlier);
    return difference > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(difference);
}

}  // namespace

const std::uint8_t* glyphRows(char c)
{
    for (const Glyph& glyph : glyphs)
        if (glyph.c == c)
            return glyph.rows;
    return nullptr;
}

FigureColours figureColours(std::uint32_t key)
{
    // White on a dark grey; where the key is one of them, a colour beside it.
    std::uint16_t ink = 0xFFFF, paper = 0x2104;
    if (ink == key)
        ink = 0xFFDF;
    if (paper == key)
        paper = 0x2124;
    auto widen = [](std::uint16_t p) {
        return (std::uint32_t(p & 0xF800) << 8) | (std::uint32_t(p & 0x07E0) << 5) | (std::uint32_t(p & 0x001F) << 3);
    };
    return {ink, paper, widen(ink), widen(paper)};
}

void drawFigures565(std::uint8_t* at, std::ptrdiff_t pitch, std::uint32_t width, std::uint32_t height,
                    const char* text, std::uint32_t scale, std::uint16_t ink, std::uint16_t paper)
{
    drawFigures<std::uint16_t>(at, pitch, width, height, text, scale, ink, paper);
}

void drawFigures32(std::uint8_t* at, std::ptrdiff_t pitch, std::uint32_t width, std::uint32_t height,
                   const char* text, std::uint32_t scale, std::uint32_t ink, std::uint32_t paper)
{
    drawFigures<std::uint32_t>(at, pitch, width, height, text, scale, ink, paper);
}

std::size_t formatFigures(char (&out)[figureTextCapacity], FrameFigures figures)
{
    int length = printTenths(out, sizeof out, figures.fpsTenths);
    length += std::snprintf(out + length, sizeof out - std::size_t(length), " fps ");
    length += printTenths(out + length, sizeof out - std::size_t(length), figures.frameMsTenths);
    length += std::snprintf(out + length, sizeof out - std::size_t(length), " ms");
    return std::size_t(length);
}

FrameRateMeter startFrameRateMeter(std::int64_t frequency, std::int64_t now)
{
    FrameRateMeter meter;
    meter.frequency = frequency > 0 ? frequency : 0;
    meter.windowStart = now;
    meter.lastEnd = now;
    return meter;
}

bool frameEnded(FrameRateMeter& meter, std::int64_t now)
{
    if (meter.frequency <= 0)
        return false;
    const std::int64_t frame = ticksBetween(meter.lastEnd, now);
    meter.lastEnd = now;
    // A counter that went back (it does not, but a test may say so): a new window.
    if (now < meter.windowStart) {
        meter.windowStart = now;
        meter.frames = 0;
        return false;
    }
    if (meter.frames < UINT32_MAX)
        ++meter.frames;
    const std::int64_t elapsed = ticksBetween(meter.windowStart, now);
    if (elapsed < meter.frequency / 2 + meter.frequency % 2)
        return false;
    // frames * 10 / elapsed seconds, the frames first divided out of the
    // product where frames * frequency would not fit.
    const std::int64_t frames = meter.frames;
    meter.figures.fpsTenths = meter.frequency <= INT64_MAX / frames
                                  ? scaledTenths(frames * meter.frequency, 10, elapsed)
                                  : scaledTenths(frames, 10, elapsed / meter.frequency);
    meter.figures.frameMsTenths = scaledTenths(frame, 10000, meter.frequency);
    meter.windowStart = now;
    meter.frames = 0;
    meter.shown = true;
    return true;
}
