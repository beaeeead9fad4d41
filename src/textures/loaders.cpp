#include "textures/replacement.h"

bool loadTga(const char*, ReplacementTexture&) { return false; }
bool loadBmp(const char*, ReplacementTexture&) { return false; }
bool loadDds(const char*, ReplacementTexture&) { return false; }
bool loadAvi(const char*, ReplacementTexture&) { return false; }
void fillMipChain(IDirectDrawSurface4*, const DDSURFACEDESC2&) {}
