#pragma once
// What the video textures keep from frame to frame and a mission reset clears:
// the shared clock and the buffer uncompressed frames are read into. Apart
// from video_textures.h so that the registry, whose records the video textures
// play, resets them without knowing the video textures.

#include <cstddef>
#include <cstdint>

// The shared video clock: the performance counter at the first frame that
// played, 0 while not started (a mission reset stops it).
extern std::int64_t animationStart;

// The buffer for an uncompressed video's format and frame, at least `size`
// bytes, kept between frames; null when the memory cannot be had.
std::uint8_t* videoFrameBuffer(std::size_t size);

// Lets go of the buffer uncompressed frames are read into (up to 64 MB), which
// is otherwise kept from frame to frame: the mission reset drops every video.
void releaseVideoFrameBuffer();
