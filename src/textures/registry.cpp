#include "textures/registry.h"

#include "startup/settings.h"
#include "textures/marker.h"
#include "textures/video_textures.h"

#include <cstring>
#include <new>

std::unordered_map<std::uint32_t, ReplacementTexture*> keyMap;
std::unordered_map<ReplacementTexture*, TextureSurfaceProxy*> proxyMap;
std::vector<ReplacementTexture*> allReplacements;
std::vector<ReplacementTexture*> animatedReplacements;
ReplacementTexture* currentReplacement;
ReplacementTexture* lastLoaded;
bool lastCheckLoaded;

namespace {

std::unordered_set<std::uint32_t> liveIds;
std::uint32_t nextId = 1;

// The marker lies in the game's own texture memory, which ends well past the
// longest marker whenever the signature is there.
constexpr std::size_t gameMemory = markerNameOffset + markerNameLimit + 1;

}  // namespace

ReplacementTexture* newReplacement()
{
    auto* record = new (std::nothrow) ReplacementTexture{};
    if (!record)
        return nullptr;
    record->currentFrame = -1;
    record->id = nextId++;
    liveIds.insert(record->id);
    return record;
}

ReplacementTexture* loadReplacement(const std::uint8_t* fileName)
{
    std::string name = markerName(fileName, markerNameLimit + 1);
    char path[MAX_PATH];
    // TexturePath holds at most 127 characters and the name at most 127: the
    // path and any extension fit. A zero byte in the name ends the path there.
    lstrcpynA(path, settings.TexturePath, texturePathCapacity);
    std::strncat(path, name.c_str(), markerNameLimit);

    ReplacementTexture* record = newReplacement();
    if (!record)
        return nullptr;
    if (loadTga(path, *record) || loadBmp(path, *record) || loadDds(path, *record) || loadAvi(path, *record))
        return record;
    freeReplacement(record);
    return nullptr;
}

ReplacementTexture* checkMarker(const void* pixels)
{
    auto* bytes = static_cast<const std::uint8_t*>(pixels);
    if (!parseMarker(bytes, gameMemory))
        return nullptr;
    ReplacementTexture* record = loadReplacement(bytes + markerNameOffset);
    if (!record)
        return nullptr;
    lastLoaded = record;
    allReplacements.push_back(record);
    if (record->aviFile)
        animatedReplacements.push_back(record);
    return record;
}

void registerKey(std::uint32_t key, ReplacementTexture* record) { keyMap.emplace(key, record); }

void lookupReplacement(const void* keyRef)
{
    std::uint32_t key;
    std::memcpy(&key, keyRef, sizeof key);
    if (auto found = keyMap.find(key); found != keyMap.end()) {
        currentReplacement = found->second;
        return;
    }
    // Small keys are not addresses of pixel data: nothing is read there.
    ReplacementTexture* record = key < 0x10000 ? nullptr : checkMarker(reinterpret_cast<const void*>(key));
    keyMap.emplace(key, record);
    currentReplacement = record;
}

void freeReplacement(ReplacementTexture* record)
{
    if (!record)
        return;
    if (record->texture)
        IDirect3DTexture2_Release(record->texture);
    if (record->surface)
        IDirectDrawSurface4_Release(record->surface);
    if (record->frameReader)
        AVIStreamGetFrameClose(record->frameReader);
    if (record->aviStream)
        AVIStreamRelease(record->aviStream);
    if (record->aviFile)
        AVIFileRelease(record->aviFile);
    liveIds.erase(record->id);
    delete record;
}

void missionReset()
{
    for (ReplacementTexture* record : allReplacements)
        freeReplacement(record);
    allReplacements.clear();
    animatedReplacements.clear();
    keyMap.clear();
    proxyMap.clear();
    animationStart = 0;
    // Nothing may point at a freed record any more.
    currentReplacement = nullptr;
    lastLoaded = nullptr;
    lastCheckLoaded = false;
}

TextureSurfaceProxy* findProxy(ReplacementTexture* record)
{
    auto found = proxyMap.find(record);
    return found == proxyMap.end() ? nullptr : found->second;
}

void registerProxy(ReplacementTexture* record, TextureSurfaceProxy* proxy) { proxyMap.emplace(record, proxy); }

void unregisterProxy(ReplacementTexture* record) { proxyMap.erase(record); }

bool replacementAlive(std::uint32_t id) { return liveIds.count(id) != 0; }
