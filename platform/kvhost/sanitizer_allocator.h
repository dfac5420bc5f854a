// KV_SANITIZER_ALLOCATOR: the program runs on a sanitizer's allocator
// (AddressSanitizer or ThreadSanitizer). Such a program keeps the
// sanitizer's operator new, which clang links into the program itself, and
// counts its allocations through the sanitizer's hooks.
#pragma once

#include "ortelia/sanitizers.h"

#if defined(KV_ADDRESS_SANITIZER) || defined(KV_THREAD_SANITIZER)
#define KV_SANITIZER_ALLOCATOR 1
#endif
