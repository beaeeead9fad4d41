// morva-mark: writes a marked placeholder texture for texture-pack authors.
// Only standard C and C++ I/O, so the same program builds for Windows and Linux.
#include "mark_arguments.h"
#include "marker_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // The first element of argv is the program's name, so the reader sees only what follows it.
    const MarkCommand command = readMarkArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (command.kind == MarkCommand::help) {
        std::fputs(markUsage, stdout);
        return 0;
    }
    if (command.kind == MarkCommand::refuse) {
        std::fprintf(stderr, "morva-mark: %s\n", command.message.c_str());
        return 2;
    }

    const MarkRequest& request = command.request;
    // A write request has already passed the reader's checks, so the sides are in range and the
    // whole marker fits into the pixels.
    const std::vector<std::uint8_t> pixels = markedPixels(request.name, request.width, request.height);
    const std::vector<std::uint8_t> file = request.format == MarkFormat::bmp
                                               ? encodeBmp(pixels, request.width, request.height, markPalette())
                                               : encodePcx(pixels, request.width, request.height, markPalette());
    // The image is complete in memory before this call, because "wb" empties an existing file of
    // that name as it opens it.
    std::FILE* out = std::fopen(request.output.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "morva-mark: cannot create %s: %s\n", request.output.c_str(), std::strerror(errno));
        return 1;
    }
    // A full buffer count is not enough: fwrite may leave bytes in the stream's buffer, and an
    // error such as a full disk may only show when fclose flushes them. So fclose runs even after
    // a short write, and both results count.
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "morva-mark: cannot write %s\n", request.output.c_str());
        std::remove(request.output.c_str());
        return 1;
    }
    std::printf("%s: %ux%u, marked for \"%s\"\n", request.output.c_str(), request.width, request.height,
                request.name.c_str());
    return 0;
}
