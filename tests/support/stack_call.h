#pragma once
// Calls a function pointer with 32-bit stack arguments and measures what the
// callee left on the stack: 0 for a stdcall function that removed exactly the
// arguments it was given.

#include <cstdint>

struct StackCall {
    std::uint32_t eax;      // the callee's result
    std::int32_t leftOver;  // bytes of arguments still on the stack after the call
};

StackCall callMeasuringStack(const void* function, const std::uint32_t* arguments, int count);
