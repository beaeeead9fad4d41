#pragma once
// The 32-bit still texture that every decoded image ends in, for loaders
// that live beside loaders.cpp: the record's system-memory surface with its
// chain and texture interface, the top level filled by the caller, the chain
// rebuilt from it, and the description of the game-side copy.

#include "textures/replacement.h"

#include <cstdint>

// Writes the top level's width x height texels (A8R8G8B8) from the top row
// at `texels`, each row `pitch` bytes from the one above (negative for rows
// bottom-up in memory); false when it cannot.
using FillTopLevel = bool (*)(void* context, std::uint8_t* texels, std::int32_t pitch);

enum class StillTexture : std::uint8_t { made, noSurface, notFilled, unwritable };

// notFilled: the surface was made but fill said no; unwritable: its lock
// could be neither written nor zeroed (the report says why). Whatever the
// record holds is released with it, as after any failed loader.
StillTexture makeStillTexture(std::uint32_t width, std::uint32_t height, ReplacementTexture& record,
                              FillTopLevel fill, void* context, LoadReport& report);
