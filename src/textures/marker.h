#pragma once
// The marker a game texture carries at the start of its pixel data to ask for a
// replacement, free of Windows headers:
//
//   offset 0   01 02 03 04   offset 4  01 02 03 04   offset 8  01
//   offset 9   01 02 03 04   offset 13 "morva" 01
//   offset 19  the file name (bytes other than 01, at most 127), then 01

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr std::size_t markerNameOffset = 19;
inline constexpr std::size_t markerNameLimit = 127;

// Whether the bytes begin with the signature and the word. Reads no more than
// `available` bytes, and for an unmarked texture stops at the first byte that
// differs from the signature. Allocates nothing: it runs inside the game's
// texture routine, where nothing may throw.
bool isMarker(const std::uint8_t* data, std::size_t available);

// The length of the name field that starts at nameField: the bytes up to the
// next 01, at most 127 of them and no more than `available`.
std::size_t markerNameLength(const std::uint8_t* nameField, std::size_t available);

// The file name the marker names (possibly empty), or none when the bytes are
// not a marker; isMarker and markerNameLength as text, for tools and tests.
std::optional<std::string> parseMarker(const std::uint8_t* data, std::size_t available);

// The name field that starts at nameField as text (markerNameLength bytes).
std::string markerName(const std::uint8_t* nameField, std::size_t available);
