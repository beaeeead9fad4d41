// The library's video code that the video loader calls once a stream is open.
// No AVI file opens on the stand-in, so none of it is ever reached; it is
// here so that the loaders link without the Windows-only video player.
#include "textures/video_textures.h"

#include <cstdio>
#include <cstdlib>

bool videoStreamPlayable(const ReplacementTexture&)
{
    std::fprintf(stderr, "platform stand-in: videoStreamPlayable reached without an open stream\n");
    std::abort();
}
