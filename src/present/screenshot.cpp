#include "screenshot.h"

void writeScreenshot(const void*, std::int32_t, std::uint32_t, std::uint32_t) {}
