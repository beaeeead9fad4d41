#include "present/window_fit.h"

#include <algorithm>

Box centredBox(const Box& screen, std::int32_t width, std::int32_t height)
{
    Box box;
    box.left = screen.left + std::max((screen.width() - width) / 2, 0);
    box.top = screen.top + std::max((screen.height() - height) / 2, 0);
    box.right = box.left + width;
    box.bottom = box.top + height;
    return box;
}

Box fitPicture(const Box& area, std::int32_t pictureWidth, std::int32_t pictureHeight)
{
    if (area.empty() || pictureWidth <= 0 || pictureHeight <= 0)
        return area;
    const std::int64_t areaWidth = area.width(), areaHeight = area.height();
    Box fitted = area;
    // Compared across (w1 * h2 against w2 * h1) so no division rounds the choice.
    if (areaWidth * pictureHeight > areaHeight * pictureWidth) {
        // The area is wider: full height, bars left and right.
        auto width = std::int32_t((areaHeight * pictureWidth * 2 + pictureHeight) / (2 * pictureHeight));
        fitted.left = area.left + (area.width() - width) / 2;
        fitted.right = fitted.left + width;
    } else if (areaWidth * pictureHeight < areaHeight * pictureWidth) {
        // Narrower: full width, bars above and below.
        auto height = std::int32_t((areaWidth * pictureHeight * 2 + pictureWidth) / (2 * pictureWidth));
        fitted.top = area.top + (area.height() - height) / 2;
        fitted.bottom = fitted.top + height;
    }
    return fitted;
}

int barsAround(const Box& area, const Box& picture, Box bars[2])
{
    int count = 0;
    if (picture.left > area.left) {
        bars[count++] = Box{area.left, area.top, picture.left, area.bottom};
        bars[count++] = Box{picture.right, area.top, area.right, area.bottom};
    } else if (picture.top > area.top) {
        bars[count++] = Box{area.left, area.top, area.right, picture.top};
        bars[count++] = Box{area.left, picture.bottom, area.right, area.bottom};
    }
    return count;
}
