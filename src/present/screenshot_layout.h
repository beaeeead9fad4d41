#pragma once
// The 24-bit bottom-up BMP that a screenshot is written as: its sizes, headers,
// pixel rows and file names. No Windows headers, so all of it can be tested and
// fuzzed natively.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

inline constexpr std::uint32_t bmpFileHeaderBytes = 14;
inline constexpr std::uint32_t bmpInfoHeaderBytes = 40;
inline constexpr std::uint32_t bmpHeaderBytes = bmpFileHeaderBytes + bmpInfoHeaderBytes;

// The screenshot buffer holds this much beyond the pixel rows, so a conversion
// may store every pixel as a 32-bit value, the last one included.
inline constexpr std::uint32_t screenshotSpareBytes = 4;

// One pixel row: width x 3 bytes raised to the next multiple of four.
constexpr std::optional<std::uint32_t> screenshotRowBytes(std::int32_t width)
{
    if (width <= 0)
        return std::nullopt;
    return std::uint32_t((std::uint64_t(width) * 3 + 3) & ~std::uint64_t(3));
}

// The pixel array of one screenshot: height rows. None when the size makes no
// sense or the BMP's 32-bit size fields (and the buffer) could not hold it.
constexpr std::optional<std::uint32_t> screenshotImageBytes(std::int32_t width, std::int32_t height)
{
    auto row = screenshotRowBytes(width);
    if (!row || height <= 0)
        return std::nullopt;
    std::uint64_t bytes = std::uint64_t(*row) * std::uint64_t(height);
    if (bytes + screenshotSpareBytes + bmpHeaderBytes > 0x7FFFFFFF)
        return std::nullopt;
    return std::uint32_t(bytes);
}

// The screenshot buffer: one picture's pixel rows plus the spare bytes.
constexpr std::optional<std::uint32_t> screenshotBufferBytes(std::int32_t width, std::int32_t height)
{
    auto image = screenshotImageBytes(width, height);
    if (!image)
        return std::nullopt;
    return *image + screenshotSpareBytes;
}

// The pixel array's size when a width x height screenshot can be taken from a
// locked 32-bit surface into a buffer of bufferBytes without reading or
// writing past either; none otherwise. The game must never be crashed by a
// screenshot, whatever the settings and the surface it hands over.
constexpr std::optional<std::uint32_t> screenshotCopyBytes(std::int32_t width, std::int32_t height,
                                                           std::int32_t pitch,
                                                           std::uint32_t surfaceWidth,
                                                           std::uint32_t surfaceHeight,
                                                           std::uint32_t bufferBytes)
{
    auto image = screenshotImageBytes(width, height);
    if (!image || *image > bufferBytes)
        return std::nullopt;
    if (surfaceWidth < std::uint32_t(width) || surfaceHeight < std::uint32_t(height))
        return std::nullopt;
    std::int64_t pitchBytes = pitch < 0 ? -std::int64_t(pitch) : std::int64_t(pitch);
    if (pitchBytes < std::int64_t(width) * 4)
        return std::nullopt;
    // The rows read must lie within 2 GB of each other: no surface of a 32-bit
    // process spans more, and the row addresses are then reached without overflow.
    if (pitchBytes * (height - 1) + std::int64_t(width) * 4 > 0x7FFFFFFF)
        return std::nullopt;
    return image;
}

namespace screenshot_detail {

constexpr void put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
}

constexpr void put32(std::uint8_t* at, std::uint32_t value)
{
    put16(at, value);
    put16(at + 2, value >> 16);
}

}  // namespace screenshot_detail

// The file header (14 bytes) followed by the info header (40 bytes) of a
// width x height screenshot; the sizes must give screenshotImageBytes. Rows are
// stored bottom-up (positive height), uncompressed, at 24 bits per pixel.
constexpr void fillScreenshotHeaders(std::uint8_t (&header)[bmpHeaderBytes], std::int32_t width,
                                     std::int32_t height)
{
    using screenshot_detail::put16;
    using screenshot_detail::put32;
    for (std::uint8_t& byte : header)
        byte = 0;  // reserved fields, compression, image size, resolution, palette
    put16(header + 0, 0x4D42);  // "BM"
    put32(header + 2, bmpHeaderBytes + *screenshotImageBytes(width, height));
    put32(header + 10, bmpHeaderBytes);
    put32(header + 14, bmpInfoHeaderBytes);
    put32(header + 18, std::uint32_t(width));
    put32(header + 22, std::uint32_t(height));
    put16(header + 26, 1);   // planes
    put16(header + 28, 24);  // bits per pixel
}

// One screen row of width X8R8G8B8 pixels (blue in the lowest byte) as a BMP
// row of rowBytes: blue, green, red per pixel, then zeros up to rowBytes.
inline void convertScreenshotRow(std::uint8_t* row, const std::uint8_t* pixels, std::uint32_t width,
                                 std::uint32_t rowBytes)
{
    std::uint8_t* out = row;
    for (std::uint32_t x = 0; x < width; ++x, pixels += 4, out += 3) {
        out[0] = pixels[0];
        out[1] = pixels[1];
        out[2] = pixels[2];
    }
    for (std::uint8_t* end = row + rowBytes; out < end; ++out)
        *out = 0;
}

// The whole pixel array, bottom screen row first. topLeft/pitch: the locked
// surface, which screenshotCopyBytes has found large enough.
inline void convertScreenshot(std::uint8_t* image, const void* topLeft, std::int32_t pitch,
                              std::int32_t width, std::int32_t height)
{
    const std::uint32_t rowBytes = *screenshotRowBytes(width);
    const std::uint8_t* source =
        static_cast<const std::uint8_t*>(topLeft) + std::ptrdiff_t(height - 1) * pitch;
    for (std::int32_t y = 0; y < height; ++y, source -= pitch, image += rowBytes)
        convertScreenshotRow(image, source, std::uint32_t(width), rowBytes);
}

// Screenshots are numbered 1 to this; when every name is taken none is written.
inline constexpr std::uint32_t screenshotNumberLimit = 31999;
// Room for ".\screenshotN.bmp" with any 32-bit N and the terminator.
inline constexpr std::size_t screenshotNameCapacity = sizeof ".\\screenshot4294967295.bmp";

// ".\screenshot" + decimal number + ".bmp": in the current folder, which is the game's.
constexpr void formatScreenshotName(char (&name)[screenshotNameCapacity], std::uint32_t number)
{
    constexpr char prefix[] = ".\\screenshot";
    constexpr char suffix[] = ".bmp";
    char* out = name;
    for (char c : prefix)
        if (c)
            *out++ = c;
    char digits[10] = {};
    int count = 0;
    do {
        digits[count++] = char('0' + number % 10);
        number /= 10;
    } while (number);
    while (count)
        *out++ = digits[--count];
    for (char c : suffix)
        *out++ = c;  // the terminator included
}

// Puts the first name, counting from 1 every time, that exists(name) reports as
// free into name, so a gap left by a deleted screenshot is filled first. False
// when all of them are taken.
template <class Exists>
constexpr bool chooseScreenshotName(char (&name)[screenshotNameCapacity], Exists exists)
{
    for (std::uint32_t number = 1; number <= screenshotNumberLimit; ++number) {
        formatScreenshotName(name, number);
        if (!exists(static_cast<const char*>(name)))
            return true;
    }
    return false;
}

// The number that a directory entry's name takes: N when the name is
// "screenshotN.bmp" exactly as formatScreenshotName writes it (no leading
// zeros, nothing before or after), compared without regard to case as the file
// system compares names; 0 for any other name and for numbers past the limit.
constexpr std::uint32_t screenshotNumberOf(const char* entryName)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    auto skip = [&](const char* text, const char* word) -> const char* {
        for (; *word; ++word, ++text)
            if (lower(*text) != *word)
                return nullptr;
        return text;
    };
    const char* at = skip(entryName, "screenshot");
    if (!at || *at < '1' || *at > '9')
        return 0;
    std::uint32_t number = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        number = number * 10 + std::uint32_t(*at - '0');
        if (number > screenshotNumberLimit)
            return 0;
    }
    at = skip(at, ".bmp");
    return at && !*at ? number : 0;
}

// Which screenshot numbers are taken, from one listing of the folder: the
// writer marks every listed entry and every file it writes, and the first free
// number is then the one chooseScreenshotName would find by asking for each
// name in turn.
class ScreenshotNumbers {
public:
    constexpr void clear()
    {
        for (std::uint32_t& word : taken_)
            word = 0;
    }
    constexpr void take(std::uint32_t number)
    {
        if (number >= 1 && number <= screenshotNumberLimit)
            taken_[number / 32] |= std::uint32_t(1) << (number % 32);
    }
    // A listed entry, file or folder: only screenshot names count.
    constexpr void takeEntry(const char* entryName) { take(screenshotNumberOf(entryName)); }
    constexpr bool isTaken(std::uint32_t number) const
    {
        return number >= 1 && number <= screenshotNumberLimit && (taken_[number / 32] >> (number % 32) & 1);
    }
    // The lowest free number, 0 when all are taken.
    constexpr std::uint32_t firstFree() const
    {
        for (std::uint32_t word = 0; word < words; ++word) {
            std::uint32_t free = ~taken_[word];
            if (word == 0)
                free &= ~std::uint32_t(1);  // there is no screenshot0
            if (!free)
                continue;
            std::uint32_t number = word * 32;
            while (!(free & 1)) {
                free >>= 1;
                ++number;
            }
            return number <= screenshotNumberLimit ? number : 0;
        }
        return 0;
    }

private:
    static constexpr std::uint32_t words = screenshotNumberLimit / 32 + 1;
    std::uint32_t taken_[words] = {};
};

// The name chooseScreenshotName gives when exactly the listed entries exist:
// the lowest number that no listed entry takes. False when all are taken.
template <class EntryNames>
constexpr bool chooseScreenshotNameFromListing(char (&name)[screenshotNameCapacity], const EntryNames& entries,
                                               ScreenshotNumbers& numbers)
{
    numbers.clear();
    for (const auto& entry : entries) {
        if constexpr (std::is_convertible_v<decltype(entry), const char*>)
            numbers.takeEntry(entry);
        else
            numbers.takeEntry(entry.c_str());
    }
    std::uint32_t number = numbers.firstFree();
    if (!number)
        return false;
    formatScreenshotName(name, number);
    return true;
}
