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
