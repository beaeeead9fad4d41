#pragma once
// Key names as a player writes them in morva.ini ("F5", "R", "Insert"), and
// the virtual-key code each stands for. Pure: no Windows header, so the
// codes are the documented values themselves.

#include <cstdint>

// The code of a key name, letter case ignored; 0 for an empty name or "none"
// (no key), and -1 for a name that is no key.
std::int32_t virtualKeyOfName(const char* name);

