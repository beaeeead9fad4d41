#include "composite.h"

#include <cstring>

MenuRect menuRect(std::uint32_t width, std::uint32_t height)
{
    std::uint32_t fullHeightWidth = 4 * height / 3;
    std::uint32_t left = 0, top = 0;
    if (fullHeightWidth < width)
        left = (width - fullHeightWidth) / 2;
    else if (fullHeightWidth > width)
        top = (height - 3 * width / 4) / 2;
    return {left, top, width - left, height - top};
}

void compositeOverlay565(const std::uint8_t* overlay, std::ptrdiff_t overlayPitch, std::uint8_t* back,
                         std::ptrdiff_t backPitch, std::uint32_t width, std::uint32_t height, std::uint32_t key)
{
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* source = overlay + std::ptrdiff_t(y) * overlayPitch;
        std::uint8_t* target = back + std::ptrdiff_t(y) * backPitch;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint16_t p;
            std::memcpy(&p, source + 2 * x, 2);
            if (p == key)
                continue;
            std::uint32_t pixel = (std::uint32_t(p & 0x001F) << 3) | (std::uint32_t(p & 0x07E0) << 5) |
                                  (std::uint32_t(p & 0xF800) << 8);
            std::memcpy(target + 4 * x, &pixel, 4);
        }
    }
}
