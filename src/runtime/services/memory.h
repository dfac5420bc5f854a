// Module memory: every byte comes from the platform allocator.
#pragma once

#include <cstddef>
#include <new>

#include "runtime/services/fatal.h"

// The platform's allocation and release, through the symbol table rather
// than a trampoline; the raising allocation and the hot release below call
// them inline. (The fuzz targets' compiler has no such attribute.)
#if defined(__clang__)
extern "C" void* KyMemAllocate(size_t size, const char* file, int line);
extern "C" void KyMemFree(void* block);
#else
extern "C" [[gnu::noplt]] void* KyMemAllocate(size_t size, const char* file, int line);
extern "C" [[gnu::noplt]] void KyMemFree(void* block);
#endif

// The module's `new`: a request for 0 bytes asks for 1. Null on failure; the
// caller that cannot go on raises itself.
void* MemAlloc(size_t size);
// The module's `delete`: null is ignored.
void MemFree(void* block);
// MemFree of a block known not to be null, inline for the hot releases.
inline void MemFreeNonNull(void* block) { KyMemFree(block); }
// The run-time library's allocation functions: sizes passed unchanged.
void* MemAllocRaw(size_t size);
void* MemReallocRaw(void* block, size_t size);
void MemFreeRaw(void* block);

// MemAlloc of a size of at least 1 that raises 0xE8910102 instead of
// answering null.
inline void* MemAllocNonZeroOrRaise(size_t size) {
    void* p = KyMemAllocate(size, nullptr, 0);
    if (!p) [[unlikely]] RaiseAllocationFailed();
    return p;
}
// MemAlloc that raises 0xE8910102 instead of answering null; the request for
// 0 bytes made 1 here, where a constant size decides it at compile time.
inline void* MemAllocOrRaise(size_t size) { return MemAllocNonZeroOrRaise(size == 0 ? 1 : size); }

// Frees a fresh block unless released: a constructor that raises must not
// leave its storage behind.
class MemBlockGuard {
public:
    explicit MemBlockGuard(void* block) : block_(block) {}
    MemBlockGuard(const MemBlockGuard&) = delete;
    MemBlockGuard& operator=(const MemBlockGuard&) = delete;
    ~MemBlockGuard() {
        if (block_) MemFree(block_);
    }
    void Release() { block_ = nullptr; }

private:
    void* block_;
};

// Constructs a T in module memory; raises on allocation failure.
template <class T, class... Args>
T* MemNew(Args&&... args) {
    void* p = MemAllocOrRaise(sizeof(T));
    MemBlockGuard guard(p);
    T* object = ::new (p) T(static_cast<Args&&>(args)...);
    guard.Release();
    return object;
}

template <class T>
void MemDelete(T* object) {
    if (!object) return;
    object->~T();
    MemFree(object);
}
