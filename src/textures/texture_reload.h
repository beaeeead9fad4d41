#pragma once
// The reload key (ReloadKey): while playing, a press loads again every
// replacement whose file changed on disk since it was loaded, so a pack
// author sees an edit without restarting the game or the mission. A frame in
// which the key is not pressed asks the system only for the key's state.

#include "textures/replacement_source.h"

// At each game-mode Flip, after the picture went out: with ReloadKey set,
// the frame in which it goes down (not the ones it is held in) reloads.
void pollReloadKey();

struct ReloadOutcome {
    std::uint32_t changed = 0;   // files whose time or size differ from their load
    std::uint32_t reloaded = 0;  // of those, now in the game's surfaces
    std::uint32_t kept = 0;      // of those, left as they were (another size or format, refused, gone)
};
// Every loaded replacement whose file changed, loaded again: into the
// game-side surfaces when its size, levels and format are the same (a video
// starts again from its first frame); otherwise the replacement stays as it
// was and the log says to load the mission again.
ReloadOutcome reloadChangedReplacements();

