/*
 * Loads changed replacement files again during a mission when the reload key goes down.
 * pollReloadKey turns the key's state into single presses, reloadChangedReplacements walks the
 * registry's records, and reloadOne loads a changed file into a temporary record, then swaps its
 * contents into the old one if the shapes match. The old record keeps its address and id, so the
 * registry's maps and the proxies stay valid. A file that is gone, refused or of another shape
 * leaves the old image in use.
 */
#include "textures/texture_reload.h"

#include "startup/log.h"
#include "startup/settings.h"
#include "textures/formats/formats.h"
#include "textures/registry.h"
#include "textures/replacement_source.h"
#include "textures/texture_proxies.h"
#include "textures/texture_restore.h"
#include "textures/video_textures.h"

#include <cstring>
#include <utility>

namespace {

bool reloadKeyWasDown;

TextureShape shapeOf(const ReplacementTexture& record)
{
    const DDSURFACEDESC2& desc = record.desc;
    const DDPIXELFORMAT& format = desc.ddpfPixelFormat;
    TextureShape shape;
    shape.width = desc.dwWidth;
    shape.height = desc.dwHeight;
    // A missing flag and a count of 0 both mean one level, so two descriptions of an image without
    // a chain compare equal.
    shape.levels = desc.dwFlags & DDSD_MIPMAPCOUNT && desc.dwMipMapCount ? desc.dwMipMapCount : 1;
    shape.formatFlags = format.dwFlags;
    // Without the flag the code has no meaning; a leftover value there would make two equal
    // uncompressed formats differ.
    shape.fourCC = format.dwFlags & DDPF_FOURCC ? format.dwFourCC : 0;
    shape.bits = format.dwRGBBitCount;
    shape.masks[0] = format.dwRBitMask;
    shape.masks[1] = format.dwGBitMask;
    shape.masks[2] = format.dwBBitMask;
    shape.masks[3] = format.dwRGBAlphaBitMask;
    shape.video = record.aviFile != nullptr;
    return shape;
}

// What a loader stored, exchanged between two records: the record the game's
// surfaces know takes the new file's, and the other one then holds the old
// file's for releaseLoaded.
void swapLoaded(ReplacementTexture& a, ReplacementTexture& b)
{
    // Only what a loader fills in changes places: the id and the source path, format and stamp
    // stay with their record, and currentFrame is left to the caller.
    std::swap(a.surface, b.surface);
    std::swap(a.texture, b.texture);
    std::swap(a.desc, b.desc);
    std::swap(a.aviFile, b.aviFile);
    std::swap(a.aviStream, b.aviStream);
    std::swap(a.streamInfo, b.streamInfo);
    std::swap(a.fileInfo, b.fileInfo);
    std::swap(a.frameReader, b.frameReader);
}

enum class Reloaded { unchanged, reloaded, kept };

// Nothing in record changes before swapLoaded, so each earlier return leaves the old replacement
// whole.
Reloaded reloadOne(ReplacementTexture& record)
{
    char path[MAX_PATH];
    sourceFile(record, path);
    // Taken before the load: if the file is written again meanwhile, its later stamp differs from
    // this one and the next press loads it once more.
    const FileStamp now = reloadPlatform.fileStamp(path);
    if (!fileChanged(record.sourceStamp, now))
        return Reloaded::unchanged;
    if (!now.known) {
        logLine("  %s is gone: the replacement stays as it was", path);
        return Reloaded::kept;
    }

    // A local record that never enters the registry or liveIds, so it is emptied with
    // releaseLoaded and not passed to freeReplacement, which would delete it.
    ReplacementTexture fresh{};
    fresh.currentFrame = -1;
    LoadReport report;
    // It takes the place of the old image, whose bytes it may use.
    report.budgetBytes = replacementBudgetLeft() + replacementFootprint(record.desc);
    const ReplacementFormat& format = replacementFormats[record.sourceFormat];
    if (!format.load(record.sourcePath, fresh, report)) {
        logLine("  refused %s: %s; the replacement stays as it was", path, report.found ? report.text : "not read");
        releaseLoaded(fresh);
        return Reloaded::kept;
    }
    const TextureShape was = shapeOf(record), is = shapeOf(fresh);
    // A 256x256 image saved again as 512x512 gives otherSize; the same size and levels with 16
    // bits in place of 32 gives otherFormat.
    if (const ReloadFit fit = reloadFit(was, is); fit != ReloadFit::same) {
        if (fit == ReloadFit::otherSize)
            logLine("  %s is now %lux%lu with %lu levels, was %lux%lu with %lu levels: the game's surface has the "
                    "old size, so it stays as it was; load the mission again to see it",
                    path, static_cast<unsigned long>(is.width), static_cast<unsigned long>(is.height),
                    static_cast<unsigned long>(is.levels), static_cast<unsigned long>(was.width),
                    static_cast<unsigned long>(was.height), static_cast<unsigned long>(was.levels));
        else
            logLine("  %s is now %s (another pixel format or kind): it stays as it was; load the mission again to "
                    "see it",
                    path, report.text);
        releaseLoaded(fresh);
        return Reloaded::kept;
    }
    swapLoaded(record, fresh);
    releaseLoaded(fresh);
    // Stored only after a successful swap: a refused or misfitting file keeps the old stamp and is
    // tried again at each press.
    record.sourceStamp = now;
    if (record.aviFile) {
        // The videos share one clock: all start again from their first frame,
        // and the next scene shows this one's from the new file.
        record.currentFrame = -1;
        animationStart = 0;
    } else if (TextureSurfaceProxy* proxy = findProxy(&record); proxy && proxy->real) {
        // Without a registered proxy this copy is skipped; a later Load still gets the new image
        // through record.texture.
        loadIntoGameSurface(proxy->real, record.texture);
    }
    logLine("  reloaded %s: %s, %lux%lu, %lu levels", path, report.text, static_cast<unsigned long>(is.width),
            static_cast<unsigned long>(is.height), static_cast<unsigned long>(is.levels));
    return Reloaded::reloaded;
}

}  // namespace

ReloadOutcome reloadChangedReplacements()
{
    ReloadOutcome outcome;
    const LARGE_INTEGER started = [] {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return now;
    }();
    logLine("reload key pressed: %lu replacements to look at", static_cast<unsigned long>(allReplacements.size()));
    for (ReplacementTexture* record : allReplacements) {
        if (!record)
            continue;
        // Here continue goes on to the next record and break only leaves the switch, so changed is
        // the sum of the other two: of 10 records with 7 unchanged, 2 reloaded and 1 kept, it ends
        // at 3.
        switch (reloadOne(*record)) {
        case Reloaded::unchanged:
            continue;
        case Reloaded::reloaded:
            ++outcome.reloaded;
            break;
        case Reloaded::kept:
            ++outcome.kept;
            break;
        }
        ++outcome.changed;
    }
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Ticks to milliseconds: 25,000 ticks at 10,000,000 a second give 2.5.
    const double ms = double(now.QuadPart - started.QuadPart) * 1000.0 / double(frequency.QuadPart);
    logLine("reload: %lu files changed, %lu loaded again, %lu left as they were, in %.1f ms",
            static_cast<unsigned long>(outcome.changed), static_cast<unsigned long>(outcome.reloaded),
            static_cast<unsigned long>(outcome.kept), ms);
    return outcome;
}

void pollReloadKey()
{
    if (!settings.ReloadKey || !settings.Thief2Extensions)
        return;
    // The top bit of the state says the key is down now; the other bits are masked off.
    const bool down = (reloadPlatform.keyState(settings.ReloadKey) & 0x8000) != 0;
    // A key held over three polls gives true, false, false, so holding it reloads once.
    const bool pressed = down && !reloadKeyWasDown;
    reloadKeyWasDown = down;
    if (pressed)
        reloadChangedReplacements();
}
