#pragma once

#include <cstdint>

// The shared video clock: the performance counter at the first frame that
// played, 0 while not started (a mission reset stops it).
extern std::int64_t animationStart;

// Advances every playing video texture to the frame the shared clock is at.
// Called first in every BeginScene of the game's device.
void advanceVideoTextures();
