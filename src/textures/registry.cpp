#include "textures/registry.h"

#include "startup/log.h"
#include "startup/settings.h"
#include "textures/formats/dxt.h"
#include "textures/formats/formats.h"
#include "textures/formats/image_rules.h"
#include "textures/marker.h"
#include "textures/video_state.h"

#include <cstring>
#include <new>

KeyMap<ReplacementTexture*> keyMap;
std::unordered_map<ReplacementTexture*, TextureSurfaceProxy*> proxyMap;
std::vector<ReplacementTexture*> allReplacements;
std::vector<ReplacementTexture*> animatedReplacements;
std::uint64_t replacementBudgetBytes = missionReplacementBudget;
ReplacementTexture* currentReplacement;
ReplacementTexture* lastLoaded;
bool lastCheckLoaded;

namespace {

std::unordered_set<std::uint32_t> liveIds;
std::uint32_t nextId = 1;
std::uint64_t replacementBytes;  // of the records loaded since the last reset

// The address space a loaded replacement holds: its image and mip chain,
// each level at its own size; a block-compressed one (whose bit count is 0)
// at its blocks' size.
std::uint64_t footprint(const DDSURFACEDESC2& desc)
{
    const DDPIXELFORMAT& format = desc.ddpfPixelFormat;
    const std::uint32_t levels = desc.dwFlags & DDSD_MIPMAPCOUNT ? desc.dwMipMapCount : 1;
    if (format.dwFlags & DDPF_FOURCC)
        if (const auto dxt = dxtFormatOf(format.dwFourCC))
            return textureBytes(desc.dwWidth, desc.dwHeight, levels, 4, dxtBlockBytes(*dxt));
    const std::uint32_t bits = format.dwRGBBitCount < 8 ? 8 : format.dwRGBBitCount;
    return textureBytes(desc.dwWidth, desc.dwHeight, levels, 1, bits / 8);
}

// The marker lies in the game's own texture memory, which ends well past the
// longest marker whenever the signature is there.
constexpr std::size_t gameMemory = markerNameOffset + markerNameLimit + 1;

// One candidate file's outcome in the log, in the pack checker's words.
void logCandidate(const char* path, const char* extension, bool loaded, const LoadReport& report,
                  const ReplacementTexture& record)
{
    if (loaded)
        logLine("  loaded %s%s: %s, %lux%lu, %lu levels", path, extension, report.text, record.desc.dwWidth,
                record.desc.dwHeight, record.desc.dwMipMapCount > 1 ? record.desc.dwMipMapCount : 1ul);
    else if (report.found)
        logLine("  refused %s%s: %s", path, extension, report.text);
}

}  // namespace

ReplacementTexture* newReplacement()
{
    auto* record = new (std::nothrow) ReplacementTexture{};
    if (!record)
        return nullptr;
    record->currentFrame = -1;
    record->id = nextId++;
    try {
        liveIds.insert(record->id);
    } catch (...) {
        delete record;
        return nullptr;
    }
    return record;
}

ReplacementTexture* loadReplacement(const std::uint8_t* fileName)
{
    char path[MAX_PATH];
    // TexturePath holds at most 127 characters and the name at most 127: the
    // path and any extension fit. A zero byte in the name ends the path there.
    lstrcpynA(path, settings.TexturePath, texturePathCapacity);
    std::strncat(path, reinterpret_cast<const char*>(fileName), markerNameLength(fileName, markerNameLimit + 1));

    ReplacementTexture* record = newReplacement();
    if (!record)
        return nullptr;
    bool anyFound = false;
    for (const ReplacementFormat& format : replacementFormats) {
        LoadReport report;
        report.budgetBytes = replacementBudgetBytes > replacementBytes ? replacementBudgetBytes - replacementBytes : 0;
        const bool loaded = format.load(path, *record, report);
        logCandidate(path, format.extension, loaded, report, *record);
        if (loaded)
            return record;
        anyFound = anyFound || report.found;
        releaseLoaded(*record);
    }
    if (!anyFound && logging()) {
        char tried[64] = "";
        for (const ReplacementFormat& format : replacementFormats) {
            std::strncat(tried, " ", sizeof tried - 1 - std::strlen(tried));
            std::strncat(tried, format.extension, sizeof tried - 1 - std::strlen(tried));
        }
        logLine("  no file %s with any of the endings%s: the game's own texture stays", path, tried);
    }
    freeReplacement(record);
    return nullptr;
}

// Runs inside the game's texture routine: a record that cannot be listed is
// freed again, and nothing is thrown.
ReplacementTexture* checkMarker(const void* pixels, std::uint32_t key) noexcept
{
    auto* bytes = static_cast<const std::uint8_t*>(pixels);
    if (!isMarker(bytes, gameMemory))
        return nullptr;
    const auto* name = reinterpret_cast<const char*>(bytes + markerNameOffset);
    const int nameLength = int(markerNameLength(bytes + markerNameOffset, markerNameLimit + 1));
    logLine("marker in texture %08lx: %.*s", static_cast<unsigned long>(key), nameLength, name);
    ReplacementTexture* record = loadReplacement(bytes + markerNameOffset);
    if (!record)
        return nullptr;
    const std::uint64_t bytesHeld = footprint(record->desc);
    if (replacementBytes + bytesHeld > replacementBudgetBytes) {
        logLine("  not used: this mission's replacements would pass %lu MB (%lu MB held, this one %lu MB)",
                static_cast<unsigned long>(replacementBudgetBytes >> 20),
                static_cast<unsigned long>(replacementBytes >> 20),
                static_cast<unsigned long>((bytesHeld + (1u << 20) - 1) >> 20));
        freeReplacement(record);
        return nullptr;
    }
    try {
        allReplacements.push_back(record);
    } catch (...) {
        freeReplacement(record);
        return nullptr;
    }
    if (record->aviFile) {
        try {
            animatedReplacements.push_back(record);
        } catch (...) {
            allReplacements.pop_back();
            freeReplacement(record);
            return nullptr;
        }
    }
    replacementBytes += bytesHeld;
    lastLoaded = record;
    if (record->aviFile)
        logLine("  video texture #%lu, %.*s: %lux%lu, %lu frames at %.3g frames a second",
                static_cast<unsigned long>(record->id), nameLength, name, record->fileInfo.dwWidth,
                record->fileInfo.dwHeight, record->streamInfo.dwLength,
                record->fileInfo.dwScale ? double(record->fileInfo.dwRate) / record->fileInfo.dwScale : 0.0);
    return record;
}

ReplacementTexture* checkMarker(const void* pixels) noexcept
{
    return checkMarker(pixels, std::uint32_t(reinterpret_cast<std::uintptr_t>(pixels)));
}

// Without memory for the entry the key simply stays unknown: the next lookup
// examines its pixels again.
void registerKey(std::uint32_t key, ReplacementTexture* record) noexcept { keyMap.emplace(key, record); }

void lookupReplacement(const void* keyRef) noexcept
{
    std::uint32_t key;
    std::memcpy(&key, keyRef, sizeof key);
    if (ReplacementTexture* const* found = keyMap.find(key)) {
        currentReplacement = *found;
        return;
    }
    // Small keys are not addresses of pixel data: nothing is read there.
    ReplacementTexture* record = key < 0x10000 ? nullptr : checkMarker(reinterpret_cast<const void*>(key), key);
    registerKey(key, record);
    currentReplacement = record;
}

void freeReplacement(ReplacementTexture* record)
{
    if (!record)
        return;
    releaseLoaded(*record);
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
    releaseVideoFrameBuffer();
    replacementBytes = 0;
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

// Without memory for the entry the proxy is simply not shared: the next game
// texture naming the same replacement gets a surface of its own.
void registerProxy(ReplacementTexture* record, TextureSurfaceProxy* proxy) noexcept
{
    try {
        proxyMap.emplace(record, proxy);
    } catch (...) {
    }
}

void unregisterProxy(ReplacementTexture* record) { proxyMap.erase(record); }

bool replacementAlive(std::uint32_t id) { return liveIds.count(id) != 0; }
