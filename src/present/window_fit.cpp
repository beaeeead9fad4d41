#include "present/window_fit.h"

#include <algorithm>
#include <climits>

namespace {

// Every sum and difference of two coordinates is taken in 64 bits, where it
// cannot overflow, and brought back into a coordinate's range.
std::int32_t clamped(std::int64_t value) { return std::int32_t(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)); }

std::int64_t span(std::int32_t from, std::int32_t to) { return std::int64_t(to) - from; }

// a * b / c rounded to the nearest, halves up; a < 2^32, b < 2^31 and
// 0 < c < 2^31, so neither the product nor twice the remainder overflows.
std::int64_t scaledRounded(std::int64_t a, std::int64_t b, std::int64_t c)
{
    const std::int64_t product = a * b;
    return product / c + (product % c * 2 >= c ? 1 : 0);
}

}  // namespace

std::int32_t Box::width() const { return clamped(span(left, right)); }
std::int32_t Box::height() const { return clamped(span(top, bottom)); }

Box centredBox(const Box& screen, std::int32_t width, std::int32_t height)
{
    // A size below 0 names no window: an empty one, in the middle.
    const std::int64_t w = std::max(width, 0), h = std::max(height, 0);
    Box box;
    box.left = clamped(screen.left + std::max<std::int64_t>((span(screen.left, screen.right) - w) / 2, 0));
    box.top = clamped(screen.top + std::max<std::int64_t>((span(screen.top, screen.bottom) - h) / 2, 0));
    box.right = clamped(box.left + w);
    box.bottom = clamped(box.top + h);
    return box;
}

Box fitPicture(const Box& area, std::int32_t pictureWidth, std::int32_t pictureHeight)
{
    if (area.empty() || pictureWidth <= 0 || pictureHeight <= 0)
        return area;
    const std::int64_t areaWidth = span(area.left, area.right), areaHeight = span(area.top, area.bottom);
    Box fitted = area;
    // Compared across (w1 * h2 against w2 * h1) so no division rounds the choice.
    if (areaWidth * pictureHeight > areaHeight * pictureWidth) {
        // The area is wider: full height, bars left and right. The rounded
        // width is at most the area's, as the exact one is below it; at least
        // a pixel, however thin the picture's shape.
        const std::int64_t width = std::max<std::int64_t>(scaledRounded(areaHeight, pictureWidth, pictureHeight), 1);
        fitted.left = std::int32_t(area.left + (areaWidth - width) / 2);
        fitted.right = std::int32_t(fitted.left + width);
    } else if (areaWidth * pictureHeight < areaHeight * pictureWidth) {
        // Narrower: full width, bars above and below.
        const std::int64_t height = std::max<std::int64_t>(scaledRounded(areaWidth, pictureHeight, pictureWidth), 1);
        fitted.top = std::int32_t(area.top + (areaHeight - height) / 2);
        fitted.bottom = std::int32_t(fitted.top + height);
    }
    return fitted;
}

int barsAround(const Box& area, const Box& picture, Box bars[2])
{
    if (area.empty())
        return 0;
    // Only what lies inside the area counts.
    const Box inside{std::clamp(picture.left, area.left, area.right), std::clamp(picture.top, area.top, area.bottom),
                     std::clamp(picture.right, area.left, area.right),
                     std::clamp(picture.bottom, area.top, area.bottom)};
    if (inside.empty()) {
        bars[0] = area;
        return 1;
    }
    // Either side may be empty: a picture one pixel short of the area has its
    // whole strip on one side once centring rounds down.
    const bool fullHeight = inside.top == area.top && inside.bottom == area.bottom;
    const Box candidates[2] = {
        fullHeight ? Box{area.left, area.top, inside.left, area.bottom} : Box{area.left, area.top, area.right, inside.top},
        fullHeight ? Box{inside.right, area.top, area.right, area.bottom}
                   : Box{area.left, inside.bottom, area.right, area.bottom}};
    int count = 0;
    for (const Box& bar : candidates)
        if (!bar.empty())
            bars[count++] = bar;
    return count;
}
