// Fixed pool of 256 blocks of 40 bytes under its own spin lock, and the small
// pooled trees that take their 32-byte nodes from it (falling back to the
// module allocator when the pool is exhausted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "runtime/services/spin_lock.h"

class RtBlockPool {
public:
    static constexpr uint64_t kBlockCount = 256;
    static constexpr uint64_t kBlockBytes = 40;
    // The last word of a block is its link.
    static constexpr uint64_t kUsableBytes = kBlockBytes - sizeof(uint64_t);
    static constexpr uint64_t kEndMark = 0x2BADCAFE2BADCAFEull;
    static constexpr uint64_t kInUseMark = 0xDEADBABEDEADBABEull;

    RtBlockPool();
    ~RtBlockPool();
    RtBlockPool(const RtBlockPool&) = delete;
    RtBlockPool& operator=(const RtBlockPool&) = delete;

    // A free block, or null when all are handed out.
    void* TakeBlock();
    // Inside the block area (not necessarily at a block boundary).
    bool Contains(const void* p) const;

private:
    friend void GiveBlock(RtBlockPool& pool, void* block);

    uint64_t& LinkOf(unsigned char* block) { return *reinterpret_cast<uint64_t*>(block + kUsableBytes); }

    RtSpinLock lock_;
    alignas(8) unsigned char blocks_[kBlockCount * kBlockBytes];
    uint64_t free_;  // address of the first free block, or kEndMark
};

// Returns a block to its pool. A block outside the pool or off a block
// boundary is fatal error 13; one not marked in use is fatal error 14.
void GiveBlock(RtBlockPool& pool, void* block);

// The pooled trees' allocator: at most 32 bytes per request (more is fatal
// error 16), from the pool, else from the module allocator.
void* PooledTreeAllocate(RtBlockPool& pool, size_t size);
// A block of the pool goes back to it, anything else to the module allocator.
void PooledTreeFree(RtBlockPool& pool, void* p);

struct RtPooledTreeNode {
    RtPooledTreeNode* first;
    RtPooledTreeNode* second;
    uint64_t value;
    RtBlockPool* pool;
};
static_assert(sizeof(RtPooledTreeNode) == 32);

struct RtPooledTreeHeader {
    uint64_t count;
    RtPooledTreeNode* root;
    RtBlockPool* pool;
    uint64_t reserved;
};
static_assert(sizeof(RtPooledTreeHeader) == 32);

// A binary tree whose header and nodes come from PooledTreeAllocate.
class RtPooledTree {
public:
    explicit RtPooledTree(RtBlockPool& pool);
    RtPooledTree(const RtPooledTree& source);
    RtPooledTree& operator=(const RtPooledTree&) = delete;
    ~RtPooledTree();

    // Replaces the contents with a copy of source's nodes (pre-order walk).
    void Copy(const RtPooledTree& source);

    uint64_t Count() const { return header_->count; }
    // The header, for the owner that builds the tree.
    RtPooledTreeHeader& Header() { return *header_; }
    const RtPooledTreeHeader& Header() const { return *header_; }
    RtBlockPool& Pool() const { return *header_->pool; }

private:
    RtPooledTreeNode* CloneNode(const RtPooledTreeNode* source);
    void DestroyNodes(RtPooledTreeNode* node);

    RtPooledTreeHeader* header_;
};

// A module-level record: a block pool, N empty trees built by copying one
// empty tree, and a spin lock.
template <size_t N>
class RtBlockPoolSet {
public:
    RtBlockPoolSet() {
        InitializeSpinLock(lock_);
        RtPooledTree empty(pool_);
        for (size_t i = 0; i < N; ++i) ::new (static_cast<void*>(trees_ + i * sizeof(RtPooledTree))) RtPooledTree(empty);
    }
    ~RtBlockPoolSet() {
        for (size_t i = 0; i < N; ++i) Tree(i).~RtPooledTree();
        DeleteSpinLock(lock_);
    }
    RtBlockPoolSet(const RtBlockPoolSet&) = delete;
    RtBlockPoolSet& operator=(const RtBlockPoolSet&) = delete;

    RtBlockPool& Pool() { return pool_; }
    RtPooledTree& Tree(size_t i) { return *std::launder(reinterpret_cast<RtPooledTree*>(trees_ + i * sizeof(RtPooledTree))); }
    RtSpinLock& Lock() { return lock_; }

private:
    RtBlockPool pool_;
    alignas(RtPooledTree) unsigned char trees_[N * sizeof(RtPooledTree)];
    RtSpinLock lock_;
};

// Static initialiser of the module's four block-pool records (three with two
// trees, one with three), destroyed at unload. For the deliverables'
// initialiser tables.
void InitBlockPoolStatics();
