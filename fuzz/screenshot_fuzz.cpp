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

// The number a listed name takes by the naming rule, read here on its own:
// "screenshot", decimal digits without a leading zero naming 1 to the
// limit, ".bmp", nothing else, letters compared without regard to case (the
// file system's way for these ASCII names); 0 for anything else.
std::uint32_t referenceNumberOf(const char* entry)
{
    std::string lower(entry);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    const std::string prefix = "screenshot", suffix = ".bmp";
    if (lower.size() <= prefix.size() + suffix.size() || lower.compare(0, prefix.size(), prefix) != 0 ||
        lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string digits = lower.substr(prefix.size(), lower.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 5 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const std::uint32_t number = std::uint32_t(std::stoul(digits));
    return number <= screenshotNumberLimit ? number : 0;
}

// A name as a folder listing might give it.
std::string fuzzedEntryName(FuzzedDataProvider& input)
{
    const std::uint32_t number = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 70)
                                                     : input.ConsumeIntegral<std::uint32_t>();
    switch (input.ConsumeIntegralInRange(0, 6)) {
    case 0: return input.ConsumeRandomLengthString(40);
    case 1: {  // any mix of case
        std::string name = "screenshot" + std::to_string(number) + ".bmp";
        const std::uint64_t bits = input.ConsumeIntegral<std::uint64_t>();
        for (std::size_t i = 0; i < name.size(); ++i)
            if (bits >> (i % 64) & 1 && name[i] >= 'a' && name[i] <= 'z')
                name[i] = char(name[i] - 'a' + 'A');
        return name;
    }
    case 2: return "SCREEN~" + std::to_string(number % 10) + ".BMP";  // the 8.3 short name
    case 3: return "screenshot0" + std::to_string(number) + ".bmp";
    case 4: return "screenshot" + std::to_string(number) + input.ConsumeRandomLengthString(4) + ".bmp";
    case 5: return "screenshot" + std::to_string(std::uint64_t(number) * 100000u + 7) + ".bmp";
    default: {  // a screenshot name with a byte changed
        std::string name = "screenshot" + std::to_string(number) + ".bmp";
        name[input.ConsumeIntegralInRange<std::size_t>(0, name.size() - 1)] = char(input.ConsumeIntegral<std::uint8_t>());
        return name;
    }
    }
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

    // Names from the input mixed in: any bytes, a screenshot name in any mix
    // of case, 8.3 short names, and near misses. Each takes the number the
    // naming rule gives it (referenceNumberOf), and the first number no entry
    // takes is chosen.
    const int extra = input.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < extra; ++i)
        entries.push_back(fuzzedEntryName(input));
    std::vector<bool> byRule(screenshotNumberLimit + 1, false);
    for (const std::string& entry : entries) {
        const std::uint32_t number = referenceNumberOf(entry.c_str());
        check(screenshotNumberOf(entry.c_str()) == number);
        byRule[number] = true;
    }
    std::uint32_t first = 0;
    for (std::uint32_t n = 1; n <= screenshotNumberLimit && !first; ++n)
        if (!byRule[n])
            first = n;
    const bool fromMixed = chooseScreenshotNameFromListing(listed, entries, numbers);
    check(fromMixed == (first != 0));
    if (fromMixed)
        check(std::string(listed) == ".\\screenshot" + std::to_string(first) + ".bmp");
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
