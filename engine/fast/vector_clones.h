#pragma once

// Row loops that the compiler vectorises by itself get one copy per instruction set, and the program picks
// the widest that the processor runs when it loads (an indirect function). The copies compute the same
// operations in the same order, lane by lane, so they give the same bits as each other. Only where the
// platform resolves such functions (ELF systems, x86-64); elsewhere the loop is compiled once. Not under
// ThreadSanitizer either: the choosing function runs while the program is being loaded, before the
// sanitizer's runtime exists, and its instrumented entry crashes there.

#if defined(__SANITIZE_THREAD__)
#define MORIX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MORIX_THREAD_SANITIZER 1
#endif
#endif

#if defined(MORIX_GATHER_X86_TARGETS) && defined(__ELF__) && !defined(MORIX_THREAD_SANITIZER)
#define MORIX_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define MORIX_VECTOR_CLONES
#endif

// The body of a cloned function, written once as a template and inlined into each plain clone so that every
// copy compiles it for its own instruction set.
#if defined(__GNUC__)
#define MORIX_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define MORIX_ALWAYS_INLINE inline
#endif
