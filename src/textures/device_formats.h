#pragma once
// Which block-compressed texture formats the game's device takes, as it
// enumerated them when it was made. A compressed replacement stays compressed
// where the device takes its format, so a pack of them costs the game's
// 32-bit address space a quarter or an eighth of its 32-bit size; elsewhere
// it is decompressed.

#include "textures/formats/dxt.h"

#include <cstdint>

struct IDirect3DDevice3;
struct IDirectDraw4;

// One bit per DxtFormat (1 << format), or deviceFormatsUnknown until a
// device has said which it takes (none of the formats is then taken).
extern std::uint32_t deviceDxtFormats;
inline constexpr std::uint32_t deviceFormatsUnknown = 1u << 31;

inline bool deviceTakes(DxtFormat format) { return (deviceDxtFormats >> unsigned(format) & 1) != 0; }
inline bool deviceFormatsKnown() { return !(deviceDxtFormats & deviceFormatsUnknown); }

// Asks a newly made device for its texture formats and keeps the
// block-compressed ones among them (unknown when it cannot say).
void rememberDeviceTextureFormats(IDirect3DDevice3* device);

// For a program without the game's device (morva-check): a hardware device
// made on a small off-screen target of directDraw, as the game makes its own
// on its back buffer, asked for its formats and released again. False, the
// formats left unknown, when this machine gives no such device here.
bool rememberFormatsOfANewDevice(IDirectDraw4* directDraw);
