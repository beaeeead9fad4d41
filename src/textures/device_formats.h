#pragma once
// Which block-compressed texture formats the game's device takes, as it
// enumerated them when it was made. A compressed replacement stays compressed
// where the device takes its format, so a pack of them costs the game's
// 32-bit address space a quarter or an eighth of its 32-bit size; elsewhere
// it is decompressed.

#include "textures/dxt.h"

#include <cstdint>

struct IDirect3DDevice3;

// One bit per DxtFormat (1 << format); 0 until a device has been made.
extern std::uint32_t deviceDxtFormats;

inline bool deviceTakes(DxtFormat format) { return (deviceDxtFormats >> unsigned(format) & 1) != 0; }

// Asks a newly made device for its texture formats and keeps the
// block-compressed ones among them (none when it cannot say).
void rememberDeviceTextureFormats(IDirect3DDevice3* device);
