// Five blocks of 8448 bytes from which the executor makes its short-lived
// commands (stops above all) without touching the heap; a block carries its
// object and the object's count block, and a 64-bit link at its end. Free
// blocks are chained through the links; a taken block's link holds the
// taken marker. When all five are taken the heap serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "ortelia/ortelia.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

inline constexpr uint64_t kPoolBlockBytes = 8448;
inline constexpr uint64_t kPoolBlockCount = 5;
inline constexpr uint64_t kPoolChainEnd = 0x2BADCAFE2BADCAFEull;
inline constexpr uint64_t kPoolBlockTaken = 0xDEADBABEDEADBABEull;
inline constexpr uint16_t kFatalPoolBlockOutside = 13;
inline constexpr uint16_t kFatalPoolBlockNotTaken = 14;

class CommandPool {
public:
    CommandPool();
    CommandPool(const CommandPool&) = delete;
    CommandPool& operator=(const CommandPool&) = delete;

    // A pool block when one is free (null otherwise, for objects of more
    // than a block's payload too).
    void* TakeBlock(size_t objectSize);
    // Back on the chain; a block off the pool's grid raises fatal error 13,
    // one not marked taken fatal error 14.
    void ReturnBlock(void* block);
    bool Owns(const void* p) const;
    uint32_t FreeCount() const;

private:
    uint64_t& LinkOf(uint8_t* block) { return *reinterpret_cast<uint64_t*>(block + kPoolBlockBytes - 8); }

    alignas(16) uint8_t blocks_[kPoolBlockCount][kPoolBlockBytes];
    uint64_t head_;
};

namespace detail {

// The count block of a pooled object, in front of it in the same storage.
template <class T>
struct PooledCountBlock : RtRefCountBlock {
    CommandPool* pool;  // null: the storage came from the heap
    alignas(T) unsigned char storage[sizeof(T)];
    T* Object() { return std::launder(reinterpret_cast<T*>(storage)); }

    static void DestroyBlockOnly(RtRefCountBlock*, uint32_t) {}
    static void DestroyObject(RtRefCountBlock* block) { static_cast<PooledCountBlock*>(block)->Object()->~T(); }
    static void DeleteBlock(RtRefCountBlock* block) {
        auto* b = static_cast<PooledCountBlock*>(block);
        CommandPool* pool = b->pool;
        b->~PooledCountBlock();
        if (pool) {
            pool->ReturnBlock(b);
        } else {
            MemFree(b);
        }
    }
    static constexpr RtRefCountOps kTable{&DestroyBlockOnly, &DestroyObject, &DeleteBlock};
};

}  // namespace detail

// Makes T in a pool block (or on the heap, 0xE8910102 raised when that
// fails); the block goes back when the last handle of either kind goes. A
// constructor that raises gives the memory back first, then its code is
// raised again.
template <class T, class... A>
RtSharedPtr<T> MakePooled(CommandPool& pool, A&&... args) {
    using Block = detail::PooledCountBlock<T>;
    static_assert(sizeof(Block) + 8 <= kPoolBlockBytes, "a pooled object must fit a block");
    void* memory = pool.TakeBlock(sizeof(Block));
    CommandPool* owner = &pool;
    if (!memory) {
        memory = MemAllocOrRaise(sizeof(Block));
        owner = nullptr;
    }
    auto* block = ::new (memory) Block;
    block->pool = owner;
    detail::StartCounts(block, &Block::kTable);
    T* object = nullptr;
    uint32_t raised = 0;
    try {
        object = ::new (static_cast<void*>(block->storage)) T(std::forward<A>(args)...);
    } catch (const KyRaised& r) {
        raised = r.code;
    }
    if (!object) {
        block->~Block();
        if (owner) {
            owner->ReturnBlock(memory);
        } else {
            MemFree(memory);
        }
        RaiseFatal(raised);
    }
    RtSharedPtr<T> shared;
    shared.Reset(object, block);
    return shared;
}
