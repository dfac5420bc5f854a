// Fixed-size blocks inside their owner with a spin-locked free list, and the
// shared objects made from them. A pool never grows: when it is empty a maker
// takes the same size from the module allocator, and a released block goes
// back to the pool only when it lies inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/services/spin_lock.h"

// N blocks of S payload bytes, each followed by its 8-byte link word: the
// next free block, the end marker, or the in-use marker while handed out.
class FixedBlockPool {
public:
    static constexpr uint64_t kEndMark = 0x2BADCAFE2BADCAFEull;
    static constexpr uint64_t kInUseMark = 0xDEADBABEDEADBABEull;

    FixedBlockPool(const FixedBlockPool&) = delete;
    FixedBlockPool& operator=(const FixedBlockPool&) = delete;

    // A free block, or null when all are handed out.
    void* Take();
    // Fatal error 13 for an address inside the blocks but off a boundary (or
    // outside them), 14 for a block not handed out.
    void Give(void* block);
    bool Contains(const void* p) const;
    uint64_t PayloadBytes() const { return payload_; }
    uint64_t BlockCount() const { return count_; }
    uint64_t FreeCount();
    // Zeroes the payload of every free block, once, before the run: the host
    // maps a page at its first write, and a pool that holds what a cycle
    // plans (a group's planner, say) would else take those faults in the
    // cycle that first uses each block. Not for the cycle itself.
    void ZeroFreeBlocks();

protected:
    FixedBlockPool(unsigned char* storage, uint64_t count, uint64_t payload);
    ~FixedBlockPool();

private:
    uint64_t& LinkOf(unsigned char* block) const { return *reinterpret_cast<uint64_t*>(block + payload_); }

    RtSpinLock lock_;
    unsigned char* storage_;
    uint64_t count_;
    uint64_t payload_;
    uint64_t head_;
};

template <uint64_t N, uint64_t S>
class FixedBlockPoolOf final : public FixedBlockPool {
    static_assert(N > 0 && S % 8 == 0, "blocks keep 8-byte alignment");

public:
    FixedBlockPoolOf() : FixedBlockPool(storage_, N, S) {}

private:
    alignas(16) unsigned char storage_[N * (S + 8)];
};

// The group's object pool: trajectories, time laws, windows and profile
// pieces of its path planners.
using PathObjectPool = FixedBlockPoolOf<50, 512>;

// {ops, uses, weaks, pool, object}: the pool pointer names the pool the block
// came from (null for a heap block), so that the last release returns it.
template <class T>
struct PooledRefCountBlock : RtRefCountBlock {
    FixedBlockPool* pool;
    alignas(T) unsigned char storage[sizeof(T)];
    T* Object() { return std::launder(reinterpret_cast<T*>(storage)); }
};

namespace detail {

// Back to its pool when it lies inside it, else to the module allocator.
void ReleasePooledBlock(FixedBlockPool* pool, void* block);

template <class T>
struct PooledBlockOps {
    static void Destroy(RtRefCountBlock* block, uint32_t flags) {
        auto* b = static_cast<PooledRefCountBlock<T>*>(block);
        FixedBlockPool* pool = b->pool;
        b->~PooledRefCountBlock<T>();
        if (flags & kRtFreeBlock) ReleasePooledBlock(pool, b);
    }
    static void DestroyObject(RtRefCountBlock* block) { static_cast<PooledRefCountBlock<T>*>(block)->Object()->~T(); }
    static void Delete(RtRefCountBlock* block) { Destroy(block, kRtFreeBlock); }
    static constexpr RtRefCountOps kTable{&Destroy, &DestroyObject, &Delete};
};

}  // namespace detail

// A shared T in a block of the pool (null pool, a pool too small for the
// block or an empty pool: the module allocator, raising 0xE8910102 when it
// fails).
template <class T, class... A>
RtSharedPtr<T> MakePooledShared(FixedBlockPool* pool, A&&... args) {
    using Block = PooledRefCountBlock<T>;
    void* memory = nullptr;
    FixedBlockPool* owner = nullptr;
    if (pool && sizeof(Block) <= pool->PayloadBytes()) {
        memory = pool->Take();
        if (memory) owner = pool;
    }
    if (!memory) memory = MemAllocOrRaise(sizeof(Block));
    auto* block = ::new (memory) Block;
    block->ops = &detail::PooledBlockOps<T>::kTable;
    block->uses.store(1, std::memory_order_relaxed);
    block->weaks.store(1, std::memory_order_relaxed);
    block->pool = owner;
    T* object = ::new (static_cast<void*>(block->storage)) T(std::forward<A>(args)...);
    RtSharedPtr<T> shared;
    shared.Reset(object, block);
    return shared;
}
