// Which sanitizer the code is built under: GCC names them by macro, clang
// by feature test, so a test of one spelling alone misses the other
// compiler's build.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KV_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define KV_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(KV_ADDRESS_SANITIZER)
#define KV_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer) && !defined(KV_THREAD_SANITIZER)
#define KV_THREAD_SANITIZER 1
#endif
#endif
