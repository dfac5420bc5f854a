#include "runtime/services/memory.h"

#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"

void* MemAlloc(size_t size) { return KyMemAllocate(size == 0 ? 1 : size, nullptr, 0); }

void MemFree(void* block) {
    if (block) KyMemFree(block);
}

void* MemAllocRaw(size_t size) { return KyMemAllocate(size, nullptr, 0); }

void MemFreeRaw(void* block) { KyMemFree(block); }
