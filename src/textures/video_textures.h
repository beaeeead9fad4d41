#pragma once

#include <cstdint>

// The shared video clock: the performance counter at the first frame that
// played, 0 while not started (a mission reset stops it).
extern std::int64_t animationStart;

// Advances every playing video texture to the frame the shared clock is at.
// Called first in every BeginScene of the game's device.
void advanceVideoTextures();

// Lets go of the buffer uncompressed frames are read into (up to 64 MB), which
// is otherwise kept from frame to frame: the mission reset drops every video.
void releaseVideoFrameBuffer();

struct ReplacementTexture;

// True when the record's video stream has a whole bitmap header for its
// format and either a frame reader or uncompressed frames (BI_RGB or
// BI_BITFIELDS), which play from the file's own bytes without one.
bool videoStreamPlayable(const ReplacementTexture& record);
