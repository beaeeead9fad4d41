#pragma once
// The game's "cam.cfg" line format for its screen size, kept free of Windows
// headers so it builds natively for fuzzing.
//
// A line is split on single spaces (tabs are ordinary characters):
//   key SP+ first SP+ second
// where nothing after `second` may contain a space, not even a trailing one.
// Each value is read as a number from its own token alone, so a first value
// that is only a tab is 0.

#include <cstdint>
#include <cstdio>
#include <optional>

struct ScreenSize {
    std::int32_t width;
    std::int32_t height;
    bool operator==(const ScreenSize&) const = default;
};

inline constexpr char screenSizeKey[] = "game_screen_size";
inline constexpr int camCfgReadSize = 256;  // one read takes at most 255 characters

// The size a line gives when it is a well-formed "game_screen_size" line.
std::optional<ScreenSize> parseScreenSizeLine(const char* line);

// The C library's atoi rule: leading white space, an optional sign, decimal
// digits up to the first other character; no digits give 0. Saturates instead
// of overflowing.
std::int32_t parseDecimal(const char* text);
// The same within [text, end): a value that is one token of a line.
std::int32_t parseDecimal(const char* text, const char* end);

// The first well-formed "game_screen_size" line of a text stream, read in
// pieces of at most 255 characters as the game's own reader does.
std::optional<ScreenSize> findScreenSize(std::FILE* file);
