#include <gtest/gtest.h>

#include <array>

#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_tagged_value.h"
#include "runtime/container_test_support.h"

using namespace container_test;

static_assert(sizeof(RtCallable<void()>) == 64);

TEST(RtCallableStorage, SmallImplementationsStayInline) {
    const int64_t before = Allocations();
    int calls = 0;
    RtCallable<int(int)> add([&calls](int x) {
        ++calls;
        return x + 1;
    });
    EXPECT_TRUE(add.IsInline());
    EXPECT_EQ(add(4), 5);
    EXPECT_EQ(calls, 1);
    // 48 bytes of captures and the operation table pointer fill the storage.
    std::array<uint64_t, 6> six{1, 2, 3, 4, 5, 6};
    RtCallable<uint64_t()> full([six] { return six[5]; });
    EXPECT_TRUE(full.IsInline());
    EXPECT_EQ(full(), 6u);
    EXPECT_EQ(Allocations(), before);
}

TEST(RtCallableStorage, LargeImplementationsGoToTheHeap) {
    const int64_t before = LiveBlocks();
    std::array<uint64_t, 7> seven{1, 2, 3, 4, 5, 6, 7};
    {
        RtCallable<uint64_t()> big([seven] { return seven[6]; });
        EXPECT_FALSE(big.IsInline());
        EXPECT_EQ(LiveBlocks(), before + 1);
        EXPECT_EQ(big(), 7u);
    }
    EXPECT_EQ(LiveBlocks(), before);
    FailureInjection fail(0, 1);
    EXPECT_EQ(RaisedCode([&] { RtCallable<uint64_t()> big([seven] { return seven[0]; }); }), kRaiseAllocationFailed);
}

TEST(RtCallableMove, InlineMovesIntoTheTargetStorageHeapHandsOver) {
    DestructionLog log;
    RtCallable<int()> source([t = Tracked(1)] { return t.id; });
    RtCallable<int()> target(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_TRUE(target.IsInline());
    EXPECT_EQ(target(), 1);
    EXPECT_TRUE(log.ids.empty());  // the moved-from capture held nothing

    std::array<uint64_t, 8> pad{};
    RtCallable<int()> heap([t = Tracked(2), pad] { return t.id + static_cast<int>(pad[0]); });
    ASSERT_FALSE(heap.IsInline());
    const int64_t allocations = Allocations();
    target = std::move(heap);  // destroys the previous implementation, takes the pointer
    EXPECT_EQ(Allocations(), allocations);
    EXPECT_EQ(log.ids, (std::vector<int>{1}));
    EXPECT_FALSE(heap);
    EXPECT_EQ(target(), 2);
    target = RtCallable<int()>();
    EXPECT_EQ(log.ids, (std::vector<int>{1, 2}));
    EXPECT_EQ(RaisedCode([&] { target(); }), kRaiseEmptyValue);
}

TEST(RtCallablePair, SecondGoesFirstAndOnlyWhenEngaged) {
    DestructionLog log;
    using C = RtCallable<int()>;
    {
        RtCallablePair<C> pair{C{[t = Tracked(1)] { return t.id; }}, C{[t = Tracked(2)] { return t.id; }}};
        RtCallablePair<C> moved(std::move(pair));
        EXPECT_TRUE(moved.secondEngaged);
        EXPECT_EQ(moved.second(), 2);
    }
    EXPECT_EQ(log.ids, (std::vector<int>{2, 1}));
    log.ids.clear();
    {
        RtCallablePair<C> single{C{[t = Tracked(3)] { return t.id; }}};
        RtCallablePair<C> moved(std::move(single));
        EXPECT_FALSE(moved.secondEngaged);
        EXPECT_FALSE(moved.second);
    }
    EXPECT_EQ(log.ids, (std::vector<int>{3}));
}

namespace {

struct Noted {
    static inline std::vector<int>* order = nullptr;
    int id;
    explicit Noted(int i) : id(i) {}
    ~Noted() { order->push_back(id); }
};

RtSharedRef Handle(int id) { return MakeShared<Noted>(id); }

using Tagged = RtTaggedValue<96>;

}  // namespace

TEST(RtTaggedValue, EachKindReleasesItsHandleGroupInOrder) {
    std::vector<int> order;
    Noted::order = &order;
    struct Case {
        std::vector<uint64_t> kinds;
        std::vector<int> released;
    };
    const Case cases[] = {
        {{0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 27, 28, 29, 30, 31}, {1}},
        {{1, 3, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 25, 26}, {2, 1}},
        {{24}, {3, 2, 1}},
        {{20}, {4, 11, 12, 2, 1}},
        {{19}, {5, 4, 11, 12, 2, 1}},
    };
    for (const Case& c : cases) {
        for (uint64_t kind : c.kinds) {
            SCOPED_TRACE(testing::Message() << "kind " << kind);
            order.clear();
            {
                Tagged value;
                switch (TaggedReleaseOf(kind)) {
                    case RtTaggedRelease::OneHandle: value.Emplace<RtTaggedOneHandle>(kind, Handle(1)); break;
                    case RtTaggedRelease::TwoHandles: value.Emplace<RtTaggedTwoHandles>(kind, Handle(1), Handle(2)); break;
                    case RtTaggedRelease::ThreeHandles:
                        value.Emplace<RtTaggedThreeHandles>(kind, Handle(1), Handle(2), Handle(3));
                        break;
                    case RtTaggedRelease::HandleList:
                    case RtTaggedRelease::HandleListPlus: {
                        RtTaggedHandleList list{Handle(1), Handle(2), {}, Handle(4)};
                        list.list.PushBack(Handle(11));
                        list.list.PushBack(Handle(12));
                        if (kind == 20) {
                            value.Emplace<RtTaggedHandleList>(kind, std::move(list));
                        } else {
                            value.Emplace<RtTaggedHandleListPlus>(kind, std::move(list), Handle(5));
                        }
                        break;
                    }
                }
                EXPECT_TRUE(order.empty());
            }
            // The list's handles go first to last, as every RtVector does.
            EXPECT_EQ(order, c.released);
        }
    }
    Noted::order = nullptr;
}

TEST(RtTaggedValueDeathTest, KindOutsideTheTableIsAFatalTrap) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(TaggedReleaseOf(32), "");
}
