#include "textures/video_textures.h"

std::int64_t animationStart;

// No video texture can be loaded yet, so there is nothing to advance.
void advanceVideoTextures() {}
