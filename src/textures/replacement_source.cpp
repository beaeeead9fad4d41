/*
 * Ties a loaded record to its file on disk. rememberSource stores the base path, the format's
 * place and the stamp; sourceFile joins the first two into the full path again whenever the file
 * is looked at. Stamps kept here are read through reloadPlatform, so a fake fileStamp also decides
 * what a record remembers.
 */
#include "textures/replacement_source.h"

#include "textures/formats/formats.h"
#include "textures/replacement.h"

#include <cstring>

FileStamp readFileStamp(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    FileStamp stamp;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return stamp;
    stamp.known = true;
    stamp.writeTime = std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    stamp.bytes = std::uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return stamp;
}

ReloadPlatform reloadPlatform = {GetAsyncKeyState, readFileStamp};

// The file a record was read from: its base path and its loader's ending.
void sourceFile(const ReplacementTexture& record, char (&path)[MAX_PATH])
{
    lstrcpynA(path, record.sourcePath, MAX_PATH);
    const std::size_t length = std::strlen(path);
    // The ending overwrites the base path's closing zero, and MAX_PATH - length leaves room for a
    // new one, so a result that is too long is cut.
    lstrcpynA(path + length, replacementFormats[record.sourceFormat].extension, int(MAX_PATH - length));
}

void rememberSource(ReplacementTexture& record, const char* basePath, std::uint8_t format)
{
    lstrcpynA(record.sourcePath, basePath, MAX_PATH);
    record.sourceFormat = format;
    char path[MAX_PATH];
    sourceFile(record, path);
    record.sourceStamp = reloadPlatform.fileStamp(path);
}

