#pragma once
// What the processor runs, asked once with cpuid. The DLL is built for any
// 32-bit x86, so the SSE2 forms of the per-frame and per-load loops (the
// composite, the screenshot conversion, the 24-bit row widening) are chosen at
// run time; every processor current Windows runs on has SSE2. No Windows
// headers, so the pure code that uses it builds natively too.

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

inline bool processorHasSse2()
{
#if defined(__i386__) || defined(__x86_64__)
    static const bool sse2 = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2) != 0;
    }();
    return sse2;
#else
    return false;
#endif
}
