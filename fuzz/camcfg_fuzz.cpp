// Any bytes as a cam.cfg: the line splitter and the file reader must neither
// read out of bounds nor overflow, and must agree with each other.
#include "startup/camcfg.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string line(reinterpret_cast<const char*>(data), size);
    auto direct = parseScreenSizeLine(line.c_str());

    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    auto found = findScreenSize(file);
    std::fclose(file);

    // A single line that fits one read and holds no NUL is decided the same way.
    if (size < camCfgReadSize && !std::memchr(data, '\n', size) && !std::memchr(data, '\0', size) && direct != found)
        __builtin_trap();
    return 0;
}
