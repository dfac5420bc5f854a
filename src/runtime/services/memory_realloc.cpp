// Kept apart so that only the deliverable that reallocates imports
// KyMemReallocate.
#include "ortelia/ortelia.h"
#include "runtime/services/memory.h"

void* MemReallocRaw(void* block, size_t size) { return KyMemReallocate(block, size, nullptr, 0); }
