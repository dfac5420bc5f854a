// The module's new and delete: every allocation of the module file's own
// code comes from module memory. Compiled into each module file and hidden
// by its export list, so it replaces new and delete for that file alone.
#include <cstddef>
#include <new>

#include "runtime/services/memory.h"

void* operator new(std::size_t size) { return MemAllocOrRaise(size); }
void* operator new[](std::size_t size) { return MemAllocOrRaise(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size); }
void operator delete(void* block) noexcept { MemFree(block); }
void operator delete[](void* block) noexcept { MemFree(block); }
void operator delete(void* block, std::size_t) noexcept { MemFree(block); }
void operator delete[](void* block, std::size_t) noexcept { MemFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { MemFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { MemFree(block); }
