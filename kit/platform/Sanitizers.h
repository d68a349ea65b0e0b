// Whether this build runs under AddressSanitizer, for the few places that
// must know (bounds that its allocator's bookkeeping would break, its leak
// checker's entry points). g++ says so with __SANITIZE_ADDRESS__, clang only
// through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define SORVEN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORVEN_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef SORVEN_ADDRESS_SANITIZER
#define SORVEN_ADDRESS_SANITIZER 0
#endif

// Whether this build runs under ThreadSanitizer: g++ says so with
// __SANITIZE_THREAD__, clang only through __has_feature. The loader runs
// the resolvers of functions compiled for several targets before its
// runtime is set up, and an instrumented resolver crashes there: such
// builds keep one plain version of each (SORVEN_VECTOR_CLONES).
#if defined(__SANITIZE_THREAD__)
#define SORVEN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SORVEN_THREAD_SANITIZER 1
#endif
#endif
#ifndef SORVEN_THREAD_SANITIZER
#define SORVEN_THREAD_SANITIZER 0
#endif

#if SORVEN_THREAD_SANITIZER
#define SORVEN_VECTOR_CLONES
#else
#define SORVEN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
