#include "textures/video_textures.h"

// No video texture can be loaded yet, so there is nothing to advance.
void advanceVideoTextures() {}
