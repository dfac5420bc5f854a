#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

#include "runtime/containers/rt_hash_map.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/container_test_support.h"

using namespace container_test;

namespace {

using Map = RtHashMap<uint32_t, uint64_t>;

// Keys in iteration order (bucket order, chain order).
std::vector<uint32_t> Walk(Map& map) {
    std::vector<uint32_t> keys;
    for (auto& node : map) keys.push_back(node.key);
    return keys;
}

uint32_t BucketOf(uint32_t key, uint64_t buckets) { return static_cast<uint32_t>(RtHashKey(key) % buckets); }

}  // namespace

TEST(RtHashMapHash, Fnv1aVectorsAndKeyByteOrder) {
    struct Case {
        const char* text;
        uint64_t hash;
    };
    const Case cases[] = {{"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
    for (const Case& c : cases) {
        EXPECT_EQ(Fnv1a64(reinterpret_cast<const unsigned char*>(c.text), std::strlen(c.text)), c.hash) << c.text;
    }
    EXPECT_EQ(RtHashKey<uint8_t>('a'), 0xaf63dc4c8601ec8cull);
    // A 32-bit key hashes its bytes least significant first.
    const char dcba[] = "dcba";
    EXPECT_EQ(RtHashKey<uint32_t>(0x61626364u), Fnv1a64(reinterpret_cast<const unsigned char*>(dcba), 4));
}

TEST(RtHashMapBuckets, CountsGrowNineTwentyOneFortyFiveNinetyThree) {
    Map map;
    EXPECT_EQ(map.BucketCount(), 0u);
    EXPECT_EQ(map.LoadFactor(), 0.0f);
    std::vector<std::pair<uint32_t, uint64_t>> changes;  // (inserts so far, bucket count)
    uint64_t last = 0;
    for (uint32_t i = 1; i <= 93; ++i) {
        map.Insert(i * 7919u, i);
        if (map.BucketCount() != last) {
            last = map.BucketCount();
            changes.emplace_back(i, last);
        }
    }
    const std::vector<std::pair<uint32_t, uint64_t>> expected{{1, 9}, {10, 21}, {22, 45}, {46, 93}};
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(map.LoadFactor(), 1.0f);  // not above the maximum: no growth yet
}

TEST(RtHashMapBuckets, RehashRequests) {
    struct Case {
        uint64_t before;  // bucket request made first (0: none)
        uint64_t request;
        uint64_t buckets;
    };
    const Case cases[] = {{0, 16, 17}, {0, 5, 9}, {0, 12, 12}, {0, 0, 0}, {30, 20, 30}, {9, 64, 65}};
    for (const Case& c : cases) {
        Map map;
        if (c.before) map.Rehash(c.before);
        map.Rehash(c.request);
        EXPECT_EQ(map.BucketCount(), c.buckets) << c.before << " then " << c.request;
    }
}

TEST(RtHashMapBuckets, ChainsKeepInsertionOrderAcrossRehash) {
    Map map;
    map.Rehash(9);
    // Keys that share bucket 0 of 9, appended at the chain's end.
    std::vector<uint32_t> colliding;
    for (uint32_t k = 0; colliding.size() < 4; ++k) {
        if (BucketOf(k, 9) == 0) colliding.push_back(k);
    }
    for (uint32_t k : colliding) map.Insert(k, k);
    std::vector<uint32_t> chain;
    for (auto* n = map.Find(colliding[0]).buckets[0]; n; n = n->next) chain.push_back(n->key);
    EXPECT_EQ(chain, colliding);

    for (uint32_t k = 1000; map.Count() < 9; ++k) map.Insert(k, k);
    const std::vector<uint32_t> before = Walk(map);
    map.Rehash(11);
    ASSERT_EQ(map.BucketCount(), 11u);
    std::map<uint32_t, size_t> rank;
    for (size_t i = 0; i < before.size(); ++i) rank[before[i]] = i;
    size_t longestChain = 0;
    auto p = map.begin();
    for (uint64_t b = 0; b < map.BucketCount(); ++b) {
        size_t length = 0, previous = 0;
        for (auto* n = p.buckets[b]; n; n = n->next, ++length) {
            if (length) {
                EXPECT_LT(previous, rank[n->key]) << "bucket " << b;
            }
            previous = rank[n->key];
        }
        longestChain = std::max(longestChain, length);
    }
    EXPECT_GE(longestChain, 2u);  // the order check saw a chain
    EXPECT_EQ(map.Count(), 9u);
}

TEST(RtHashMapInsert, ExistingKeyKeepsValueAndPool) {
    Map map;
    auto first = map.Insert(5, 50);
    EXPECT_TRUE(first.inserted);
    const uint64_t inUse = map.Nodes().InUse();
    auto again = map.Insert(5, 51);
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.position.node, first.position.node);
    EXPECT_EQ(again.position.node->Value(), 50u);
    EXPECT_EQ(map.Count(), 1u);
    EXPECT_EQ(map.Nodes().InUse(), inUse);
    auto found = map.Find(5);
    EXPECT_EQ(found.node, first.position.node);
    EXPECT_EQ(found.index, BucketOf(5, 9));
    EXPECT_EQ(map.Find(6), map.End());
}

TEST(RtHashMapErase, FollowingPositionsAndBadPositions) {
    Map map;
    for (uint32_t k = 0; k < 9; ++k) map.Insert(k, k);
    std::vector<uint32_t> order = Walk(map);
    // Erasing each entry in turn yields the next one in iteration order.
    auto p = map.begin();
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(p.node->key, order[i]);
        p = map.Erase(p);
    }
    EXPECT_EQ(p, map.End());
    EXPECT_EQ(p.index, map.BucketCount());
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(RaisedCode([&] { map.Erase(map.End()); }), kRaiseBadIndex);

    map.Insert(1, 1);
    auto stale = map.Find(1);
    for (uint32_t k = 2; k < 40; ++k) map.Insert(k, k);  // rehashed since
    EXPECT_EQ(RaisedCode([&] { map.Erase(stale); }), kRaiseBadIndex);
    EXPECT_EQ(map.Count(), 39u);
}

TEST(RtHashMapMemory, WarmMapDoesNotAllocate) {
    Map map;
    for (uint32_t k = 0; k < 200; ++k) map.Insert(k, k);
    for (uint32_t k = 0; k < 200; ++k) map.Erase(map.Find(k));
    const int64_t before = Allocations();
    for (int cycle = 0; cycle < 5; ++cycle) {
        for (uint32_t k = 0; k < 200; ++k) map.Insert(1000 * cycle + k, k);
        map.Clear();
    }
    EXPECT_EQ(Allocations(), before);
    EXPECT_EQ(map.Nodes().InUse(), 0u);
}

TEST(RtHashMapMemory, AllocationFailuresRaiseAndLeaveTheMapWhole) {
    Map map;
    {
        FailureInjection fail(0, 1);  // the first bucket array
        EXPECT_EQ(RaisedCode([&] { map.Insert(1, 1); }), kRaiseAllocationFailed);
    }
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.BucketCount(), 0u);
    map.Rehash(100);
    for (uint32_t k = 0; k < 5; ++k) map.Insert(k, k);
    {
        FailureInjection fail(0, 1);  // the pool's next chunk
        EXPECT_EQ(RaisedCode([&] { map.Insert(99, 99); }), kRaiseAllocationFailed);
    }
    EXPECT_EQ(map.Count(), 5u);
    EXPECT_EQ(map.Find(99), map.End());
    EXPECT_EQ(map.Nodes().InUse(), 5u);
}

TEST(RtHashMapValues, HandlesAreReleasedByEraseClearAndDestruction) {
    RtSharedPtr<int> object = MakeShared<int>(3);
    {
        RtHashMap<const void*, RtSharedPtr<int>> byAddress;
        int anchors[10];
        for (int& a : anchors) byAddress.Insert(&a, object);
        EXPECT_EQ(object.UseCount(), 11u);
        EXPECT_EQ(byAddress.Insert(&anchors[0], object).inserted, false);
        EXPECT_EQ(object.UseCount(), 11u);
        byAddress.Erase(byAddress.Find(&anchors[4]));
        EXPECT_EQ(object.UseCount(), 10u);
        RtHashMap<uint32_t, RtSharedPtr<int>> byId;
        for (uint32_t id = 0; id < 5; ++id) byId.Insert(id, object);
        byId.Clear();
        EXPECT_EQ(object.UseCount(), 10u);
        for (uint32_t id = 0; id < 5; ++id) byId.Insert(id, object);
    }
    EXPECT_EQ(object.UseCount(), 1u);
}

// Seeded random operations against std::unordered_map.
TEST(RtHashMapProperty, RandomOperationsMatchStdUnorderedMap) {
    for (uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        const uint32_t keyRange = seed % 2 ? 100 : 100000;
        Map map;
        std::unordered_map<uint32_t, uint64_t> reference;
        for (int step = 0; step < 4000; ++step) {
            const uint32_t key = rng() % keyRange;
            const uint32_t op = rng() % 10;
            if (op < 5) {
                auto r = map.Insert(key, step);
                auto [it, inserted] = reference.emplace(key, step);
                ASSERT_EQ(r.inserted, inserted) << "step " << step;
                ASSERT_EQ(r.position.node->Value(), it->second);
                ASSERT_EQ(r.position.node, map.Find(key).node);
            } else if (op < 8) {
                auto p = map.Find(key);
                ASSERT_EQ(p.node != nullptr, reference.erase(key) == 1);
                if (p.node) map.Erase(p);
            } else {
                auto p = map.Find(key);
                auto it = reference.find(key);
                ASSERT_EQ(p.node != nullptr, it != reference.end());
                if (p.node) {
                    ASSERT_EQ(p.node->Value(), it->second);
                }
            }
            ASSERT_EQ(map.Count(), reference.size());
            ASSERT_EQ(map.Nodes().InUse(), reference.size());
            ASSERT_LE(map.LoadFactor(), map.MaxLoadFactor());
        }
        std::set<uint32_t> walked;
        for (auto& node : map) {
            ASSERT_TRUE(walked.insert(node.key).second);
            ASSERT_EQ(BucketOf(node.key, map.BucketCount()), map.Find(node.key).index);
        }
        EXPECT_EQ(walked.size(), reference.size());
        size_t live = 0;
        for (auto* n = map.Nodes().Newest(); n; n = n->older) ++live;
        EXPECT_EQ(live, reference.size());
    }
}
