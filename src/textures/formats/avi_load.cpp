// Opens an .avi replacement through AVIFile (the sizes of avi.h) and makes its
// texture; video_textures.cpp plays it.
#include "textures/formats/formats.h"

#include "textures/formats/avi.h"
#include "textures/formats/load_support.h"
#include "textures/video_textures.h"

#include <cstring>

namespace {

// AVIFile needs its own initialisation (COM on this thread among it) before
// the first call; once is enough for the process, and it is not undone.
void initialiseAviFile()
{
    static const bool initialised = [] {
        AVIFileInit();
        return true;
    }();
    (void)initialised;
}

// Wine's AVIFile writes a name for each stream, "<file name> video #1", into
// the stream's 64-character name field without a bound: a file name of about
// 50 characters or more runs past it and damages the heap (the open then
// fails, or the process crashes). A name over 32 characters, which leaves room
// for any stream type, is opened by its short (8.3) path, which the platform
// gives every file; where the file system has none, the path comes back as it
// is. Null: the file does not exist.
const char* aviOpenPath(const char* path, char (&shortPath)[MAX_PATH])
{
    constexpr std::size_t safeNameLength = 32;
    const char* name = path;
    for (const char* at = path; *at; ++at)
        if (*at == '\\' || *at == '/' || *at == ':')
            name = at + 1;
    if (std::strlen(name) <= safeNameLength)
        return path;
    DWORD length = GetShortPathNameA(path, shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    return shortPath;
}

}  // namespace

bool loadAvi(const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    char path[MAX_PATH];
    const std::size_t base = std::strlen(basePath);
    if (base + sizeof ".avi" > sizeof path)
        return false;
    std::memcpy(path, basePath, base);
    std::memcpy(path + base, ".avi", sizeof ".avi");
    char shortPath[MAX_PATH];
    const char* openPath = aviOpenPath(path, shortPath);
    if (!openPath)
        return false;
    report.found = GetFileAttributesA(openPath) != INVALID_FILE_ATTRIBUTES;
    if (!report.found)
        return false;

    initialiseAviFile();
    if (AVIFileOpenA(&record.aviFile, openPath, OF_SHARE_DENY_WRITE, nullptr) != 0) {
        record.aviFile = nullptr;
        return refuse(report, "not an AVI file the system can open");
    }
    if (AVIFileInfoA(record.aviFile, &record.fileInfo, sizeof record.fileInfo) != 0)
        return refuse(report, "the system could not read the AVI's header");
    const std::uint32_t width = record.fileInfo.dwWidth, height = record.fileInfo.dwHeight;
    if (!videoSizeAccepted(width, height))
        return refuseFor(report, videoSizeRefusal(width, height));
    if (!withinBudget(textureBytes(width, height, videoLevels(width, height), 1, 4), report))
        return false;
    if (AVIFileGetStream(record.aviFile, &record.aviStream, streamtypeVIDEO, 0) != 0) {
        record.aviStream = nullptr;
        return refuse(report, "no video stream");
    }
    if (AVIStreamInfoA(record.aviStream, &record.streamInfo, sizeof record.streamInfo) != 0)
        return refuse(report, "the system could not read the video stream's header");

    // 32-bit frames are what the texture holds; when no decompressor gives
    // them, the one nearest the display's format does.
    BITMAPINFOHEADER wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.biSize = sizeof wanted;
    wanted.biWidth = LONG(width);
    wanted.biHeight = LONG(height);
    wanted.biPlanes = 1;
    wanted.biBitCount = 32;
    wanted.biCompression = BI_RGB;
    wanted.biSizeImage = width * height * 4;
    record.frameReader = AVIStreamGetFrameOpen(record.aviStream, &wanted);
    if (!record.frameReader)
        record.frameReader =
            AVIStreamGetFrameOpen(record.aviStream, reinterpret_cast<LPBITMAPINFOHEADER>(AVIGETFRAMEF_BESTDISPLAYFMT));
    // Uncompressed frames are read from the file itself, so a BI_BITFIELDS
    // stream, which no decompressor takes, plays too; a stream whose format
    // is shorter than a bitmap header does not.
    if (!videoStreamPlayable(record)) {
        LONG formatBytes = 0;
        if (AVIStreamReadFormat(record.aviStream, 0, nullptr, &formatBytes) != 0 ||
            formatBytes < LONG(sizeof(BITMAPINFOHEADER)))
            return refuse(report, "the video's format is %ld bytes, shorter than a bitmap header", formatBytes);
        char codec[5];
        for (int i = 0; i < 4; ++i) {
            const char c = char(record.streamInfo.fccHandler >> (8 * i));
            codec[i] = c >= 0x20 && c < 0x7F ? c : '?';
        }
        codec[4] = '\0';
        return refuse(report, "codec missing: no decompressor for \"%s\", and the frames are not uncompressed",
                      codec);
    }

    DDSURFACEDESC2 desc = textureDescription(width, height, videoLevels(width, height), DDPF_RGB);
    if (!createTexture(desc, record))
        return refuse(report, "the system could not make a %ux%u texture", width, height);
    desc.ddsCaps.dwCaps = keptCaps(desc.ddsCaps.dwCaps);
    fillMipChain(record.surface, desc);
    record.desc = desc;
    describe(report, "AVI video");
    return true;
}
