// The screenshot's size arithmetic and conversion with sizes from the input.
// Whenever screenshotCopyBytes lets a copy go ahead, convertScreenshot runs
// over a surface of exactly surfaceHeight rows of |pitch| bytes (a negative
// pitch: rows bottom-up in memory, the top row last) into a buffer of exactly
// the size screenshotBufferBytes gave, so a byte read or written beyond either
// is caught; the rows written must be the surface's, bottom row first, and
// the fast conversion the game's frame runs must write the same bytes. The
// name chooser, its one-listing form and the name format run on the input's
// numbers.
#include "present/screenshot_convert.h"
#include "present/screenshot_layout.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Blocks beyond this are skipped, so the fuzzer stays small and fast.
constexpr std::uint64_t blockLimit = 16u << 20;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void fuzzCopy(FuzzedDataProvider& input)
{
    // Small sizes most of the time, any 32-bit value now and then.
    auto side = [&] {
        return input.ConsumeBool() ? input.ConsumeIntegralInRange<std::int32_t>(-2, 300)
                                   : input.ConsumeIntegral<std::int32_t>();
    };
    const std::int32_t width = side(), height = side();
    // The buffer is made at start for the settings' size, which the copy normally shares.
    const bool sameSize = input.ConsumeBool();
    const std::int32_t bufferWidth = sameSize ? width : side(), bufferHeight = sameSize ? height : side();
    const std::int32_t pitch = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::int32_t>(-1300, 1300)
                                                   : input.ConsumeIntegral<std::int32_t>();
    const std::uint32_t surfaceWidth = std::uint32_t(side()), surfaceHeight = std::uint32_t(side());

    const auto bufferBytes = screenshotBufferBytes(bufferWidth, bufferHeight);
    const auto copyBytes = screenshotCopyBytes(width, height, pitch, surfaceWidth, surfaceHeight,
                                               bufferBytes ? *bufferBytes : 0);
    if (!copyBytes)
        return;
    check(bufferBytes && *copyBytes <= *bufferBytes && *copyBytes == *screenshotImageBytes(width, height));
    std::uint8_t header[bmpHeaderBytes];
    fillScreenshotHeaders(header, width, height);

    const std::uint64_t rowStride = pitch < 0 ? -std::int64_t(pitch) : pitch;
    const std::uint64_t surfaceBytes = rowStride * surfaceHeight;
    if (surfaceBytes > blockLimit || *bufferBytes > blockLimit)
        return;
    std::unique_ptr<std::uint8_t[]> surface(new std::uint8_t[surfaceBytes]);
    for (std::uint64_t i = 0; i < surfaceBytes; ++i)
        surface[i] = std::uint8_t(i ^ i >> 8);
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[*bufferBytes]);
    const std::uint8_t* topLeft = pitch < 0 ? surface.get() + (surfaceHeight - 1) * rowStride : surface.get();
    convertScreenshot(buffer.get(), topLeft, pitch, width, height);

    const std::uint32_t rowBytes = *screenshotRowBytes(width);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = buffer.get() + std::size_t(height - 1 - y) * rowBytes;
        const std::uint8_t* pixels = topLeft + std::ptrdiff_t(y) * pitch;
        for (std::int32_t x = 0; x < width; ++x)
            check(std::memcmp(row + 3 * x, pixels + 4 * x, 3) == 0);
        for (std::uint32_t pad = std::uint32_t(width) * 3; pad < rowBytes; ++pad)
            check(row[pad] == 0);
    }

    // The fast form needs none of the spare bytes: its buffer is the image alone.
    std::unique_ptr<std::uint8_t[]> fast(new std::uint8_t[*copyBytes]);
    convertScreenshotFast(fast.get(), topLeft, pitch, width, height);
    check(std::memcmp(fast.get(), buffer.get(), *copyBytes) == 0);
}

void fuzzNames(FuzzedDataProvider& input)
{
    char name[screenshotNameCapacity];
    const std::uint32_t number = input.ConsumeIntegral<std::uint32_t>();
    formatScreenshotName(name, number);
    check(std::memchr(name, 0, sizeof name) != nullptr);
    check(std::string(name) == ".\\screenshot" + std::to_string(number) + ".bmp");

    // The first `taken` names exist, and then every name whose number has the
    // input's bit pattern: the first free one from 1 is chosen.
    const std::uint32_t taken = input.ConsumeBool()
                                    ? input.ConsumeIntegralInRange<std::uint32_t>(0, 64)
                                    : input.ConsumeIntegralInRange<std::uint32_t>(0, screenshotNumberLimit + 1);
    const std::uint32_t pattern = input.ConsumeIntegral<std::uint32_t>();
    auto exists = [&](std::uint32_t n) { return n <= taken || (pattern && (n & pattern) == pattern); };
    std::uint32_t expected = 0;
    for (std::uint32_t n = 1; n <= screenshotNumberLimit && !expected; ++n)
        if (!exists(n))
            expected = n;
    const bool chosen = chooseScreenshotName(name, [&](const char* candidate) {
        check(std::strncmp(candidate, ".\\screenshot", 12) == 0);
        return exists(std::uint32_t(std::strtoul(candidate + 12, nullptr, 10)));
    });
    check(chosen == (expected != 0));
    if (chosen)
        check(std::string(name) == ".\\screenshot" + std::to_string(expected) + ".bmp");

    // The same folder as one listing, with names that must not count mixed in.
    if (taken > 200)
        return;
    std::vector<std::string> entries = {"screenshot0.bmp", "screenshot01.bmp", "screenshot1.bmp.txt",
                                        "~screenshot.1.tmp", "SCREENSHOT" + std::to_string(taken + 1) + ".BMP~"};
    for (std::uint32_t n = 1; n <= taken + 64 && n <= screenshotNumberLimit; ++n)
        if (exists(n))
            entries.push_back((n % 3 ? "screenshot" : "SCREENSHOT") + std::to_string(n) + (n % 5 ? ".bmp" : ".BMP"));
    if (expected > taken + 64)
        return;  // the listing above does not reach the first free number
    static ScreenshotNumbers numbers;
    char listed[screenshotNameCapacity];
    const bool fromListing = chooseScreenshotNameFromListing(listed, entries, numbers);
    check(fromListing == chosen);
    if (fromListing)
        check(std::strcmp(listed, name) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool())
        fuzzNames(input);
    else
        fuzzCopy(input);
    return 0;
}
