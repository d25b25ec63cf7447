#pragma once
// KESTREL_ADDRESS_SANITIZER is defined when the code is built with AddressSanitizer, whichever the
// compiler: GCC says so with __SANITIZE_ADDRESS__, Clang only through __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define KESTREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_ADDRESS_SANITIZER 1
#endif
#endif
