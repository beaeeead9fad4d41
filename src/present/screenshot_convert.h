#pragma once
// The screenshot conversion as it runs in the game's frame: the same bytes as
// convertScreenshot (screenshot_layout.h, the plain form and the reference),
// with SSE2 where the processor has it. No Windows headers.

#include <cstdint>

// True when this processor runs the SSE2 form.
bool screenshotConversionUsesSse2();

// The whole pixel array, bottom screen row first, as convertScreenshot writes
// it. Reads only each row's width x 4 bytes and writes only height rows of
// screenshotRowBytes(width), so it needs none of the buffer's spare bytes.
void convertScreenshotFast(std::uint8_t* image, const void* topLeft, std::int32_t pitch, std::int32_t width,
                           std::int32_t height);

// The SSE2 form alone, for the tests that compare it with the plain one; only
// where screenshotConversionUsesSse2().
void convertScreenshotSse2(std::uint8_t* image, const void* topLeft, std::int32_t pitch, std::int32_t width,
                           std::int32_t height);
