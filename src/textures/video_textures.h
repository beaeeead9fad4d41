#pragma once
// Video replacements playing: each scene shows the frame the shared clock is
// at. The clock and the frame buffer, which a mission reset clears, are
// video_state.h's.

#include "textures/video_state.h"

#include <cstdint>

// Advances every playing video texture to the frame the shared clock is at.
// Called first in every BeginScene of the game's device.
void advanceVideoTextures();

struct ReplacementTexture;

// True when the record's video stream has a whole bitmap header for its
// format and either a frame reader or uncompressed frames (BI_RGB or
// BI_BITFIELDS), which play from the file's own bytes without one.
bool videoStreamPlayable(const ReplacementTexture& record);
