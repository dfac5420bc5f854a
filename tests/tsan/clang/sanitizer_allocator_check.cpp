// Compiled by clang under each sanitizer kvhost is built with: kvhost must
// see that it runs on the sanitizer's allocator, or it would replace the
// operator new clang links into it (a duplicate under ThreadSanitizer, an
// alloc-dealloc mismatch under AddressSanitizer), and Ortelia must see the
// address checker, or it would leave the blocks it frees unpoisoned.
#include "kvhost/sanitizer_allocator.h"

#if !defined(KV_SANITIZER_ALLOCATOR)
#error "built under a sanitizer, yet KV_SANITIZER_ALLOCATOR is not defined"
#endif
#if __has_feature(address_sanitizer) != defined(KV_ADDRESS_SANITIZER)
#error "KV_ADDRESS_SANITIZER does not follow -fsanitize=address"
#endif
#if __has_feature(thread_sanitizer) != defined(KV_THREAD_SANITIZER)
#error "KV_THREAD_SANITIZER does not follow -fsanitize=thread"
#endif
