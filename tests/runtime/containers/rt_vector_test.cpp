/*
 * Tests RtVector and RtInlineVector: the capacity each operation leaves, the order in which
 * elements die, and what happens when a source lies inside the container itself. RtVector starts
 * without a buffer and doubles; RtInlineVector starts in its own storage, grows by half and
 * returns to that storage after Destroy. Tracked elements report their ids to a DestructionLog
 * when they are destroyed or overwritten, and moved-from ones stay silent, so the tests can
 * compare exact sequences. FailureInjection makes an allocation fail to show that the container is
 * left as it was.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "runtime/containers/rt_inline_vector.h"
#include "runtime/containers/rt_string.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/container_test_support.h"

using namespace container_test;

namespace {

std::vector<int> Contents(const RtVector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

// Reads the ids through references, so no Tracked is copied and the log stays as it was.
template <class V>
std::vector<int> Ids(const V& v) {
    std::vector<int> ids;
    for (const Tracked& t : v) ids.push_back(t.id);
    return ids;
}

}  // namespace

TEST(RtVectorGrowth, PushBackDoublesFromOne) {
    RtVector<double> v;
    EXPECT_EQ(v.Data(), nullptr);
    std::vector<uint64_t> capacities;
    for (int i = 0; i < 9; ++i) {
        v.PushBack(i);
        capacities.push_back(v.Capacity());
    }
    // Growth happens only when the buffer is full, at the 1st, 2nd, 3rd, 5th and 9th push.
    EXPECT_EQ(capacities, (std::vector<uint64_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(v[i], i);
}

TEST(RtVectorGrowth, CapacityRulesOfEachOperation) {
    struct Case {
        const char* what;
        uint64_t startCapacity;  // reserved first (count stays 0 unless noted)
        uint64_t startCount;
        int op;  // 0 Resize, 1 Reserve, 2 Assign, 3 InsertRange at the end
        // The meaning depends on op: the new count for Resize and Assign, the capacity for
        // Reserve, and the number of added elements for InsertRange.
        uint64_t n;
        uint64_t expectedCapacity;
    };
    // Resize and InsertRange grow to the larger of double the capacity and the need: from 4, a
    // need of 5 gives 8, while 4 + 10 elements need 14 and get 14. Reserve and Assign take exactly
    // what is asked. None of the four gives capacity back.
    const Case cases[] = {
        {"resize within capacity", 8, 2, 0, 6, 8},
        {"resize doubles", 4, 4, 0, 5, 8},
        {"resize beyond double takes the need", 4, 4, 0, 20, 20},
        {"resize from empty takes the need", 0, 0, 0, 3, 3},
        {"reserve is exact", 4, 4, 1, 5, 5},
        {"reserve below capacity keeps it", 8, 2, 1, 3, 8},
        {"assign to a larger size is exact", 4, 4, 2, 9, 9},
        {"assign within capacity keeps it", 8, 2, 2, 7, 8},
        {"insert range doubles", 4, 4, 3, 1, 8},
        {"insert range beyond double takes the need", 4, 4, 3, 10, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RtVector<int> v;
        v.Reserve(c.startCapacity);
        v.Resize(c.startCount, 7);
        // Guards the setup: the fill must fit the reserved room, or the case would start from
        // another capacity.
        ASSERT_EQ(v.Capacity(), c.startCapacity);
        std::vector<int> source(c.n);
        std::iota(source.begin(), source.end(), 100);
        switch (c.op) {
            case 0: v.Resize(c.n); break;
            case 1: v.Reserve(c.n); break;
            case 2: v.Assign(source.data(), source.data() + source.size()); break;
            default: v.InsertRange(v.end(), source.data(), source.data() + source.size()); break;
        }
        EXPECT_EQ(v.Capacity(), c.expectedCapacity);
    }
}

// The room Resize(n) would leave, taken without changing the elements.
template <class Vector>
void CheckReserveAsResize() {
    // Builds two equal vectors, resizes one and calls ReserveAsResize on the other. The resized
    // twin supplies the expected capacity, so the same check serves containers with different
    // growth rules.
    struct Case {
        uint64_t reserved, count, n;
    };
    // The cases are an empty vector, a full one just exceeded, one exceeded beyond double, one
    // with enough room, one already at n, and one that must grow although its buffer is not full.
    for (const Case c : {Case{0, 0, 3}, Case{4, 4, 5}, Case{4, 4, 20}, Case{8, 2, 6}, Case{2, 2, 2}, Case{6, 3, 7}}) {
        SCOPED_TRACE(::testing::Message() << c.reserved << " " << c.count << " " << c.n);
        Vector v, twin;
        for (Vector* w : {&v, &twin}) {
            w->Reserve(c.reserved);
            for (uint64_t i = 0; i < c.count; ++i) w->PushBack(int(10 + i));
        }
        twin.Resize(c.n);
        v.ReserveAsResize(c.n);
        EXPECT_EQ(v.Capacity(), twin.Capacity());
        ASSERT_EQ(v.Count(), c.count);
        for (uint64_t i = 0; i < c.count; ++i) EXPECT_EQ(v[i], int(10 + i));
    }
}

TEST(RtVectorGrowth, ReserveAsResizeLeavesResizesRoom) {
    CheckReserveAsResize<RtVector<int>>();
    CheckReserveAsResize<RtInlineVector<int, 4>>();
}

TEST(RtVectorGrowth, AssignExactThenPushBackDoubles) {
    RtVector<int> v;
    v.PushBack(1);
    const int src[] = {1, 2, 3, 4, 5};
    v.Assign(src, src + 5);
    EXPECT_EQ(v.Capacity(), 5u);
    // Doubling starts from the exact 5 and gives 10; capacities are not rounded to powers of two.
    v.PushBack(6);
    EXPECT_EQ(v.Capacity(), 10u);
    EXPECT_EQ(Contents(v), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(RtVectorGrowth, CopyTakesTheSourceCapacity) {
    RtVector<double> v;
    v.Reserve(8);
    v.PushBack(1.5);
    v.PushBack(2.5);
    // The copy reserves room for 8 although it holds only 2 elements.
    RtVector<double> copy(v);
    EXPECT_EQ(copy.Capacity(), 8u);
    EXPECT_EQ(copy.Count(), 2u);
    EXPECT_EQ(copy[1], 2.5);
    RtVector<double> empty;
    // A source without a buffer gives a copy without one, so Data stays null.
    RtVector<double> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.Data(), nullptr);
    EXPECT_EQ(emptyCopy.Capacity(), 0u);
}

TEST(RtVectorGrowth, ShrinkingKeepsCapacityAndDestroysFromTheBack) {
    DestructionLog log;
    RtVector<Tracked> v;
    for (int i = 0; i < 6; ++i) v.PushBack(Tracked(i));
    log.ids.clear();
    v.Resize(2);
    // The surplus goes from the last element down to the new end; elements 0 and 1 are untouched.
    EXPECT_EQ(log.ids, (std::vector<int>{5, 4, 3, 2}));
    EXPECT_EQ(v.Capacity(), 8u);
    log.ids.clear();
    v.Truncate(1);
    EXPECT_EQ(log.ids, (std::vector<int>{1}));
    v.PushBack(Tracked(7));
    v.PushBack(Tracked(8));
    log.ids.clear();
    // Unlike Resize and Truncate, which keep the buffer, Destroy gives it up and goes back to the
    // state of a new vector.
    v.Destroy();
    EXPECT_EQ(log.ids, (std::vector<int>{0, 7, 8}));  // first to last
    EXPECT_EQ(v.Data(), nullptr);
    EXPECT_EQ(v.Count(), 0u);
    EXPECT_EQ(v.Capacity(), 0u);
}

TEST(RtVectorAliasing, ResizeWithOwnElementCopiesTheOldValue) {
    RtVector<int> plain;
    plain.PushBack(42);
    // The fill value is a reference into the buffer that growth replaces, so it has to be read
    // before that buffer is freed.
    plain.Resize(5, plain[0]);  // reallocates 1 -> 5
    EXPECT_EQ(Contents(plain), (std::vector<int>{42, 42, 42, 42, 42}));

    RtVector<RtString> strings;  // elements that are moved one by one
    strings.PushBack(RtString("a longer text"));
    // Moving strings[0] to the new buffer leaves the old one empty. The new elements must
    // therefore take their text before the move, or from the moved element, or they would all be
    // empty.
    strings.Resize(4, strings[0]);
    ASSERT_EQ(strings.Count(), 4u);
    for (const RtString& s : strings) EXPECT_STREQ(s.CStr(), "a longer text");
}

TEST(RtVectorAliasing, PushBackOfOwnLastElementDuringGrowth) {
    RtVector<int> plain;
    plain.PushBack(1);
    plain.PushBack(2);
    // A full buffer is the precondition: only then does the next push reallocate while its
    // argument still points into the old buffer.
    ASSERT_EQ(plain.Count(), plain.Capacity());
    plain.PushBack(plain.Back());
    EXPECT_EQ(Contents(plain), (std::vector<int>{1, 2, 2}));

    RtVector<RtString> strings;
    strings.PushBack(RtString("first string"));
    strings.PushBack(strings.Back());
    // Two elements fill the capacity of 2, so this push grows as well. The new element must take
    // the text before the old elements are moved across; strings[0] then arrives in the new buffer
    // empty.
    strings.PushBack(std::move(strings[0]));  // moved in during growth: source left empty
    EXPECT_STREQ(strings[1].CStr(), "first string");
    EXPECT_STREQ(strings[2].CStr(), "first string");
    EXPECT_STREQ(strings[0].CStr(), "");
}

TEST(RtVectorInsertRange, TableOfPositionsAndSources) {
    struct Case {
        const char* what;
        uint64_t reserve;
        uint64_t at;
        int first, last;  // source range; negative = indices into the array itself (-(i+1))
        std::vector<int> expected;
    };
    // The array starts as {0, 1, 2, 3, 4}.
    const int outside[] = {10, 11, 12};
    // Source ranges are half-open, so -2 and -5 mean indices 1 up to but not including 4, the
    // values 1, 2, 3. Inserted at 2 in place, the tail 2, 3, 4 first moves up to indices 5 to 7.
    // The 1 is still at index 1, but 2 and 3 must be taken from their moved places or from a copy
    // made earlier.
    const Case cases[] = {
        {"front, growing", 0, 0, 0, 3, {10, 11, 12, 0, 1, 2, 3, 4}},
        {"middle, in place", 16, 2, 0, 3, {0, 1, 10, 11, 12, 2, 3, 4}},
        {"end, in place", 16, 5, 0, 2, {0, 1, 2, 3, 4, 10, 11}},
        {"empty range", 0, 2, 1, 1, {0, 1, 2, 3, 4}},
        {"own range before position, in place", 16, 4, -1, -3, {0, 1, 2, 3, 0, 1, 4}},
        {"own range after position, in place", 16, 1, -4, -6, {0, 3, 4, 1, 2, 3, 4}},
        {"own range across position, in place", 16, 2, -2, -5, {0, 1, 1, 2, 3, 2, 3, 4}},
        {"own range across position, growing", 0, 2, -2, -5, {0, 1, 1, 2, 3, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RtVector<int> v;
        v.Reserve(c.reserve);
        for (int i = 0; i < 5; ++i) v.PushBack(i);
        // The pointers are formed after the pushes, because those may have moved the buffer.
        const int* first = c.first >= 0 ? outside + c.first : v.Data() + (-c.first - 1);
        const int* last = c.last >= 0 ? outside + c.last : v.Data() + (-c.last - 1);
        int* result = v.InsertRange(v.Data() + c.at, first, last);
        // The result points to the first inserted element, or to the position itself for an empty
        // range. It is compared with Data read after the call, since the insert may replace the
        // buffer.
        EXPECT_EQ(result, v.Data() + c.at);
        EXPECT_EQ(Contents(v), c.expected);
    }
}

TEST(RtVectorAssign, PrefixAssignedRestConstructedSurplusDestroyed) {
    DestructionLog log;
    RtVector<Tracked> v;
    v.Reserve(8);
    for (int i = 0; i < 5; ++i) v.PushBack(Tracked(i));
    const Tracked shorter[] = {Tracked(10), Tracked(11)};
    log.ids.clear();
    v.Assign(shorter, shorter + 2);
    EXPECT_EQ(Ids(v), (std::vector<int>{10, 11}));
    // Overwriting logs the old ids 0 and 1 as the copies of 10 and 11 go in.
    EXPECT_EQ(log.ids, (std::vector<int>{0, 1, 4, 3, 2}));  // prefix assigned over, surplus from the back
    EXPECT_EQ(v.Capacity(), 8u);

    RtVector<Tracked> other;
    other.Assign(v);
    // Assign takes the source's count of 2 and not its capacity of 8, unlike the copy constructor.
    EXPECT_EQ(other.Capacity(), 2u);
    other.Assign(other);  // self-assignment does nothing
    EXPECT_EQ(Ids(other), (std::vector<int>{10, 11}));
    // A tail of itself: a shift down within the buffer.
    RtVector<int> ints;
    for (int i = 0; i < 4; ++i) ints.PushBack(i);
    // Source and target overlap by one place. Copying front to back reads each value before it is
    // overwritten: 1, 2, 3 land in slots 0 to 2, and the fourth element is dropped.
    ints.Assign(ints.Data() + 1, ints.Data() + 4);
    EXPECT_EQ(Contents(ints), (std::vector<int>{1, 2, 3}));
}

TEST(RtVectorErase, LaterElementsMoveDown) {
    DestructionLog log;
    RtVector<Tracked> v;
    for (int i = 0; i < 4; ++i) v.PushBack(Tracked(i));
    log.ids.clear();
    Tracked* p = v.Erase(v.Data() + 1);
    EXPECT_EQ(p, v.Data() + 1);
    EXPECT_EQ(Ids(v), (std::vector<int>{0, 2, 3}));
    // Moving 2 and 3 down overwrites the 1, which is the single entry; the moved-from last slot
    // adds none.
    EXPECT_EQ(log.ids, (std::vector<int>{1}));
    // Erasing the last element has nothing to move down.
    v.Erase(v.Data() + 2);
    EXPECT_EQ(Ids(v), (std::vector<int>{0, 2}));
}

TEST(RtVectorMemory, FailedGrowthRaisesAndChangesNothing) {
    RtVector<int> v;
    // Four elements fill a capacity of 4, so each operation below has to allocate.
    for (int i = 0; i < 4; ++i) v.PushBack(i);
    const int* before = v.Data();
    const int src[] = {9, 9, 9, 9, 9};
    struct Op {
        const char* what;
        void (*run)(RtVector<int>&, const int*);
    };
    const Op ops[] = {
        {"PushBack", [](RtVector<int>& x, const int*) { x.PushBack(5); }},
        {"Resize", [](RtVector<int>& x, const int*) { x.Resize(9); }},
        {"Reserve", [](RtVector<int>& x, const int*) { x.Reserve(100); }},
        {"Assign", [](RtVector<int>& x, const int* s) { x.Assign(s, s + 5); }},
        {"InsertRange", [](RtVector<int>& x, const int* s) { x.InsertRange(x.begin(), s, s + 5); }},
        {"copy", [](RtVector<int>& x, const int*) { RtVector<int> copy(x); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        // Armed anew for each operation and released at the end of the pass, before the next one
        // starts.
        FailureInjection fail(0, 1);
        EXPECT_EQ(RaisedCode([&] { op.run(v, src); }), kRaiseAllocationFailed);
        // The new buffer must be obtained before any element or field is touched; only then do
        // address and contents survive the failure.
        EXPECT_EQ(v.Data(), before);
        EXPECT_EQ(Contents(v), (std::vector<int>{0, 1, 2, 3}));
    }
    // A size that cannot be represented never reaches the allocator.
    EXPECT_EQ(RaisedCode([&] { v.Reserve(UINT64_MAX / 2); }), kRaiseAllocationFailed);
}

TEST(RtVectorMemory, WorkingSizeReachedMeansNoMoreAllocation) {
    RtVector<double> v;
    v.Reserve(64);
    const int64_t before = Allocations();
    for (int cycle = 0; cycle < 10; ++cycle) {
        for (int i = 0; i < 64; ++i) v.PushBack(i);
        // Clear drops the elements but keeps the room for 64, so later cycles fill the same
        // buffer.
        v.Clear();
    }
    EXPECT_EQ(Allocations(), before);
}

TEST(RtInlineVectorGrowth, StaysInlineThenGrowsByHalf) {
    const int64_t before = Allocations();
    RtInlineVector<double, 3> v;
    for (int i = 0; i < 3; ++i) v.PushBack(i);
    EXPECT_TRUE(v.IsInline());
    EXPECT_EQ(Allocations(), before);
    std::vector<uint64_t> capacities;
    for (int i = 3; i < 10; ++i) {
        v.PushBack(i);
        capacities.push_back(v.Capacity());
    }
    // Each step adds half, rounded down: 3 + 1 = 4, 4 + 2 = 6, 6 + 3 = 9, 9 + 4 = 13.
    EXPECT_EQ(capacities, (std::vector<uint64_t>{4, 6, 6, 9, 9, 9, 13}));
    EXPECT_FALSE(v.IsInline());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], i);
    v.Reserve(20);
    EXPECT_EQ(v.Capacity(), 20u);
    // The heap buffer is given up and the vector uses its own storage again, with its capacity of
    // 3.
    v.Destroy();
    EXPECT_TRUE(v.IsInline());
    EXPECT_EQ(v.Capacity(), 3u);
}

TEST(RtInlineVectorGrowth, AssignDestroysFirstWhenTooSmall) {
    DestructionLog log;
    RtInlineVector<Tracked, 2> v;
    v.PushBack(Tracked(1));
    v.PushBack(Tracked(2));
    const Tracked src[] = {Tracked(5), Tracked(6), Tracked(7)};
    log.ids.clear();
    v.Assign(src, src + 3);
    // Three elements do not fit the inline 2, so the old ones are destroyed, last first, and are
    // not carried to the heap only to be overwritten.
    EXPECT_EQ(log.ids, (std::vector<int>{2, 1}));
    EXPECT_EQ(v.Capacity(), 3u);
    EXPECT_EQ(Ids(v), (std::vector<int>{5, 6, 7}));
    log.ids.clear();
    v.Destroy();
    EXPECT_EQ(log.ids, (std::vector<int>{7, 6, 5}));  // last to first
}

TEST(RtInlineVectorSwap, AllCombinationsOfInlineAndHeap) {
    struct Case {
        int a, b;  // element counts; inline capacity is 3
    };
    // Up to 3 elements stay inline, so the pairs cover inline with inline in unequal counts, heap
    // with inline in both directions, heap with heap, and an empty vector on either or both sides.
    const Case cases[] = {{0, 0}, {1, 3}, {3, 1}, {2, 5}, {5, 2}, {4, 7}, {0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " <-> " << c.b);
        // Declared outside the inner block so that it outlives both vectors and sees their
        // destructors run.
        DestructionLog log;
        {
            RtInlineVector<Tracked, 3> a, b;
            for (int i = 0; i < c.a; ++i) a.PushBack(Tracked(100 + i));
            for (int i = 0; i < c.b; ++i) b.PushBack(Tracked(200 + i));
            const bool aInline = a.IsInline(), bInline = b.IsInline();
            const uint64_t aCapacity = a.Capacity(), bCapacity = b.Capacity();
            const Tracked* bHeap = bInline ? nullptr : b.Data();
            a.Swap(b);
            std::vector<int> expectA, expectB;
            for (int i = 0; i < c.b; ++i) expectA.push_back(200 + i);
            for (int i = 0; i < c.a; ++i) expectB.push_back(100 + i);
            EXPECT_EQ(Ids(a), expectA);
            EXPECT_EQ(Ids(b), expectB);
            EXPECT_EQ(a.IsInline(), bInline);
            EXPECT_EQ(b.IsInline(), aInline);
            if (bHeap) {
                EXPECT_EQ(a.Data(), bHeap);  // the heap buffer changed owner
            }
            EXPECT_EQ(a.Capacity(), bCapacity);
            EXPECT_EQ(b.Capacity(), aCapacity);
            // Emptied as the last step of the block, so the log then holds only what the two
            // destructors add.
            log.ids.clear();
        }
        // A larger number would mean an element destroyed twice, a smaller one an element lost in
        // the swap.
        EXPECT_EQ(log.ids.size(), static_cast<size_t>(c.a + c.b));  // each destroyed once
    }
}

TEST(RtInlineVectorSwap, MoveConstructionTakesInlineAndHeapContents) {
    RtInlineVector<RtString, 2> small;
    small.PushBack(RtString("x"));
    RtInlineVector<RtString, 2> movedSmall(std::move(small));
    EXPECT_TRUE(movedSmall.IsInline());
    EXPECT_STREQ(movedSmall[0].CStr(), "x");
    // The inline string has to be moved out as an element, yet the source must still end with a
    // count of 0.
    EXPECT_EQ(small.Count(), 0u);

    RtInlineVector<RtString, 2> large;
    // The third push exceeds the inline capacity of 2 and moves everything to the heap.
    for (const char* s : {"one", "two", "three"}) large.PushBack(RtString(s));
    RtInlineVector<RtString, 2> movedLarge(std::move(large));
    EXPECT_FALSE(movedLarge.IsInline());
    EXPECT_STREQ(movedLarge[2].CStr(), "three");
    // Having given up its heap buffer, the source has to fall back to its own storage.
    EXPECT_TRUE(large.IsInline());
    EXPECT_EQ(large.Count(), 0u);
}

TEST(RtInlineVectorMemory, FailedMoveToTheHeapRaisesAndKeepsTheInlineElements) {
    RtInlineVector<int, 2> v;
    v.PushBack(1);
    v.PushBack(2);
    FailureInjection fail(0, 1);
    EXPECT_EQ(RaisedCode([&] { v.PushBack(3); }), kRaiseAllocationFailed);
    // The vector may switch to heap storage only after the allocation has succeeded.
    EXPECT_TRUE(v.IsInline());
    EXPECT_EQ(v.Count(), 2u);
    EXPECT_EQ(v[1], 2);
}
