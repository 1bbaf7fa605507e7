// Calls a 32-bit stdcall function with count 4-byte arguments and reports how
// many bytes the callee removed from the stack, so that a callee built with
// the wrong convention or argument list is caught at the call.
#include <cstdint>

extern "C" uint32_t orvaCallStdcall(const void* function, const uint32_t* args, uint32_t count, uint32_t* removedBytes);

asm(R"(
    .text
    .globl _orvaCallStdcall
_orvaCallStdcall:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz    2f
    pushl -4(%esi,%ecx,4)
    decl  %ecx
    jmp   1b
2:  movl  %esp, %edi
    movl  8(%ebp), %eax
    calll *%eax
    movl  %esp, %ecx
    subl  %edi, %ecx
    movl  20(%ebp), %edx
    movl  %ecx, (%edx)
    leal  -12(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");
