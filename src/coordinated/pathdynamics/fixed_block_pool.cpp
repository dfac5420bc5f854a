/*
 * Hands out and takes back equal blocks cut from storage its owner supplies. Free blocks are
 * chained through the word behind each payload, so the block given back last is taken first. One
 * lock guards the head and the link words, while the bounds stay fixed after construction.
 */
#include "coordinated/pathdynamics/fixed_block_pool.h"

#include <cstring>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

FixedBlockPool::FixedBlockPool(unsigned char* storage, uint64_t count, uint64_t payload)
    : storage_(storage), count_(count), payload_(payload) {
    InitializeSpinLock(lock_);
    const uint64_t stride = payload_ + 8;
    for (uint64_t i = 0; i + 1 < count_; ++i)
        LinkOf(storage_ + i * stride) = reinterpret_cast<uint64_t>(storage_ + (i + 1) * stride);
    // The count must be at least 1, or this index wraps. With 50 blocks of 512 bytes the stride is
    // 520 and the last block starts at 25480.
    LinkOf(storage_ + (count_ - 1) * stride) = kEndMark;
    head_ = reinterpret_cast<uint64_t>(storage_);
}

FixedBlockPool::~FixedBlockPool() { DeleteSpinLock(lock_); }

// Takes no lock, as it reads only the fixed bounds; link words count as inside.
bool FixedBlockPool::Contains(const void* p) const {
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto first = reinterpret_cast<uintptr_t>(storage_);
    return a >= first && a < first + count_ * (payload_ + 8);
}

void* FixedBlockPool::Take() {
    RtSpinLockGuard guard(lock_);
    if (head_ == kEndMark) return nullptr;
    auto* block = reinterpret_cast<unsigned char*>(head_);
    head_ = LinkOf(block);
    // Overwrites the link, so the head has to move on first.
    LinkOf(block) = kInUseMark;
    // The next take reads the new head's link word, at the far end of a
    // block no one has touched since it came back: fetched now, it is there
    // by then rather than a miss in the middle of a planning burst.
    if (head_ != kEndMark) __builtin_prefetch(&LinkOf(reinterpret_cast<unsigned char*>(head_)), 1);
    return block;
}

void FixedBlockPool::Give(void* block) {
    const auto offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(storage_);
    // An address below the storage wraps the offset, but Contains rejects it before the remainder
    // counts.
    if (!Contains(block) || offset % (payload_ + 8) != 0) RaiseFatalError(kFatalForeignBlock);
    auto* b = static_cast<unsigned char*>(block);
    AcquireSpinLock(lock_);
    // Tested under the lock, so two returns of one block cannot both pass.
    if (LinkOf(b) != kInUseMark) {
        ReleaseSpinLock(lock_);
        RaiseFatalError(kFatalBlockNotInUse);
    }
    LinkOf(b) = head_;
    head_ = reinterpret_cast<uint64_t>(b);
    ReleaseSpinLock(lock_);
}

uint64_t FixedBlockPool::FreeCount() {
    RtSpinLockGuard guard(lock_);
    uint64_t n = 0;
    for (uint64_t p = head_; p != kEndMark; p = LinkOf(reinterpret_cast<unsigned char*>(p))) ++n;
    return n;
}

// Clears the payload only, since the walk still needs each link word.
void FixedBlockPool::ZeroFreeBlocks() {
    RtSpinLockGuard guard(lock_);
    for (uint64_t p = head_; p != kEndMark; p = LinkOf(reinterpret_cast<unsigned char*>(p)))
        std::memset(reinterpret_cast<void*>(p), 0, payload_);
}

void detail::ReleasePooledBlock(FixedBlockPool* pool, void* block) {
    if (pool && pool->Contains(block)) {
        pool->Give(block);
    } else {
        MemFree(block);
    }
}
