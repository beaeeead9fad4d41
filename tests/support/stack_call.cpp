#include "stack_call.h"

extern "C" std::int32_t morvaCallMeasuringStack(const void* function, const std::uint32_t* arguments,
                                                 int count, std::uint32_t* eax);

// cdecl: pushes the arguments right to left, calls, and returns ESP before the
// pushes minus ESP after the call; the stack is restored whatever the callee did.
asm(".text\n"
    ".globl _morvaCallMeasuringStack\n"
    "_morvaCallMeasuringStack:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 12(%ebp), %esi\n"
    "    movl 16(%ebp), %ecx\n"
    "    movl %esp, %ebx\n"
    "1:  decl %ecx\n"
    "    js 2f\n"
    "    pushl (%esi,%ecx,4)\n"
    "    jmp 1b\n"
    "2:  movl %ebx, %edi\n"
    "    call *8(%ebp)\n"
    "    movl 20(%ebp), %edx\n"
    "    movl %eax, (%edx)\n"
    "    movl %edi, %eax\n"
    "    subl %esp, %eax\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

StackCall callMeasuringStack(const void* function, const std::uint32_t* arguments, int count)
{
    StackCall call{};
    call.leftOver = morvaCallMeasuringStack(function, arguments, count, &call.eax);
    return call;
}
