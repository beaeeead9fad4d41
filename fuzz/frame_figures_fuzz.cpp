// ShowFrameRate's and FrameLog's pure code on any input: the figures drawn
// with any text, scale and clip into both pixel formats; the figures' text;
// the half-second windows over any counter frequency and readings; a log
// line of any tick counts. The oracle, in plain forms kept here:
// - drawing writes exactly the clipped box (min of the box and the clip),
//   every pixel there ink where the font's bit for it is set (font pixel
//   (x / scale, y / scale); one font pixel of paper round the glyphs and
//   between them; a character without a glyph is blank) and paper elsewhere;
// - the text is "F.f fps M.m ms" of the figures held to 99999.9, within its
//   buffer;
// - the window's rate is frames * 10 * frequency / elapsed, rounded, held to
//   999999, recomputed here in long double where the values allow;
// - a line has six fields, ends in a line feed and fits its buffer; each
//   time field is ticks / frequency in ms, to the microsecond.
#include "present/frame_figures.h"
#include "present/frame_log_format.h"

#include "oracle.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using oracle::expect;

template <typename Pixel>
void drawing(FuzzedDataProvider& in)
{
    const std::string text = in.ConsumeRandomLengthString(40);
    const std::uint32_t scale = in.ConsumeIntegralInRange<std::uint32_t>(0, 9);
    const std::uint32_t clipW = in.ConsumeIntegralInRange<std::uint32_t>(0, 2000);
    const std::uint32_t clipH = in.ConsumeIntegralInRange<std::uint32_t>(0, 120);
    const Pixel ink = Pixel(1), paper = Pixel(2), untouched = Pixel(7);
    // One row and column of untouched pixels round the clip, to see a write past it.
    const std::uint32_t stride = clipW + 2;
    std::vector<Pixel> pixels(std::size_t(stride) * (clipH + 2), untouched);
    auto* at = reinterpret_cast<std::uint8_t*>(&pixels[stride + 1]);
    const std::ptrdiff_t pitch = std::ptrdiff_t(stride * sizeof(Pixel));
    if constexpr (sizeof(Pixel) == 2)
        drawFigures565(at, pitch, clipW, clipH, text.c_str(), scale, ink, paper);
    else
        drawFigures32(at, pitch, clipW, clipH, text.c_str(), scale, ink, paper);

    const std::size_t length = std::strlen(text.c_str());
    const std::uint64_t boxW = scale ? (length ? (length * 6 + 1) * scale : 0) : 0;
    const std::uint64_t boxH = scale && length ? 9ull * scale : 0;
    // The widest box drawn is the longest text at the largest scale.
    const std::uint64_t w = std::min<std::uint64_t>({boxW, clipW, (32 * 6 + 1) * 8}), h = std::min<std::uint64_t>(boxH, clipH);
    for (std::uint32_t y = 0; y < clipH + 2; ++y)
        for (std::uint32_t x = 0; x < stride; ++x) {
            const Pixel got = pixels[std::size_t(y) * stride + x];
            const bool inside = x >= 1 && y >= 1 && x - 1 < w && y - 1 < h;
            if (!inside) {
                expect(got == untouched, "figures-outside", "a pixel outside the clipped box was written");
                continue;
            }
            const std::uint64_t fx = (x - 1) / scale, fy = (y - 1) / scale;
            bool bit = false;
            if (fx >= 1 && fy >= 1 && fy <= 7 && (fx - 1) % 6 < 5 && (fx - 1) / 6 < length) {
                const std::uint8_t* rows = glyphRows(text[(fx - 1) / 6]);
                bit = rows && ((rows[fy - 1] >> (4 - (fx - 1) % 6)) & 1);
            }
            expect(got == (bit ? ink : paper), "figures-pixel", "a box pixel is not what the font says");
        }
}

void text(FuzzedDataProvider& in)
{
    FrameFigures figures{in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegral<std::uint32_t>()};
    char out[figureTextCapacity];
    const std::size_t length = formatFigures(out, figures);
    const unsigned fps = figures.fpsTenths > 999999 ? 999999 : figures.fpsTenths;
    const unsigned ms = figures.frameMsTenths > 999999 ? 999999 : figures.frameMsTenths;
    char want[64];
    std::snprintf(want, sizeof want, "%u.%u fps %u.%u ms", fps / 10, fps % 10, ms / 10, ms % 10);
    expect(length < sizeof out && std::strcmp(out, want) == 0 && std::strlen(out) == length, "figures-text",
           "the figures' text");
}

void meter(FuzzedDataProvider& in)
{
    const std::int64_t frequency =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int64_t>(-5, 100000000) : in.ConsumeIntegral<std::int64_t>();
    std::int64_t now = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int64_t>(0, 1 << 30)
                                        : in.ConsumeIntegral<std::int64_t>();
    FrameRateMeter m = startFrameRateMeter(frequency, now);
    std::int64_t windowStart = now;
    std::uint64_t frames = 0;
    while (in.remaining_bytes() > 0) {
        const std::int64_t step = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int64_t>(-100, 100000000)
                                                   : in.ConsumeIntegral<std::int64_t>();
        const std::int64_t before = now;
        now = std::int64_t(std::uint64_t(now) + std::uint64_t(step));  // wraps as a fuzzed counter may
        const bool changed = frameEnded(m, now);
        if (frequency <= 0) {
            expect(!changed, "meter-off", "figures without a counter frequency");
            continue;
        }
        if (now < windowStart) {
            windowStart = now;
            frames = 0;
            expect(!changed, "meter-back", "figures at a counter that went back");
            continue;
        }
        ++frames;
        const long double elapsed = (long double)now - (long double)windowStart;
        const bool closes = elapsed * 2 >= (long double)frequency;
        expect(changed == closes, "meter-window", "the window closed at another frame than its half second");
        if (!changed)
            continue;
        expect(m.figures.fpsTenths <= 999999 && m.figures.frameMsTenths <= 999999, "meter-range",
               "a figure beyond 99999.9");
        // Where long double holds the values exactly enough, the rounded rate.
        const long double rate = frames * 10.0L * frequency / elapsed;
        if (frequency < (1LL << 40) && elapsed < 1e15L && rate < 999998) {
            expect(std::fabs((long double)m.figures.fpsTenths - rate) <= 0.5001L, "meter-rate", "the window's rate");
        }
        const long double frame = now > before ? ((long double)now - (long double)before) : 0;
        const long double tenths = frame * 10000.0L / frequency;
        if (frequency < (1LL << 40) && frame < 1e15L && tenths < 999998) {
            expect(std::fabs((long double)m.figures.frameMsTenths - tenths) <= 0.5001L, "meter-frame",
                   "the last frame's time");
        }
        windowStart = now;
        frames = 0;
    }
}

void line(FuzzedDataProvider& in)
{
    FrameRecord record;
    std::int64_t* fields[] = {&record.end, &record.frame, &record.flip, &record.composite, &record.limiter};
    for (std::int64_t* field : fields)
        *field = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int64_t>(0, 1LL << 40)
                                  : in.ConsumeIntegral<std::int64_t>();
    record.screenshot = in.ConsumeBool();
    const std::int64_t frequency = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int64_t>(1, 10000000000LL)
                                                    : in.ConsumeIntegral<std::int64_t>();
    char out[frameLineCapacity];
    const std::size_t length = formatFrameLine(out, record, frequency);
    expect(length > 0 && length < sizeof out && std::strlen(out) == length && out[length - 1] == '\n',
           "line-shape", "a line that does not fit or end");
    int commas = 0;
    for (std::size_t i = 0; i < length; ++i)
        commas += out[i] == ',';
    expect(commas == 5, "line-fields", "a line without six fields");
    expect(out[length - 2] == (record.screenshot ? '1' : '0'), "line-screenshot", "the screenshot field");
    // The first field, where the values are a counter's: ms to the microsecond.
    if (frequency > 0 && frequency < (1LL << 40) && record.end >= 0 && record.end < (1LL << 50)) {
        const long double want = (long double)record.end * 1000.0L / frequency;
        const long double got = std::strtold(out, nullptr);
        expect(std::fabs(got - want) <= 0.0005001L + want * 1e-15L, "line-time", "the time field");
    }
}

void fuzzOne(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: drawing<std::uint16_t>(in); break;
    case 1: drawing<std::uint32_t>(in); break;
    case 2: text(in); break;
    case 3: meter(in); break;
    default: line(in); break;
    }
}

}  // namespace

MORVA_FUZZ_TARGET(fuzzOne)
