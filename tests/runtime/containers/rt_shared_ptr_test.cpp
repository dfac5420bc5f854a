/*
 * Tests reference-counted handles, their weak and optional companions and vectors of them, by
 * reading the use and weak counts straight from the shared block. All shared handles together hold
 * one weak count, so a fresh block reads 1 and 1, and a weak handle makes the second number 2. The
 * object ends with the last use, the block with the last weak count; the static counters in the
 * test types show the first, LiveBlocks() the second. Those counters are shared between tests, so
 * a leaked object in one test can fail another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/containers/rt_optional.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/container_test_support.h"

using namespace container_test;

namespace {

// alive is a plain int, which is enough because the thread tests read it only after joining. The
// deleted copy constructor makes sure that copying a handle can never copy the object.
struct Counted {
    static inline int alive = 0;
    int value;
    explicit Counted(int v = 0) : value(v) { ++alive; }
    Counted(const Counted&) = delete;
    ~Counted() { --alive; }
};

struct InterfaceA {
    virtual ~InterfaceA() = default;
    uint64_t a = 1;
};
struct InterfaceB {
    virtual ~InterfaceB() = default;
    virtual int Id() const = 0;
    uint64_t b = 2;
};
// InterfaceB is the second base, so converting a Both pointer to it moves the address. The handles
// must still destroy the whole object from such a pointer.
struct Both : InterfaceA, InterfaceB {
    static inline int destroyed = 0;
    int Id() const override { return 42; }
    ~Both() override { ++destroyed; }
};

// Reports failure through hr instead of raising, so the object is fully constructed even when it
// fails and its destructor has to run.
struct ReportsFailure {
    static inline int destroyed = 0;
    ReportsFailure(HRESULT& hr, HRESULT wanted) { hr = wanted; }
    ~ReportsFailure() { ++destroyed; }
};

}  // namespace

TEST(RtSharedPtrCounts, WeakLocksToEmptyAfterTheLastSharedRelease) {
    const int64_t before = LiveBlocks();
    RtWeakPtr<Counted> weak;
    {
        RtSharedPtr<Counted> a = MakeShared<Counted>(5);
        RtRefCountBlock* block = a.Block();
        EXPECT_EQ(block->uses.load(), 1u);
        EXPECT_EQ(block->weaks.load(), 1u);
        // Uses go up with each shared handle: a, b and then locked make 3. The weak count becomes
        // 2 with weak, and further shared handles do not change it.
        RtSharedPtr<Counted> b = a;
        weak = a;
        EXPECT_EQ(block->uses.load(), 2u);
        EXPECT_EQ(block->weaks.load(), 2u);
        RtSharedPtr<Counted> locked = weak.Lock();
        EXPECT_EQ(locked->value, 5);
        EXPECT_EQ(block->uses.load(), 3u);
    }
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_TRUE(weak.Expired());
    EXPECT_FALSE(weak.Lock());
    EXPECT_EQ(weak.Lock().Block(), nullptr);
    EXPECT_EQ(RaisedCode([&] { weak.LockOrRaise(); }), kRaiseExpiredHandle);
    // The block lives until the weak handle goes too.
    EXPECT_EQ(LiveBlocks(), before + 1);
    ASSERT_NE(weak.Block(), nullptr);
    EXPECT_EQ(weak.Block()->weaks.load(), 1u);
    weak.Reset();
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(RtSharedPtrCounts, AssignmentsMovesSetAndReset) {
    RtSharedPtr<Counted> a = MakeShared<Counted>(1);
    RtRefCountBlock* block = a.Block();
    RtSharedPtr<Counted>& self = a;
    // Here a holds the only use. Releasing the old object before taking the new one would destroy
    // it in the middle of the assignment.
    a = self;  // self copy-assignment
    EXPECT_EQ(block->uses.load(), 1u);
    a = std::move(self);
    EXPECT_EQ(a.UseCount(), 1u);

    // The move passes the use on without counting, so the total stays 1 and a gives up its block
    // pointer as well.
    RtSharedPtr<Counted> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(a.Block(), nullptr);
    EXPECT_EQ(b.UseCount(), 1u);

    RtSharedPtr<Counted> c = MakeShared<Counted>(2);
    c = b;  // drops the previous object
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(b.UseCount(), 2u);

    RtSharedPtr<Counted> d;
    // Set adds a use of its own, while the two-argument Reset takes over one that already exists.
    // Without AddUse before it, e would later release a use that belongs to another handle.
    d.Set(b.Get(), b.Block());  // one more use
    EXPECT_EQ(b.UseCount(), 3u);
    block->AddUse();
    RtSharedPtr<Counted> e;
    e.Reset(b.Get(), block);  // adopts the use taken above
    EXPECT_EQ(b.UseCount(), 4u);
    // Dropping c, d and e takes the count from 4 back to 1, which proves that the adopted use was
    // counted once.
    c.Reset();
    d.Reset();
    e.Reset();
    EXPECT_EQ(b.UseCount(), 1u);
    b = nullptr;
    EXPECT_EQ(Counted::alive, 0);
}

TEST(RtSharedPtrForms, InPlaceIsOneAllocationWithTheObjectAfterTheCounts) {
    const int64_t before = Allocations();
    RtSharedPtr<Counted> p = MakeSharedInPlace<Counted>(9);
    EXPECT_EQ(Allocations() - before, 1);
    // The counts take the first 16 bytes of the single allocation and the object follows them.
    EXPECT_EQ(reinterpret_cast<char*>(p.Get()), reinterpret_cast<char*>(p.Block()) + 16);
    RtWeakPtr<Counted> w = p;
    // The object must end now even though its memory cannot be freed yet: it shares the allocation
    // with the counts that w still needs.
    p.Reset();
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_FALSE(w.Lock());
}

// Both forms start each count at exactly 1 (both are set in one store); the
// last use alone then frees the block, a weak handle keeps it to its end.
TEST(RtSharedPtrForms, CountsStartAtOneEach) {
    const struct {
        const char* form;
        RtSharedPtr<Counted> (*make)();
    } forms[] = {{"in place", [] { return MakeSharedInPlace<Counted>(3); }},
                 {"separate", [] { return MakeShared<Counted>(3); }}};
    for (const auto& f : forms) {
        const int64_t before = LiveBlocks();
        RtSharedPtr<Counted> p = f.make();
        RtRefCountBlock* block = p.Block();
        EXPECT_EQ(block->uses.load(), 1u) << f.form;
        EXPECT_EQ(block->weaks.load(), 1u) << f.form;
        // OnlyHandle holds while both counts are 1. The weak handle made further down raises the
        // weak count to 2 and turns it false.
        EXPECT_TRUE(block->OnlyHandle()) << f.form;
        p.Reset();
        EXPECT_EQ(LiveBlocks(), before) << f.form;

        p = f.make();
        RtWeakPtr<Counted> w = p;
        EXPECT_FALSE(p.Block()->OnlyHandle()) << f.form;
        p.Reset();
        EXPECT_EQ(Counted::alive, 0) << f.form;
        // In both forms something stays allocated for w: the whole allocation in place, just the
        // block in the separate form.
        EXPECT_GT(LiveBlocks(), before) << f.form;
        w.Reset();
        EXPECT_EQ(LiveBlocks(), before) << f.form;
    }
}

TEST(RtSharedPtrForms, InterfacePointersIntoTheMiddleOfTheObject) {
    Both::destroyed = 0;
    RtSharedPtr<Both> both = MakeShared<Both>();
    RtSharedPtr<InterfaceB> asB = both;
    EXPECT_NE(static_cast<void*>(asB.Get()), static_cast<void*>(both.Get()));
    EXPECT_EQ(asB->Id(), 42);
    EXPECT_EQ(asB.Block(), both.Block());
    // asB shares the block, so the object survives the loss of the handle that created it.
    both.Reset();
    EXPECT_EQ(Both::destroyed, 0);
    // This handle points at the member b but counts on asB's block. It becomes the last owner, and
    // releasing it destroys the whole Both exactly once.
    RtSharedPtr<uint64_t> member(asB, &asB->b);  // a view of a member
    asB.Reset();
    EXPECT_EQ(*member, 2u);
    member.Reset();
    EXPECT_EQ(Both::destroyed, 1);
}

TEST(RtSharedPtrFailure, BlockAllocationFailureDestroysTheObjectFirst) {
    const int64_t before = LiveBlocks();
    {
        FailureInjection fail(1, 1);  // the object succeeds, its block fails
        EXPECT_EQ(RaisedCode([] { MakeShared<Counted>(3); }), kRaiseAllocationFailed);
    }
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(LiveBlocks(), before);
    {
        FailureInjection fail(0, 1);
        // The in-place form has a single allocation, so refusing the first one fails before the
        // constructor runs.
        EXPECT_EQ(RaisedCode([] { MakeSharedInPlace<Counted>(3); }), kRaiseAllocationFailed);
    }
    EXPECT_EQ(Counted::alive, 0);

    ReportsFailure::destroyed = 0;
    // The failing HRESULT becomes the raised code. The object is destroyed once and its allocation
    // freed before the raise reaches the caller.
    EXPECT_EQ(RaisedCode([] { MakeSharedInPlaceChecked<ReportsFailure>(kHrInvalidState); }),
              static_cast<uint32_t>(kHrInvalidState));
    EXPECT_EQ(ReportsFailure::destroyed, 1);
    EXPECT_EQ(LiveBlocks(), before);
    RtSharedPtr<ReportsFailure> ok = MakeSharedInPlaceChecked<ReportsFailure>(S_OK_);
    EXPECT_TRUE(ok);
}

struct RaisesInConstructor {
    explicit RaisesInConstructor(uint32_t code) { RaiseFatal(code); }
};

TEST(RtSharedPtrFailure, ConstructorThatRaisesLeavesNoBlockBehind) {
    const int64_t before = LiveBlocks();
    // An object whose constructor raises never gets a destructor call, so the allocating function
    // has to free the memory itself. The plain allocation is checked first, then both handle forms
    // built on the same idea.
    EXPECT_EQ(RaisedCode([] { MemNew<RaisesInConstructor>(kRaiseBadIndex); }), kRaiseBadIndex);
    EXPECT_EQ(LiveBlocks(), before);
    EXPECT_EQ(RaisedCode([] { MakeShared<RaisesInConstructor>(kRaiseBadIndex); }), kRaiseBadIndex);
    EXPECT_EQ(LiveBlocks(), before);
    EXPECT_EQ(RaisedCode([] { MakeSharedInPlace<RaisesInConstructor>(kRaiseEmptyValue); }), kRaiseEmptyValue);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST(RtSharedPtrConcurrency, LockRacingTheLastReleaseNeverRevivesTheObject) {
    for (int round = 0; round < 100; ++round) {
        RtSharedPtr<Counted> shared = MakeShared<Counted>(round);
        RtWeakPtr<Counted> weak = shared;
        std::atomic<bool> go{false};
        int seen = -1;
        // Spins until go is set, so that its 50 lock attempts overlap the Reset on the main
        // thread. If an attempt wins, p can hold the last use and the object is destroyed on this
        // thread.
        std::thread locker([&] {
            while (!go.load()) {
            }
            for (int i = 0; i < 50; ++i) {
                RtSharedPtr<Counted> p = weak.Lock();
                if (p) seen = p->value;  // alive for as long as p holds it
            }
        });
        go.store(true);
        shared.Reset();
        locker.join();
        // -1 means that no lock succeeded before the release; otherwise the value must be this
        // round's own. Reading seen without an atomic is fine after the join.
        EXPECT_TRUE(seen == -1 || seen == round);
        EXPECT_EQ(Counted::alive, 0);
        EXPECT_TRUE(weak.Expired());
    }
}

TEST(RtSharedPtrConcurrency, CopiesOnManyThreadsBalance) {
    RtSharedPtr<Counted> shared = MakeShared<Counted>(1);
    RtWeakPtr<Counted> weak = shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                RtSharedPtr<Counted> copy = shared;
                RtWeakPtr<Counted> w = weak;
                RtSharedPtr<Counted> locked = w.Lock();
            }
        });
    }
    for (auto& t : threads) t.join();
    // What remains is shared as the one use, and two weak counts: the one held for the uses and
    // the one of weak.
    EXPECT_EQ(shared.UseCount(), 1u);
    EXPECT_EQ(shared.Block()->weaks.load(), 2u);
}

TEST(RtSharedPtrArrays, HandleVectorsMoveCopyAndRelease) {
    RtVector<RtSharedPtr<Counted>> v;
    RtSharedPtr<Counted> first = MakeShared<Counted>(1);
    v.PushBack(first);
    // Growth replaces the storage that v[0] lives in, so the value must outlast the move. Five
    // elements and first make 6 uses.
    v.Resize(5, v[0]);  // value is our own element: five copies of it
    EXPECT_EQ(first.UseCount(), 6u);
    RtSharedPtr<Counted> moved = MakeShared<Counted>(2);
    v.PushBack(std::move(moved));
    EXPECT_FALSE(moved);
    // v holds five handles to first and one to the second object, so the copy takes the count from
    // 6 to 11. Truncating the copy to one element releases four of them, which gives 7.
    RtVector<RtSharedPtr<Counted>> copy(v);
    EXPECT_EQ(first.UseCount(), 11u);
    copy.Truncate(1);
    EXPECT_EQ(first.UseCount(), 7u);
    copy.Destroy();
    // Destroying the copy left 6 uses, and erasing one element leaves 5. The second object stays
    // at the back, so the remaining handles kept their order.
    v.Erase(v.begin());
    EXPECT_EQ(first.UseCount(), 5u);
    EXPECT_EQ(v.Back()->value, 2);
    v.Destroy();
    EXPECT_EQ(first.UseCount(), 1u);

    RtVector<RtWeakPtr<Counted>> weaks;
    for (int i = 0; i < 3; ++i) weaks.PushBack(RtWeakPtr<Counted>(first));
    // Three weak handles plus the one count held for the uses make 4. Erase and Truncate then
    // remove one each, leaving 2.
    EXPECT_EQ(first.Block()->weaks.load(), 4u);
    weaks.Erase(weaks.begin() + 1);
    weaks.Truncate(1);
    EXPECT_EQ(first.Block()->weaks.load(), 2u);

    SharedRefVector<Counted> slaves;
    for (int i = 0; i < 4; ++i) slaves.PushBack(RtSharedPtr<Counted>(first));
    EXPECT_EQ(slaves.Capacity(), 4u);
    EXPECT_EQ(first.UseCount(), 5u);
}

TEST(RtSharedPtrArrays, RangeDestructionReleasesFromTheLast) {
    std::vector<int> order;
    struct Noter {
        Noter(std::vector<int>* o, int i) : order(o), id(i) {}
        ~Noter() { order->push_back(id); }
        std::vector<int>* order;
        int id;
    };
    // Raw storage keeps the compiler from destroying the handles, so DestroySharedRefRange is
    // their only release. The order noted by the destructors is then entirely its doing.
    alignas(RtSharedPtr<Noter>) unsigned char raw[3 * sizeof(RtSharedPtr<Noter>)];
    auto* handles = reinterpret_cast<RtSharedPtr<Noter>*>(raw);
    for (int i = 0; i < 3; ++i) ::new (handles + i) RtSharedPtr<Noter>(MakeShared<Noter>(&order, i));
    DestroySharedRefRange(handles, handles + 3);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
}

TEST(RtOptional, EngagedPayloadsOnlyAndFatalAbsentRead) {
    RtOptional<RtSharedPtr<Counted>> slot;
    EXPECT_FALSE(slot.Engaged());
    EXPECT_EQ(RaisedCode([&] { slot.Value(); }), FatalErrorCode(kFatalAbsentValue));
    slot.Emplace(MakeShared<Counted>(4));
    RtOptional<RtSharedPtr<Counted>> copy(slot);
    EXPECT_EQ(slot.Value().UseCount(), 2u);
    // Take moves the handle out and leaves the slot empty, so the count stays at 2, for taken and
    // copy.
    RtSharedPtr<Counted> taken = slot.Take();
    EXPECT_FALSE(slot.Engaged());
    EXPECT_EQ(taken.UseCount(), 2u);
    copy.Reset();
    EXPECT_EQ(taken.UseCount(), 1u);
}

namespace {

// A final class whose handles end their last in-place object themselves
// while it holds nothing (`held` false).
struct IdleUnlessHeld final {
    static inline int destroyed = 0;
    bool held = false;
    // Asked at release time, so the answer follows the present value of held and not the one at
    // construction.
    bool DestructorIsIdle() const { return !held; }
    ~IdleUnlessHeld() { ++destroyed; }
};
// Overload that opts the class in. The pointer parameter only selects the type and is not read, so
// a null pointer will do.
std::true_type RtIdleRelease(const IdleUnlessHeld*) { return {}; }

}  // namespace

// The handles' own release of an idle in-place object frees its block
// without its destructor; anything else (a held object, a weak handle, a
// second handle, the separate form) takes the table's way.
TEST(RtSharedPtrForms, IdleInPlaceObjectsEndWithTheirLastHandle) {
    // The opt-in the handles look up, and what it answers.
    static_assert(RtIdleReleased<IdleUnlessHeld>);
    EXPECT_TRUE(RtIdleRelease(static_cast<const IdleUnlessHeld*>(nullptr)));
    const struct {
        const char* name;
        bool separate, held, weak, second;
        int destructorRuns;
    } cases[] = {
        {"idle, in place", false, false, false, false, 0},
        {"held, in place", false, true, false, false, 1},
        {"idle, a weak handle left", false, false, true, false, 0},
        {"idle, a second handle", false, false, false, true, 0},
        {"idle, separate form", true, false, false, false, 1},
    };
    // Every way a handle lets go of its object.
    const struct {
        const char* name;
        void (*release)(RtSharedPtr<IdleUnlessHeld>&);
    } releases[] = {
        {"Reset", [](RtSharedPtr<IdleUnlessHeld>& p) { p.Reset(); }},
        {"assigned over", [](RtSharedPtr<IdleUnlessHeld>& p) { p = RtSharedPtr<IdleUnlessHeld>(); }},
        {"moved over", [](RtSharedPtr<IdleUnlessHeld>& p) {
             RtSharedPtr<IdleUnlessHeld> empty;
             p = std::move(empty);
         }},
        {"destroyed", [](RtSharedPtr<IdleUnlessHeld>& p) {
             // Moving into a local lets the destructor do the release and still leaves p empty, as
             // the check after the release expects.
             RtSharedPtr<IdleUnlessHeld> last = std::move(p);
         }},
    };
    for (const auto& c : cases) {
        for (const auto& r : releases) {
            const int64_t before = LiveBlocks();
            // Reset for each pairing of case and release, because the expected number of
            // destructor runs counts from zero.
            IdleUnlessHeld::destroyed = 0;
            RtSharedPtr<IdleUnlessHeld> p =
                c.separate ? MakeShared<IdleUnlessHeld>() : MakeSharedInPlace<IdleUnlessHeld>();
            p->held = c.held;
            RtWeakPtr<IdleUnlessHeld> w;
            if (c.weak) w = p;
            RtSharedPtr<IdleUnlessHeld> second;
            if (c.second) second = p;
            r.release(p);
            EXPECT_FALSE(p) << c.name << ", " << r.name;
            if (c.second) {
                EXPECT_GT(LiveBlocks(), before) << c.name << ", " << r.name;
                EXPECT_FALSE(second->held) << c.name << ", " << r.name;
                // second is now the last handle, so the idle release happens here and the
                // destructor count must stay 0 after it.
                second.Reset();
            }
            if (c.weak) {
                EXPECT_GT(LiveBlocks(), before) << c.name << ", " << r.name << ": the weak handle's block went";
                // The object has ended although its destructor did not run, so a lock must fail.
                // Only the memory waits for w.
                EXPECT_FALSE(w.Lock()) << c.name << ", " << r.name;
                w.Reset();
            }
            EXPECT_EQ(IdleUnlessHeld::destroyed, c.destructorRuns) << c.name << ", " << r.name;
            EXPECT_EQ(LiveBlocks(), before) << c.name << ", " << r.name;
        }
    }
}
