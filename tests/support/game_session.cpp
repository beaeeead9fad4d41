/*
 * Reads little-endian fields and pixels from file bytes held in a string, and runs the session's
 * 3D start and screenshot flip. Callers of the readers must keep offsets inside the file.
 */
#include "game_session.h"

std::uint32_t le32(const std::string& file, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, file.data() + at, 4);
    return value;
}
std::uint16_t le16(const std::string& file, std::size_t at)
{
    std::uint16_t value = 0;
    std::memcpy(&value, file.data() + at, 2);
    return value;
}

// A pixel of a 24-bit bottom-up BMP at screen coordinates.
std::uint32_t bmpPixel(const std::string& file, int width, int height, int x, int y)
{
    // Rows are padded to four bytes: width 5 needs 15 bytes and takes 16.
    std::size_t row = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
    std::size_t at = 54 + std::size_t(height - 1 - y) * row + std::size_t(x) * 3;
    return std::uint8_t(file[at]) | std::uint8_t(file[at + 1]) << 8 | std::uint32_t(std::uint8_t(file[at + 2])) << 16;
}

bool Game::start3D()
{
    return ready() && SUCCEEDED(objects3D_.start(dd4_, primary_, DWORD(width_), DWORD(height_)));
}

std::string Game::flipWithScreenshot()
{
    withPrintScreenHeld([&](bool) { primary_->Flip(nullptr, DDFLIP_WAIT); });
    // The number goes up even when no file arrives.
    std::string name = "screenshot" + std::to_string(++screenshots_) + ".bmp";
    return waitForFile(folder_, name) ? folder_.read(name) : std::string();
}
