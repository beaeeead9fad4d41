#pragma once
// The command line of morva-mark, read without touching any file:
//   morva-mark NAME WIDTH HEIGHT [--format pcx|bmp] [-o FILE]
// Free of Windows headers.

#include "marker_image.h"

#include <string>
#include <vector>

struct MarkRequest {
    std::string name;
    unsigned width = 0;
    unsigned height = 0;
    MarkFormat format = MarkFormat::pcx;
    std::string output;  // NAME.pcx or NAME.bmp in the current folder unless -o names a file
};

struct MarkCommand {
    enum Kind { write, help, refuse } kind = refuse;
    MarkRequest request;  // for write
    std::string message;  // for refuse: what is wrong, one line
};

// The arguments after the program's own name.
MarkCommand readMarkArguments(const std::vector<std::string>& arguments);

extern const char markUsage[];
