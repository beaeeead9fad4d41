// Window fit (the Windowed setting) on any rectangles and sizes, with the
// signed-overflow check on (UBSan's signed-integer-overflow, so any overflow
// in the fit's arithmetic stops the run). The results are held to what a fit
// must be, not to the code's own arithmetic:
// - fitPicture: the picture lies in the area, keeps the picture's aspect
//   (one side is the area's, the other the nearest whole pixel to the ratio,
//   at least one)
//   and is centred (the two margins of a side differ by at most one pixel);
//   an empty area or picture gives the area;
// - barsAround: the bars and the picture tile the area exactly, every pixel
//   of the area covered once, nothing outside it; no bar is empty;
// - centredBox: the asked size, centred on the screen, or at its top-left
//   corner on a side where it is larger than the screen.
// Where an exact answer does not fit 32-bit coordinates only the absence of
// overflow is required.
#include "present/window_fit.h"

#include "oracle.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using oracle::expect;

bool representable(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// While the overflow is a known fault, values far from any screen are folded
// into +-70000, where it cannot happen, so the rest of the fit is still
// fuzzed; the bytes are read alike either way, so an input means the same.
std::int32_t folded(std::int32_t value)
{
    if (oracle::known("window-fit-overflow") && (value > 70000 || value < -70000))
        return value % 70001;
    return value;
}

// A coordinate: small ones near the usual screens, or any 32-bit value.
std::int32_t coordinate(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeIntegralInRange<std::int32_t>(-4, 4000);
    case 1: return in.ConsumeIntegralInRange<std::int32_t>(-70000, 70000);
    case 2: return folded(in.ConsumeBool() ? INT32_MAX - in.ConsumeIntegralInRange<std::int32_t>(0, 4000)
                                           : INT32_MIN + in.ConsumeIntegralInRange<std::int32_t>(0, 4000));
    default: return folded(in.ConsumeIntegral<std::int32_t>());
    }
}

// A picture or window side: a usual one, or any 32-bit value.
std::int32_t side(FuzzedDataProvider& in)
{
    return in.ConsumeBool() ? in.ConsumeIntegralInRange(-2, 9000) : folded(in.ConsumeIntegral<std::int32_t>());
}

std::int64_t width64(const Box& b) { return std::int64_t(b.right) - b.left; }
std::int64_t height64(const Box& b) { return std::int64_t(b.bottom) - b.top; }
bool empty64(const Box& b) { return width64(b) <= 0 || height64(b) <= 0; }
bool inside(const Box& inner, const Box& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}


void report(const Box& area, std::int32_t pw, std::int32_t ph, const Box& picture, const Box* bars, int count)
{
    std::fprintf(stderr, "area (%d,%d)-(%d,%d), picture %dx%d -> (%d,%d)-(%d,%d), %d bars:", area.left, area.top,
                 area.right, area.bottom, pw, ph, picture.left, picture.top, picture.right, picture.bottom, count);
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, " (%d,%d)-(%d,%d)", bars[i].left, bars[i].top, bars[i].right, bars[i].bottom);
    std::fprintf(stderr, "\n");
}

// Every cell of the grid the rectangles' edges make, inside the area, is
// covered exactly once by the picture and the bars, and none outside it.
bool tiles(const Box& area, const Box& picture, const Box* bars, int count)
{
    std::vector<const Box*> pieces{&picture};
    for (int i = 0; i < count; ++i)
        pieces.push_back(&bars[i]);
    std::vector<std::int64_t> xs{area.left, area.right}, ys{area.top, area.bottom};
    for (const Box* p : pieces) {
        if (empty64(*p) && p != &picture)
            return false;  // an empty bar paints nothing
        if (!empty64(*p) && !inside(*p, area))
            return false;
        xs.insert(xs.end(), {p->left, p->right});
        ys.insert(ys.end(), {p->top, p->bottom});
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (std::size_t i = 0; i + 1 < xs.size(); ++i)
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1])
                continue;
            const std::int64_t x = xs[i], y = ys[j];  // the cell's top-left pixel stands for it
            int covered = 0;
            for (const Box* p : pieces)
                covered += x >= p->left && x < p->right && y >= p->top && y < p->bottom;
            const bool inArea = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            if (covered != (inArea ? 1 : 0))
                return false;
        }
    return true;
}

void checkFit(FuzzedDataProvider& in)
{
    Box area{coordinate(in), coordinate(in), coordinate(in), coordinate(in)};
    if (in.ConsumeBool()) {  // mostly sensible areas: a size from the top-left corner
        area.right = std::int32_t(std::min<std::int64_t>(INT32_MAX, std::int64_t(area.left) +
                                                                        in.ConsumeIntegralInRange(0, 8000)));
        area.bottom = std::int32_t(std::min<std::int64_t>(INT32_MAX, std::int64_t(area.top) +
                                                                         in.ConsumeIntegralInRange(0, 8000)));
    }
    const std::int32_t pw = side(in);
    const std::int32_t ph = side(in);

    const Box picture = fitPicture(area, pw, ph);
    Box bars[4] = {};
    const int count = barsAround(area, picture, bars);
    // Only areas whose sides 32-bit coordinates can hold are judged.
    if (!representable(width64(area)) || !representable(height64(area)))
        return;
    if (empty64(area) || pw <= 0 || ph <= 0) {
        if (!(picture == area)) {
            report(area, pw, ph, picture, bars, 0);
            oracle::fault("window-fit-aspect", "an empty area or picture does not give the area");
        }
        return;
    }
    expect(count >= 0 && count <= 4, "window-fit-tiling", "more bars than sides");
    const std::int64_t aw = width64(area), ah = height64(area), w = width64(picture), h = height64(picture);
    bool fitted = inside(picture, area) && w >= 0 && h >= 0;  // a side may round to 0
    // Aspect: the full side and the nearest pixel on the other.
    if (fitted) {
        const long double exactWidth = (long double)ah * pw / ph, exactHeight = (long double)aw * ph / pw;
        // A side whose ratio rounds to nothing is one pixel: a picture is never empty.
        auto nearest = [](std::int64_t side, long double exact) {
            return std::fabs((long double)side - exact) <= 0.5L + 1e-9L || (side == 1 && exact < 0.5L);
        };
        fitted = (h == ah && w <= aw && nearest(w, exactWidth)) || (w == aw && h <= ah && nearest(h, exactHeight));
        // Centred: the margins of each side differ by at most one.
        const std::int64_t dl = std::int64_t(picture.left) - area.left, dr = std::int64_t(area.right) - picture.right;
        const std::int64_t dt = std::int64_t(picture.top) - area.top, db = std::int64_t(area.bottom) - picture.bottom;
        fitted = fitted && std::llabs(dl - dr) <= 1 && std::llabs(dt - db) <= 1;
    }
    if (!fitted) {
        report(area, pw, ph, picture, bars, count);
        oracle::fault("window-fit-aspect", "the picture is not the largest centred one of its aspect");
    }
    if (!tiles(area, picture, bars, count)) {
        report(area, pw, ph, picture, bars, count);
        oracle::fault("window-fit-tiling", "the bars and the picture do not tile the area");
    }
}

void checkCentred(FuzzedDataProvider& in)
{
    const Box screen{coordinate(in), coordinate(in), coordinate(in), coordinate(in)};
    const std::int32_t w = side(in);
    const std::int32_t h = side(in);
    const Box box = centredBox(screen, w, h);
    if (w < 0 || h < 0 || !representable(width64(screen)) || !representable(height64(screen)))
        return;
    auto start = [](std::int64_t from, std::int64_t side, std::int64_t size) {
        return from + (side > size ? (side - size) / 2 : 0);
    };
    const std::int64_t left = start(screen.left, width64(screen), w), top = start(screen.top, height64(screen), h);
    if (!representable(left + w) || !representable(top + h))
        return;
    if (box.left != left || box.top != top || width64(box) != w || height64(box) != h) {
        std::fprintf(stderr, "screen (%d,%d)-(%d,%d), %dx%d -> (%d,%d)-(%d,%d)\n", screen.left, screen.top,
                     screen.right, screen.bottom, w, h, box.left, box.top, box.right, box.bottom);
        oracle::fault("window-fit-centre", "the window is not the asked size centred on the screen");
    }
}

void check(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        checkFit(in);
    else
        checkCentred(in);
}

}  // namespace

MORVA_FUZZ_TARGET(check)
