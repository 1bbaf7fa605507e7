// What the processor offers beyond the build's baseline (SSE2 on x86-64, none
// on 32-bit x86), asked once at run time, and how a function is built for it:
// the plugins and the host each choose their fast loops so, and every choice
// gives the same bytes as the plain loop it stands for.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

// A function compiled for SSSE3 in a build for the baseline. The 32-bit
// build realigns the stack in it: the 32-bit ABI keeps 4 bytes of alignment,
// and the vector code spills to 16-byte slots.
#if defined(__i386__)
#define ORVA_SSSE3_FUNCTION __attribute__((target("ssse3"), force_align_arg_pointer))
#else
#define ORVA_SSSE3_FUNCTION __attribute__((target("ssse3")))
#endif

inline bool haveSsse3() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return have;
}

#endif
