#pragma once
// After the platform has lost the game's video-memory surfaces (another
// program took the screen, the display mode changed), the game-side surfaces
// of the replacements hold nothing the game can rely on: the library put their
// pixels there, so the library puts them back.

// Restores every replacement's game-side surface and copies its image in
// again, as Load does; a video's frame is copied again at the next scene.
void restoreReplacementTextures();

struct IDirectDrawSurface4;
struct IDirect3DTexture2;
// Copies a replacement's image and chain into its game-side surface, as the
// game's Load does through the texture proxy.
void loadIntoGameSurface(IDirectDrawSurface4* gameSurface, IDirect3DTexture2* source);
