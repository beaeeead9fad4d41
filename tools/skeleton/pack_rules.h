#pragma once
// The rules morva-skeleton follows for what it reads and writes: which paths
// of an archive or folder may become files under the output folder, which of
// them are images it reads, whether an image file is whole, the marker name
// for each image and the manifest's lines. Free of Windows headers.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Why `path` (an archive entry's name, '/' between folders) must not become a
// file under the output folder, or none when it may. Only a plain relative
// path passes: no '..' or '.' part, no absolute path, no drive letter or ':'
// at all, no backslash, no empty part, nothing Windows drops or refuses in a
// name (a part ending in '.' or ' ', control bytes, < > " | ? *), no device
// name (CON, NUL, COM1, ...) as a part.
std::optional<std::string> unsafePathProblem(const std::string& path);

enum class ImageKind { none, pcx, gif, bmp };

// By the name's extension, in any letter case.
ImageKind imageKindOf(const std::string& path);

// Why a GIF or BMP file is not one, or is cut short, or none when it is whole
// as far as its own header tells (the system's decoders may show a cut file's
// missing rows as black): a GIF begins GIF87a or GIF89a and ends in its
// trailer byte 0x3B; a BMP begins BM, and uncompressed holds every row its
// header counts after the offset of its pixels.
std::optional<std::string> cutShortProblem(ImageKind kind, const unsigned char* data, std::size_t size);

// The marker names for a pack's images, in the order given. `paths` are their
// relative paths ('/' between folders, each unique); `capacities` how many
// name bytes each one's marker can hold (1 to 127). A name is the file name
// without its extension, after its folder's name (`city_brick` for
// fam/city/brick.pcx); where two images would share a name, more of their
// folders are put in front, then the extension and then a number after. Names
// hold only a-z, 0-9, '_' and '-', are unique without regard to letter case,
// and are never a device name; a name is empty when the marker is too short to
// hold one no other image has.
std::vector<std::string> makeMarkerNames(const std::vector<std::string>& paths,
                                         const std::vector<std::size_t>& capacities);

// One line of the manifest, comma-separated, each field quoted when it holds
// a comma, a quote or a line break (quotes doubled).
std::string manifestLine(const std::vector<std::string>& fields);
