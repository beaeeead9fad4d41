#pragma once
// Which game texture has which replacement. Records live from the marker check
// that loads them until the next mission reset; nothing else owns them.
//
// A record's address can be reused after a reset, so whoever keeps a record
// across calls (a texture proxy) keeps its id too and asks replacementAlive
// before touching it: ids are never reused.

#include "textures/key_map.h"
#include "textures/replacement.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct TextureSurfaceProxy;

extern KeyMap<ReplacementTexture*> keyMap;                          // null: examined, no replacement
extern std::unordered_map<ReplacementTexture*, TextureSurfaceProxy*> proxyMap;
extern std::vector<ReplacementTexture*> allReplacements;       // owns every record, in load order
extern std::vector<ReplacementTexture*> animatedReplacements;  // those with a video, in load order
extern ReplacementTexture* currentReplacement;                 // of the texture the game is loading
extern ReplacementTexture* lastLoaded;                         // the record the last marker check loaded
extern bool lastCheckLoaded;                                   // whether the hook's last check loaded one

// Replacements stay in system memory for the whole mission, inside the game's
// 32-bit address space, and when that runs out the platform's renderer fails
// on its own threads and the game crashes (seen under Wine at about 1.3 GB of
// 1024x1024 textures in an otherwise empty process). The records loaded since
// the last mission reset hold at most this many bytes of images and mip
// chains; a marker whose file would go past it is left as the game's own
// texture. 512 MB: about ninety 1024x1024 textures with their chains.
extern std::uint64_t replacementBudgetBytes;
// What the records loaded since the last reset leave of it.
std::uint64_t replacementBudgetLeft();
// The address space a loaded replacement of this description holds: its
// image and mip chain, each level at its own size.
std::uint64_t replacementFootprint(const DDSURFACEDESC2& desc);

// Nothing here throws: these run inside the game's hooks and COM calls, where
// an exception could only end the game. Without memory a replacement is missed.

// A zeroed record with currentFrame -1 and a new id, alive until freeReplacement.
ReplacementTexture* newReplacement();
// The newly loaded replacement the marker at pixels names, or null. key is the
// game's texture key, which the log names; without it, the pixels' address
// (which is the key where the game's load routine asks).
ReplacementTexture* checkMarker(const void* pixels, std::uint32_t key) noexcept;
ReplacementTexture* checkMarker(const void* pixels) noexcept;
// Loads the file a marker's name field names, trying TGA, BMP, DDS and AVI in turn.
ReplacementTexture* loadReplacement(const std::uint8_t* fileName);
// Sets currentReplacement for the texture whose key (also its pixel address) is at keyRef.
void lookupReplacement(const void* keyRef) noexcept;
// Opening a mission: every record is freed and the registry emptied.
void missionReset();
// The same when the game opens the mission file of that name: the log gets
// the summary of the mission that ends (when it saw a marker), and the next
// summary names this file.
void missionReset(const char* missionFile);
// The summary line of the mission so far in the log; `when` says at what
// point ("at exit"). Formats on the stack from plain counters: it may run at
// the end of the process.
void logMissionSummary(const char* when) noexcept;
// TexturePath followed by a marker's name: the path a replacement is looked
// for at, before the loaders add their endings.
void formReplacementPath(char (&path)[MAX_PATH], const std::uint8_t* fileName);
void freeReplacement(ReplacementTexture* record);

// The first entry for a key wins until the map is cleared.
void registerKey(std::uint32_t key, ReplacementTexture* record) noexcept;
TextureSurfaceProxy* findProxy(ReplacementTexture* record);
void registerProxy(ReplacementTexture* record, TextureSurfaceProxy* proxy) noexcept;
void unregisterProxy(ReplacementTexture* record);

// Whether the record with this id is still loaded (not freed by a reset).
bool replacementAlive(std::uint32_t id);
