#pragma once

// Row loops that the compiler vectorises by itself get one copy per instruction set, and the program picks
// the widest that the processor runs when it loads (an indirect function). The copies compute the same
// operations in the same order, lane by lane, so they give the same bits as each other. Only where the
// platform resolves such functions (ELF systems, x86-64); elsewhere the loop is compiled once.

#if defined(MORIX_GATHER_X86_TARGETS) && defined(__ELF__)
#define MORIX_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define MORIX_VECTOR_CLONES
#endif
