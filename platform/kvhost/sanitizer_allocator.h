// KV_SANITIZER_ALLOCATOR: the program runs on a sanitizer's allocator
// (AddressSanitizer or ThreadSanitizer; GCC names them by macro, clang by
// feature test). Such a program keeps the sanitizer's operator new, which
// clang links into the program itself, and counts its allocations through
// the sanitizer's hooks.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KV_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KV_SANITIZER_ALLOCATOR 1
#endif
#endif
