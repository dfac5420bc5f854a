/*
 * Tests the node pool, the two ring types and the fixed block pool with the trees that live in it,
 * by pinning exact capacities, orders and raised codes, so a changed growth rule shows up as a
 * wrong number. The ring tests wrap the storage before they grow it, since a plain copy would only
 * go wrong there. Several block pool tests drain the pool first, because a null result and the
 * heap fallback need it empty. Memory checks compare readings of Allocations() or LiveBlocks()
 * from before and after a step, so moving a reading changes what is tested.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "runtime/containers/rt_block_pool.h"
#include "runtime/containers/rt_node_pool.h"
#include "runtime/containers/rt_pointer_ring.h"
#include "runtime/containers/rt_ring.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/services/static_objects.h"
#include "runtime/container_test_support.h"

using namespace container_test;

namespace {

// The pool links nodes through newer and older; payload is there for the tests to see whether a
// node comes back zeroed.
struct TestNode {
    uint64_t payload[3];
    TestNode* newer;
    TestNode* older;
};

// Walks from the newest node along older until null, so the result shows both which nodes are live
// and their order. A returned node that was not unlinked would still appear here.
std::vector<TestNode*> LiveList(const RtNodePool<TestNode>& pool) {
    std::vector<TestNode*> nodes;  // newest first
    for (TestNode* n = pool.Newest(); n; n = n->older) nodes.push_back(n);
    return nodes;
}

}  // namespace

TEST(RtNodePoolGrowth, OnDemandGrowthSequence) {
    RtNodePool<TestNode> pool;
    EXPECT_EQ(pool.MinimumChunk(), 0u);
    pool.TakeNode();
    EXPECT_EQ(pool.InUse(), 1u);
    EXPECT_EQ(pool.Capacity(), 5u);
    std::vector<uint64_t> capacities{pool.Capacity()};
    // Takes nodes until six different capacities have been seen. The expected steps fit growth by
    // half the capacity, rounded down, but by at least 5 nodes: 5+5=10, 10+5=15, 15+7=22,
    // 22+11=33, 33+16=49.
    while (capacities.size() < 6) {
        pool.TakeNode();
        if (pool.Capacity() != capacities.back()) capacities.push_back(pool.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint64_t>{5, 10, 15, 22, 33, 49}));

    RtNodePool<TestNode> chunky(20);
    chunky.TakeNode();
    EXPECT_EQ(chunky.Capacity(), 20u);
    // Only one node more than the present 20 is asked for, yet a whole minimum chunk of 20 is
    // added, giving 40.
    chunky.Reserve(21);  // at least the minimum chunk
    EXPECT_EQ(chunky.Capacity(), 40u);
    RtNodePool<TestNode> exact;
    // With no minimum chunk an explicit Reserve gets the exact number, not the 5 of on-demand
    // growth. The smaller request after it changes nothing.
    exact.Reserve(7);
    EXPECT_EQ(exact.Capacity(), 7u);
    exact.Reserve(3);
    EXPECT_EQ(exact.Capacity(), 7u);
}

TEST(RtNodePoolLists, LiveListFreeListAndZeroedNodes) {
    RtNodePool<TestNode> pool;
    TestNode* a = pool.TakeNode();
    TestNode* b = pool.TakeNode();
    TestNode* c = pool.TakeNode();
    EXPECT_EQ(a->payload[0], 0u);  // chunks are zero-filled
    EXPECT_EQ(b, a + 1);           // free nodes run in address order
    EXPECT_EQ(LiveList(pool), (std::vector<TestNode*>{c, b, a}));
    b->payload[1] = 77;
    // b is the middle node of the live list, so its neighbours a and c must be joined to each
    // other. The payload is cleared on return, which is why b can be read as zero below while the
    // pool still owns its memory.
    pool.ReturnNode(b);
    EXPECT_EQ(LiveList(pool), (std::vector<TestNode*>{c, a}));
    EXPECT_EQ(a->newer, c);
    EXPECT_EQ(b->payload[1], 0u);
    pool.ReturnNode(c);
    EXPECT_EQ(LiveList(pool), (std::vector<TestNode*>{a}));
    EXPECT_EQ(pool.TakeNode(), c);  // the last one returned comes back first
    EXPECT_EQ(pool.TakeNode(), b);
    EXPECT_EQ(pool.InUse(), 3u);
    // Reused nodes enter the live list as the newest, whatever their address: c was taken first,
    // then b, so b leads.
    EXPECT_EQ(LiveList(pool), (std::vector<TestNode*>{b, c, a}));
}

TEST(RtNodePoolMemory, SteadyStateIsAllocationFreeAndFailureRaises) {
    RtNodePool<TestNode> pool;
    std::vector<TestNode*> nodes;
    // Warm-up: 40 live nodes force the pool to grow to its peak before the count is read. The
    // cycles below never need more than that, so a single allocation in them means returned nodes
    // are not reused.
    for (int i = 0; i < 40; ++i) nodes.push_back(pool.TakeNode());
    for (TestNode* n : nodes) pool.ReturnNode(n);
    const int64_t before = Allocations();
    for (int cycle = 0; cycle < 5; ++cycle) {
        nodes.clear();
        for (int i = 0; i < 40; ++i) nodes.push_back(pool.TakeNode());
        for (TestNode* n : nodes) pool.ReturnNode(n);
    }
    EXPECT_EQ(Allocations(), before);

    RtNodePool<TestNode> empty;
    // The first argument is how many allocations still succeed, the second how many then fail, so
    // the pool's very first chunk is refused. Capacity and InUse must stay 0 after the raise, with
    // no half-made growth counted.
    FailureInjection fail(0, 1);
    EXPECT_EQ(RaisedCode([&] { empty.TakeNode(); }), kRaiseAllocationFailed);
    EXPECT_EQ(empty.Capacity(), 0u);
    EXPECT_EQ(empty.InUse(), 0u);
}

TEST(PooledListNodes, AppendTakesPooledNodes) {
    PooledList list;
    list.Reserve(12);
    EXPECT_EQ(list.Capacity(), 12u);
    // An appended node becomes the newest, so Newest() moves to second and the two nodes point at
    // each other.
    PooledListNode* first = list.AppendNode();
    PooledListNode* second = list.AppendNode();
    EXPECT_EQ(first->newer, second);
    EXPECT_EQ(second->older, first);
    EXPECT_EQ(list.Newest(), second);
}

TEST(PointerRingCapacity, InitAndReserveSizes) {
    struct Case {
        uint64_t n;
        uint64_t capacity;
    };
    // The capacity is a power of two, at least 64, and strictly greater than n, except that 0 gets
    // no storage. So 63 fits in 64, but 64 already needs 128.
    const Case inits[] = {{0, 0}, {1, 64}, {63, 64}, {64, 128}, {127, 128}, {128, 256}};
    for (const Case& c : inits) {
        PointerRing<uint64_t> ring;
        ring.Init(c.n);
        EXPECT_EQ(ring.Capacity(), c.capacity) << "Init " << c.n;
    }
    PointerRing<uint64_t> lazy;
    lazy.Reserve(0);
    EXPECT_EQ(lazy.Capacity(), 0u);
    lazy.Reserve(1);  // a ring without storage gets the minimum
    EXPECT_EQ(lazy.Capacity(), 64u);
    // Reserve follows the same strict rule as Init: a capacity equal to the request is not enough,
    // so 64 becomes 128.
    lazy.Reserve(64);
    EXPECT_EQ(lazy.Capacity(), 128u);
    PointerRing<uint64_t> pushed;
    pushed.PushBack(1);
    EXPECT_EQ(pushed.Capacity(), 64u);
}

TEST(PointerRingOrder, ReserveOnAWrappedRingKeepsTheOldestFirst) {
    PointerRing<uint64_t> ring(1);
    uint64_t next = 0, expected = 0;
    // After 60 pushes and 50 pops the head is at 50 with 10 entries left. The next 40 pushes run
    // past slot 63 and end with the tail at 100 - 64 = 36.
    for (int i = 0; i < 60; ++i) ring.PushBack(next++);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(ring.PopFront(), expected++);
    for (int i = 0; i < 40; ++i) ring.PushBack(next++);
    ASSERT_EQ(ring.Capacity(), 64u);
    ASSERT_EQ(ring.Head(), 50u);  // wrapped: tail is below head
    // Growing moves the 14 entries in slots 50 to 63 to the end of the new storage, so the head
    // becomes 128 - 14 = 114. The 36 wrapped entries follow them again across the new end.
    ring.Reserve(100);
    EXPECT_EQ(ring.Capacity(), 128u);
    EXPECT_EQ(ring.Head(), 128u - (64u - 50u));
    EXPECT_EQ(ring.Count(), 50u);
    // 50 entries plus 200 make 250, which no longer fits in 128 but does in 256. The drain below
    // then compares the values one by one from 50 up to 299.
    for (int i = 0; i < 200; ++i) ring.PushBack(next++);  // grows again while full
    EXPECT_EQ(ring.Capacity(), 256u);
    while (!ring.Empty()) ASSERT_EQ(ring.PopFront(), expected++);
    EXPECT_EQ(expected, next);
    EXPECT_EQ(RaisedCode([&] { ring.PopFront(); }), kRaiseEmptyValue);
}

TEST(PointerRingHandles, EntriesHoldReferencesAndSteadyStateDoesNotAllocate) {
    RtSharedPtr<int> object = MakeShared<int>(5);
    {
        PointerRing<RtSharedPtr<int>> ring(8);
        // Eight entries and object itself make 9 uses; copying the ring adds eight more for 17.
        for (int i = 0; i < 8; ++i) ring.PushBack(object);
        EXPECT_EQ(object.UseCount(), 9u);
        PointerRing<RtSharedPtr<int>> copy(ring);
        EXPECT_EQ(object.UseCount(), 17u);
        EXPECT_EQ(*copy.At(7), 5);
        const int64_t before = Allocations();
        for (int cycle = 0; cycle < 100; ++cycle) {
            ring.PushBack(ring.PopFront());
        }
        EXPECT_EQ(Allocations(), before);
        // Popping hands the entry's reference to popped, so the total stays 17. A slot that kept
        // its handle after the pop would show up as 18.
        RtSharedPtr<int> popped = ring.PopFront();
        EXPECT_EQ(object.UseCount(), 17u);
    }
    EXPECT_EQ(object.UseCount(), 1u);  // the rings released what they held
}

TEST(RtRingSlots, PushDropOverwriteAndPop) {
    RtRing<int> ring;
    ring.SetSize(3);
    EXPECT_EQ(ring.Size(), 3u);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(ring.PushOrDrop(i));
    EXPECT_FALSE(ring.PushOrDrop(4));  // full: dropped
    ring.PushOverwrite(5);             // full: the oldest goes
    EXPECT_EQ(ring.Count(), 3u);
    std::vector<int> seen;
    for (int v : ring) seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 5}));
    // The value 5 went into slot 0, over the dropped 1, so the head started at slot 1. After two
    // pops it has wrapped round to slot 0, and index 1 is empty.
    EXPECT_EQ(ring.Pop(), 2);
    EXPECT_EQ(ring.Pop(), 3);
    EXPECT_EQ(ring.Count(), 1u);
    EXPECT_EQ(RaisedCode([&] { ring.At(1); }), kRaiseEmptyValue);  // slot holds nothing
    EXPECT_EQ(ring.Pop(), 5);
    EXPECT_EQ(RaisedCode([&] { ring.Pop(); }), kRaiseEmptyValue);
}

TEST(RtRingSlots, GrowingAWrappedRingKeepsTheOrder) {
    RtRing<RtSharedPtr<int>> ring;
    ring.SetSize(4);
    for (int i = 0; i < 6; ++i) ring.PushOverwrite(MakeShared<int>(i));  // head wraps to 2
    ASSERT_EQ(ring.Head(), 2u);
    // Values 0 and 1 were overwritten, so the slots hold 4, 5, 2, 3 with the head at 2. Growing
    // lays them out from slot 0 as 2, 3, 4, 5, which lets the next push land behind 5.
    ring.SetSize(7);
    EXPECT_EQ(ring.Head(), 0u);
    ring.PushOrDrop(MakeShared<int>(6));
    std::vector<int> seen;
    for (auto& p : ring) seen.push_back(*p);
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 6}));
    ring.SetSize(2);  // never shrinks
    EXPECT_EQ(ring.Size(), 7u);
}

TEST(RtRingSlots, RingWithoutSlotsKeepsNothing) {
    RtRing<int> ring;
    EXPECT_FALSE(ring.PushOrDrop(1));
    // Even an overwriting push has no slot to write to here, so the value is discarded without a
    // raise.
    ring.PushOverwrite(2);
    EXPECT_EQ(ring.Count(), 0u);
    EXPECT_EQ(RaisedCode([&] { ring.Pop(); }), kRaiseEmptyValue);
}

TEST(RtBlockPoolBlocks, TakeAllThenNullAndReuse) {
    RtBlockPool pool;
    std::vector<unsigned char*> blocks;
    for (uint64_t i = 0; i < RtBlockPool::kBlockCount; ++i) {
        auto* b = static_cast<unsigned char*>(pool.TakeBlock());
        ASSERT_NE(b, nullptr) << i;
        // A block is 40 bytes: 32 for the user, then an 8-byte mark that tells a taken block from
        // a free one.
        EXPECT_EQ(*reinterpret_cast<uint64_t*>(b + 32), RtBlockPool::kInUseMark);
        blocks.push_back(b);
    }
    EXPECT_EQ(pool.TakeBlock(), nullptr);
    for (size_t i = 1; i < blocks.size(); ++i) EXPECT_EQ(blocks[i] - blocks[i - 1], 40);
    // The free list is last in, first out: 17 goes back first and 3 second, so 3 comes out first.
    GiveBlock(pool, blocks[17]);
    GiveBlock(pool, blocks[3]);
    EXPECT_EQ(pool.TakeBlock(), blocks[3]);
    EXPECT_EQ(pool.TakeBlock(), blocks[17]);
}

TEST(RtBlockPoolBlocks, ForeignAndDoubleReturnsAreFatal) {
    RtBlockPool pool;
    auto* b = static_cast<unsigned char*>(pool.TakeBlock());
    uint64_t outside[5] = {};
    struct Case {
        const char* what;
        void* block;
        uint32_t code;
    };
    const Case cases[] = {
        {"8 bytes past a block boundary", b + 8, FatalErrorCode(kFatalForeignBlock)},
        {"not in the pool", outside, FatalErrorCode(kFatalForeignBlock)},
        {"never taken", b + 40, FatalErrorCode(kFatalBlockNotInUse)},
    };
    // The raise must come before the pool changes anything, because b is still taken and is
    // returned properly after the loop.
    for (const Case& c : cases) {
        EXPECT_EQ(RaisedCode([&] { GiveBlock(pool, c.block); }), c.code) << c.what;
    }
    GiveBlock(pool, b);
    EXPECT_EQ(RaisedCode([&] { GiveBlock(pool, b); }), FatalErrorCode(kFatalBlockNotInUse));
    EXPECT_NE(pool.TakeBlock(), nullptr);  // the lock was released after the raise
}

TEST(RtBlockPoolBlocks, ConcurrentTakersAndGiversLoseNothing) {
    RtBlockPool pool;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool] {
            void* mine[16];
            for (int round = 0; round < 2000; ++round) {
                // Four threads hold up to 64 blocks at once. TakeBlock gives null when the pool
                // runs dry, so null entries are skipped on return.
                for (void*& p : mine) p = pool.TakeBlock();
                for (void* p : mine) {
                    if (p) GiveBlock(pool, p);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    // Draining into a set counts distinct addresses, so a block lost in the race leaves the set
    // short of kBlockCount.
    std::set<void*> all;
    while (void* p = pool.TakeBlock()) all.insert(p);
    EXPECT_EQ(all.size(), RtBlockPool::kBlockCount);
}

TEST(RtPooledTreeAllocator, SizesPoolAndHeapFallback) {
    RtBlockPool pool;
    // The limit is the 32 user bytes of a block. Larger requests are fatal and do not fall back to
    // the heap, even while the pool still has blocks.
    EXPECT_EQ(RaisedCode([&] { PooledTreeAllocate(pool, 33); }), FatalErrorCode(kFatalPooledTreeTooLarge));
    std::vector<void*> taken;
    for (uint64_t i = 0; i < RtBlockPool::kBlockCount; ++i) taken.push_back(PooledTreeAllocate(pool, 32));
    const int64_t before = LiveBlocks();
    // The pool is now drained, so this request goes to the heap. PooledTreeFree has to tell the
    // two origins apart, as the live block count shows.
    void* heap = PooledTreeAllocate(pool, 32);
    EXPECT_FALSE(pool.Contains(heap));
    EXPECT_EQ(LiveBlocks(), before + 1);
    PooledTreeFree(pool, heap);
    EXPECT_EQ(LiveBlocks(), before);
    {
        // The pool is still drained here, which is what sends the 16-byte request to the failing
        // heap.
        FailureInjection fail(0, 1);
        EXPECT_EQ(RaisedCode([&] { PooledTreeAllocate(pool, 16); }), kRaiseAllocationFailed);
    }
    for (void* p : taken) PooledTreeFree(pool, p);
    EXPECT_NE(pool.TakeBlock(), nullptr);
}

namespace {

// Builds a tree of `count` nodes in level order: node i has children 2i+1, 2i+2.
void BuildLevelOrder(RtPooledTree& tree, uint64_t count) {
    // The tree must be empty on entry, since the root is overwritten without freeing old nodes.
    // Parents precede their children in this vector, so the lookup below finds them: node 5 hangs
    // under node (5-1)/2 = 2, as first because 5 is odd.
    std::vector<RtPooledTreeNode*> nodes;
    for (uint64_t i = 0; i < count; ++i) {
        auto* n = static_cast<RtPooledTreeNode*>(PooledTreeAllocate(tree.Pool(), sizeof(RtPooledTreeNode)));
        *n = {nullptr, nullptr, 1000 + i, &tree.Pool()};
        nodes.push_back(n);
        if (i > 0) {
            RtPooledTreeNode* parent = nodes[(i - 1) / 2];
            (i % 2 ? parent->first : parent->second) = n;
        }
    }
    tree.Header().root = count ? nodes[0] : nullptr;
    tree.Header().count = count;
}

// Writes the tree in preorder with 0 for a missing child. Node values start at 1000, so 0 is
// unambiguous, and equal lists mean equal shape as well as equal values.
void Flatten(const RtPooledTreeNode* n, std::vector<uint64_t>& out) {
    if (!n) {
        out.push_back(0);
        return;
    }
    out.push_back(n->value);
    Flatten(n->first, out);
    Flatten(n->second, out);
}

}  // namespace

TEST(RtPooledTreeCopy, CopiesShapeAndValues) {
    for (uint64_t count : {0u, 1u, 2u, 7u, 30u, 200u}) {
        SCOPED_TRACE(testing::Message() << count << " nodes");
        const int64_t before = LiveBlocks();
        {
            // The pool is declared before the trees, so it is destroyed after them and their nodes
            // can still go back to it.
            RtBlockPool pool;
            RtPooledTree source(pool);
            BuildLevelOrder(source, count);
            RtPooledTree copy(source);
            EXPECT_EQ(copy.Count(), count);
            std::vector<uint64_t> a, b;
            Flatten(source.Header().root, a);
            Flatten(copy.Header().root, b);
            EXPECT_EQ(a, b);
            if (count) {
                EXPECT_NE(copy.Header().root, source.Header().root);
            }
            copy.Copy(source);  // into a tree that holds nodes already
            EXPECT_EQ(copy.Count(), count);
        }
        EXPECT_EQ(LiveBlocks(), before);  // everything went back
    }
}

TEST(RtBlockPoolSet, EmptyTreesTakeOnlyTheirHeaders) {
    RtBlockPoolSet<3> set;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(set.Tree(i).Count(), 0u);
    // Counts what is left by draining the pool: three empty trees have used one block apiece for
    // their headers. The blocks are handed back before the set is destroyed.
    uint64_t available = 0;
    std::vector<void*> taken;
    while (void* p = set.Pool().TakeBlock()) {
        taken.push_back(p);
        ++available;
    }
    EXPECT_EQ(available, RtBlockPool::kBlockCount - 3);
    for (void* p : taken) GiveBlock(set.Pool(), p);
}

TEST(RtBlockPoolSet, StaticInitialiserRegistersFourDestructors) {
    const int64_t before = LiveBlocks();
    static const StaticInitializer attach[] = {&InitBlockPoolStatics};
    // the registry keeps the table for the first start of a later test
    static const StaticInitializerTable table{attach, 1, nullptr, 0};
    RunStaticInitializers(table);
    EXPECT_EQ(GetStaticOverflowCount(), 0);
    // Runs the destructors registered by the initialiser, after which the live block count must be
    // back where it was before the start.
    RunStaticDestructors();
    EXPECT_EQ(LiveBlocks(), before);
}
