#pragma once
// Advances every playing video texture to the frame the shared clock is at.
// Called first in every BeginScene of the game's device.
void advanceVideoTextures();
