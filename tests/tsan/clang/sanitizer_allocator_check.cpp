// Compiled by clang under each sanitizer kvhost is built with: kvhost must
// see that it runs on the sanitizer's allocator, or it would replace the
// operator new clang links into it (a duplicate under ThreadSanitizer, an
// alloc-dealloc mismatch under AddressSanitizer).
#include "kvhost/sanitizer_allocator.h"

#if !defined(KV_SANITIZER_ALLOCATOR)
#error "built under a sanitizer, yet KV_SANITIZER_ALLOCATOR is not defined"
#endif
