/*
 * Hands out fixed blocks from a list threaded through the blocks themselves, and builds small
 * binary trees on top of them. Each block's last word is either the address of the next free
 * block, the end mark or the in-use mark, and it changes only under the pool's lock once the pool
 * is built. Tree headers, nodes and small copy stacks come from the pool first and from the module
 * allocator when it is empty; the address alone decides where memory goes back. The trees
 * themselves take no lock around their own structure.
 */
#include "runtime/containers/rt_block_pool.h"

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"
#include "runtime/services/static_objects.h"

RtBlockPool::RtBlockPool() {
    InitializeSpinLock(lock_);
    // Block i links to block i + 1: block 0 holds the address of byte 40 in its word at byte 32.
    // The last block has no successor and gets the end mark below.
    for (uint64_t i = 0; i + 1 < kBlockCount; ++i)
        LinkOf(blocks_ + i * kBlockBytes) = reinterpret_cast<uint64_t>(blocks_ + (i + 1) * kBlockBytes);
    LinkOf(blocks_ + (kBlockCount - 1) * kBlockBytes) = kEndMark;
    free_ = reinterpret_cast<uint64_t>(blocks_);
}

RtBlockPool::~RtBlockPool() { DeleteSpinLock(lock_); }

bool RtBlockPool::Contains(const void* p) const {
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto first = reinterpret_cast<uintptr_t>(blocks_);
    return a >= first && a < first + kBlockCount * kBlockBytes;
}

void* RtBlockPool::TakeBlock() {
    RtSpinLockGuard guard(lock_);
    if (free_ == kEndMark) return nullptr;
    auto* block = reinterpret_cast<unsigned char*>(free_);
    free_ = LinkOf(block);
    // The mark replaces the link, which lets GiveBlock tell a block in use from one already on the
    // free list.
    LinkOf(block) = kInUseMark;
    return block;
}

void GiveBlock(RtBlockPool& pool, void* block) {
    // For an address below the pool this subtraction wraps, but Contains refuses it. Offset 120 is
    // block 3; offset 124 lies inside the pool yet is refused.
    const auto offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(pool.blocks_);
    if (!pool.Contains(block) || offset % RtBlockPool::kBlockBytes != 0) RaiseFatalError(kFatalForeignBlock);
    auto* b = static_cast<unsigned char*>(block);
    AcquireSpinLock(pool.lock_);
    if (pool.LinkOf(b) != RtBlockPool::kInUseMark) {
        // Released first so that the fatal error is not raised with the pool locked.
        ReleaseSpinLock(pool.lock_);
        RaiseFatalError(kFatalBlockNotInUse);
    }
    // The returned block becomes the head of the list, so it is the next one handed out.
    pool.LinkOf(b) = pool.free_;
    pool.free_ = reinterpret_cast<uint64_t>(b);
    ReleaseSpinLock(pool.lock_);
}

void* PooledTreeAllocate(RtBlockPool& pool, size_t size) {
    if (size > RtBlockPool::kUsableBytes) RaiseFatalError(kFatalPooledTreeTooLarge);
    if (void* block = pool.TakeBlock()) return block;
    return MemAllocOrRaise(size);
}

void PooledTreeFree(RtBlockPool& pool, void* p) {
    if (!p) return;
    // No origin is stored with an allocation; the address range tells pool blocks from module
    // memory.
    if (pool.Contains(p)) {
        GiveBlock(pool, p);
    } else {
        MemFree(p);
    }
}

namespace {

// Work stack of the copy: (source, copy) pairs. Small stacks come from the
// pooled allocator; larger trees need ordinary memory.
struct CopyFrame {
    const RtPooledTreeNode* source;
    RtPooledTreeNode* copy;
};

class CopyStack {
public:
    CopyStack(RtBlockPool& pool, uint64_t count) : pool_(pool) {
        uint64_t bits = 0;
        // Starts with twice the bit length of (count + 2) / 2. A count of 5 gives 3, two bits and
        // 4 frames; a count of 0 still gives 2 frames, so doubling in Push works. A deeper,
        // lopsided tree grows the stack.
        for (uint64_t x = (count + 2) / 2; x; x >>= 1) ++bits;
        Grow(2 * bits);
    }
    ~CopyStack() { Free(frames_); }

    void Push(const RtPooledTreeNode* source, RtPooledTreeNode* copy) {
        if (size_ == capacity_) Grow(2 * capacity_);
        frames_[size_++] = {source, copy};
    }
    bool Empty() const { return size_ == 0; }
    CopyFrame Pop() { return frames_[--size_]; }

private:
    void Grow(uint64_t capacity) {
        if (capacity > SIZE_MAX / sizeof(CopyFrame)) RaiseAllocationFailed();
        const size_t bytes = static_cast<size_t>(capacity) * sizeof(CopyFrame);
        // Two 16-byte frames fill the 32 usable bytes, so larger stacks must bypass
        // PooledTreeAllocate, which treats them as fatal.
        auto* fresh = static_cast<CopyFrame*>(bytes <= RtBlockPool::kUsableBytes ? PooledTreeAllocate(pool_, bytes)
                                                                                   : MemAllocOrRaise(bytes));
        for (uint64_t i = 0; i < size_; ++i) fresh[i] = frames_[i];
        Free(frames_);
        frames_ = fresh;
        capacity_ = capacity;
    }
    void Free(CopyFrame* frames) { PooledTreeFree(pool_, frames); }

    RtBlockPool& pool_;
    CopyFrame* frames_ = nullptr;
    uint64_t size_ = 0;
    uint64_t capacity_ = 0;
};

RtPooledTreeHeader* NewHeader(RtBlockPool& pool) {
    auto* header = static_cast<RtPooledTreeHeader*>(PooledTreeAllocate(pool, sizeof(RtPooledTreeHeader)));
    *header = {0, nullptr, &pool, 0};
    return header;
}

}  // namespace

RtPooledTree::RtPooledTree(RtBlockPool& pool) : header_(NewHeader(pool)) {}

RtPooledTree::RtPooledTree(const RtPooledTree& source) : header_(NewHeader(source.Pool())) { Copy(source); }

RtPooledTree::~RtPooledTree() {
    // Nodes go before the header, because DestroyNodes reads the pool and the count from it.
    DestroyNodes(header_->root);
    PooledTreeFree(Pool(), header_);
}

RtPooledTreeNode* RtPooledTree::CloneNode(const RtPooledTreeNode* source) {
    auto* node = static_cast<RtPooledTreeNode*>(PooledTreeAllocate(Pool(), sizeof(RtPooledTreeNode)));
    *node = *source;
    // The struct copy brought over the source's child pointers. Clearing them keeps the new tree
    // from pointing into the source, and a child that does not exist stays null.
    node->first = nullptr;
    node->second = nullptr;
    ++header_->count;
    return node;
}

void RtPooledTree::Copy(const RtPooledTree& source) {
    // Copying a tree onto itself must stop here, or the nodes would be freed before they are read.
    if (&source == this) return;
    // Nodes already held would be lost by clearing the root: return them.
    DestroyNodes(header_->root);
    header_->root = nullptr;
    header_->count = 0;
    const RtPooledTreeNode* s = source.header_->root;
    if (!s) return;
    CopyStack stack(Pool(), source.header_->count);
    RtPooledTreeNode* c = CloneNode(s);
    header_->root = c;
    for (;;) {
        // Down the first children, remembering each pair.
        while (s) {
            stack.Push(s, c);
            if (s->first) c->first = CloneNode(s->first);
            s = s->first;
            c = c->first;
        }
        if (stack.Empty()) break;
        // The first subtree of this node is done, so its second child follows. For a root with
        // children B and C, B is popped first, then the root, whose second child C starts a new
        // descent. Without a second child, s stays null, the descent is skipped and c is not used.
        CopyFrame frame = stack.Pop();
        s = frame.source->second;
        if (s) {
            frame.copy->second = CloneNode(s);
            c = frame.copy->second;
        }
    }
}

void RtPooledTree::DestroyNodes(RtPooledTreeNode* node) {
    if (!node) return;
    // Children go before their parent, whose pointers are still needed. The recursion is as deep
    // as the tree, and the caller must reset or drop the root pointer.
    DestroyNodes(node->first);
    DestroyNodes(node->second);
    PooledTreeFree(Pool(), node);
    --header_->count;
}

namespace {

// Raw storage only: the sets exist from InitBlockPoolStatics until their registered destructors
// run.
alignas(RtBlockPoolSet<2>) unsigned char g_poolSets2[3][sizeof(RtBlockPoolSet<2>)];
alignas(RtBlockPoolSet<3>) unsigned char g_poolSet3[sizeof(RtBlockPoolSet<3>)];

// The registered destructor takes no argument, so the index is fixed as a template argument.
template <int I>
void DestroyPoolSet2() {
    std::launder(reinterpret_cast<RtBlockPoolSet<2>*>(g_poolSets2[I]))->~RtBlockPoolSet<2>();
}
void DestroyPoolSet3() { std::launder(reinterpret_cast<RtBlockPoolSet<3>*>(g_poolSet3))->~RtBlockPoolSet<3>(); }

}  // namespace

// Builds each set in its storage and registers its destructor only afterwards, so no destructor is
// registered for an unbuilt set. Call it once, before any set is used; a second run would
// construct over live sets.
void InitBlockPoolStatics() {
    static constexpr StaticDestructor kDestroy2[] = {&DestroyPoolSet2<0>, &DestroyPoolSet2<1>, &DestroyPoolSet2<2>};
    for (int i = 0; i < 3; ++i) {
        ::new (static_cast<void*>(g_poolSets2[i])) RtBlockPoolSet<2>();
        RegisterStaticDestructor(kDestroy2[i]);
    }
    ::new (static_cast<void*>(g_poolSet3)) RtBlockPoolSet<3>();
    RegisterStaticDestructor(&DestroyPoolSet3);
}
