#pragma once
// How a target reports a wrong result. Each kind of fault has a short name;
// one listed in MORVA_FUZZ_KNOWN (names separated by spaces or commas, as
// tools/run-fuzz.sh passes the lines of fuzz/known-faults.txt) is a fault
// already found whose fix has not landed: an input showing it is put aside,
// so the run goes on looking for others. Any other is a finding: the target
// stops with the fault's name.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace oracle {

// Thrown for a known fault; each target's entry point catches it.
struct KnownFault {};

inline bool known(const char* name)
{
    const char* list = std::getenv("MORVA_FUZZ_KNOWN");
    if (!list || !*name)
        return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = list; (at = std::strstr(at, name)); at += length) {
        const bool starts = at == list || at[-1] == ' ' || at[-1] == ',' || at[-1] == '\n';
        const char end = at[length];
        if (starts && (end == 0 || end == ' ' || end == ',' || end == '\n'))
            return true;
    }
    return false;
}

// A wrong result of the kind `name`: what went wrong in words.
inline void fault(const char* name, const char* what)
{
    if (known(name))
        throw KnownFault{};
    std::fprintf(stderr, "fuzz finding [%s]: %s\n", name, what);
    std::abort();
}

inline void expect(bool holds, const char* name, const char* what)
{
    if (!holds)
        fault(name, what);
}

}  // namespace oracle

// The body of a target's LLVMFuzzerTestOneInput, with known faults put aside.
#define MORVA_FUZZ_TARGET(body)                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) \
    {                                                                                  \
        try {                                                                          \
            body(data, size);                                                          \
        } catch (const oracle::KnownFault&) {                                          \
        }                                                                              \
        return 0;                                                                      \
    }
