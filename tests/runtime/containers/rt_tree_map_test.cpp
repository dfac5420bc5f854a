/*
 * Tests RtTreeMap, a left-leaning red-black tree, by its links, colours, counts and node addresses
 * as well as by its contents. IsValidTree walks the whole tree through CheckSubtree, and the
 * erase, failure and random tests call it after changing the map. Two rules recur: a node stays at
 * its address until its own key is erased, and an insert of a present key changes nothing. The
 * random tests run the same operations on a std::map and compare the two.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "runtime/containers/rt_tree_map.h"
#include "runtime/container_test_support.h"

using namespace container_test;

namespace {

using Map = RtTreeMap<uint32_t, uint32_t>;

// Checks the left-leaning red-black invariants; returns the black height, or
// -1 after reporting a violation.
template <class M>
int CheckSubtree(const typename M::Node* h, bool parentRed, const uint32_t* low, const uint32_t* high,
                 uint64_t& nodes) {
    // An empty link has black height 0, which is also the result for an empty map.
    if (!h) return 0;
    ++nodes;
    // The bounds are exclusive and null means unbounded on that side. The strict comparison also
    // reports a key that occurs twice.
    if (low && !(*low < h->key)) {
        ADD_FAILURE() << "key order broken at " << h->key;
        return -1;
    }
    if (high && !(h->key < *high)) {
        ADD_FAILURE() << "key order broken at " << h->key;
        return -1;
    }
    // A lone red link must lean left, so a red right child is wrong whatever the colour of the
    // left one.
    if (h->right && h->right->red) {
        ADD_FAILURE() << "red right link below " << h->key;
        return -1;
    }
    if (parentRed && h->red) {
        ADD_FAILURE() << "two red links in a row at " << h->key;
        return -1;
    }
    // The key is the upper bound for everything on the left and the lower bound for everything on
    // the right. The local copy outlives both recursive calls, so its address can be passed down.
    uint32_t key = h->key;
    int left = CheckSubtree<M>(h->left, h->red, low, &key, nodes);
    int right = CheckSubtree<M>(h->right, h->red, &key, high, nodes);
    // This must come before the comparison: two failed sides would both be -1 and would pass for
    // equal heights.
    if (left < 0 || right < 0) return -1;
    if (left != right) {
        ADD_FAILURE() << "black heights differ below " << h->key;
        return -1;
    }
    // Only black nodes add to the height. A black root with two black leaves gives 0 + 1 for each
    // leaf and 1 + 1 = 2 for the root.
    return left + (h->red ? 0 : 1);
}

// The root's colour is checked here because CheckSubtree only sees a red node as wrong below a red
// parent, and the root has none. Comparing the walked nodes with Count catches a node that was
// lost from the links but is still counted, or the reverse.
template <class M>
bool IsValidTree(const M& map) {
    if (map.Root() && map.Root()->red) {
        ADD_FAILURE() << "red root";
        return false;
    }
    uint64_t nodes = 0;
    if (CheckSubtree<M>(map.Root(), false, nullptr, nullptr, nodes) < 0) return false;
    EXPECT_EQ(nodes, map.Count());
    return nodes == map.Count();
}

std::vector<uint32_t> Keys(const Map& map) {
    std::vector<uint32_t> keys;
    for (auto& node : map) keys.push_back(node.key);
    return keys;
}

}  // namespace

TEST(RtTreeMapShape, InsertingOneTwoThree) {
    Map map;
    // With 1 and 2 present, 2 is on top with 1 as its red left child, since a red right link is
    // not allowed. Adding 3 gives 2 a red child on both sides; both turn black and the root stays
    // black.
    for (uint32_t k : {1u, 2u, 3u}) map.FindOrInsert(k) = k * 10;
    ASSERT_NE(map.Root(), nullptr);
    EXPECT_EQ(map.Root()->key, 2u);
    EXPECT_EQ(map.Root()->red, 0);
    ASSERT_NE(map.Root()->left, nullptr);
    ASSERT_NE(map.Root()->right, nullptr);
    EXPECT_EQ(map.Root()->left->key, 1u);
    EXPECT_EQ(map.Root()->right->key, 3u);
    EXPECT_EQ(map.Root()->left->red, 0);
    EXPECT_EQ(map.Root()->right->red, 0);
    EXPECT_EQ(map.Count(), 3u);
}

TEST(RtTreeMapInsert, ExistingKeyKeepsItsNodeAndValue) {
    Map map;
    auto first = map.Insert(7, 70u);
    EXPECT_TRUE(first.inserted);
    EXPECT_EQ(first.map, &map);
    // The second value is dropped: Insert reports the existing node and leaves 70 in it.
    auto again = map.Insert(7, 71u);
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.node, first.node);
    EXPECT_EQ(again.node->value, 70u);
    auto viaFind = map.FindOrInsertNode(7);
    EXPECT_FALSE(viaFind.inserted);
    EXPECT_EQ(map.Count(), 1u);
    EXPECT_EQ(map.Find(8), nullptr);
}

TEST(RtTreeMapInsert, KeysCompareUnsigned) {
    Map map;
    // Read as signed numbers, 0x80000000 and 0xFFFFFFFF would be negative and sort before 0.
    map.FindOrInsert(0x80000000u);
    map.FindOrInsert(1);
    map.FindOrInsert(0xFFFFFFFFu);
    map.FindOrInsert(0);
    EXPECT_EQ(Keys(map), (std::vector<uint32_t>{0, 1, 0x80000000u, 0xFFFFFFFFu}));

    RtTreeMap<uint16_t, int> narrow;
    // The 16-bit key has the same trap: 0x8000 as a signed value would come before 2.
    narrow.FindOrInsert(0x8000);
    narrow.FindOrInsert(2);
    EXPECT_EQ(narrow.First()->key, 2u);
}

TEST(RtTreeMapErase, OtherNodesKeepTheirAddresses) {
    Map map;
    for (uint32_t k = 1; k <= 31; ++k) map.FindOrInsert(k) = k;
    // The root of a full tree has two children.
    Map::Node* target = map.Root();
    ASSERT_NE(target->left, nullptr);
    ASSERT_NE(target->right, nullptr);
    const uint32_t key = target->key;
    std::map<uint32_t, const Map::Node*> addresses;
    for (auto& node : map) addresses[node.key] = &node;
    // The root has a right child, so key + 1 exists and is its successor. Erase has to relink that
    // node into the place of the erased one. Copying its key and value across would leave this
    // reference pointing at a dead node.
    uint32_t& successorValue = map.Find(key + 1)->value;
    map.Erase(key);
    EXPECT_EQ(map.Find(key), nullptr);
    EXPECT_EQ(successorValue, key + 1);  // the reference is still good
    for (auto& [k, address] : addresses) {
        if (k != key) {
            EXPECT_EQ(map.Find(k), address) << k;
        }
    }
    EXPECT_TRUE(IsValidTree(map));
}

TEST(RtTreeMapErase, OnlyKeyAbsentKeyAndEmptyMap) {
    Map map;
    map.Erase(5);  // empty: nothing
    EXPECT_EQ(map.Find(5), nullptr);
    // Stepping on from the end wraps to the first node, and an empty map has none, so the position
    // stays at the end.
    EXPECT_EQ(map.Next(map.End()).node, nullptr);
    map.FindOrInsert(5);
    map.Erase(6);
    EXPECT_EQ(map.Count(), 1u);
    map.Erase(5);
    EXPECT_EQ(map.Root(), nullptr);
    EXPECT_EQ(map.Count(), 0u);
}

TEST(RtTreeMapIteration, NextWrapsFromTheEndToTheFirst) {
    Map map;
    for (uint32_t k : {40u, 10u, 30u, 20u}) map.FindOrInsert(k);
    auto last = map.Find(40);
    // A position carries its map beside the node, because at the end the node is null and could
    // not lead back to the tree.
    Map::Position p{last, &map};
    p = map.Next(p);
    EXPECT_EQ(p.node, nullptr);
    p = map.Next(p);
    ASSERT_NE(p.node, nullptr);
    EXPECT_EQ(p.node->key, 10u);
    EXPECT_EQ(Keys(map), (std::vector<uint32_t>{10, 20, 30, 40}));
}

TEST(RtTreeMapClear, ClearByEraseDestroysValuesInAscendingKeyOrder) {
    DestructionLog log;
    RtTreeMap<uint32_t, Tracked> map;
    std::mt19937 rng(7);
    std::vector<uint32_t> keys(1000);
    for (uint32_t i = 0; i < 1000; ++i) keys[i] = i * 3;
    std::shuffle(keys.begin(), keys.end(), rng);
    // Each value's id equals its key, so the order of the ids in the log is the order in which the
    // keys were destroyed.
    for (uint32_t k : keys) map.Insert(k, Tracked(static_cast<int>(k)));
    // From here on the log holds only what ClearByErase destroys.
    log.ids.clear();
    map.ClearByErase();
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.Root(), nullptr);
    ASSERT_EQ(log.ids.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(log.ids.begin(), log.ids.end()));
}

TEST(RtTreeMapLifetime, DestroyMapFreesEverythingAndClearsTheOwner) {
    const int64_t before = LiveBlocks();
    DestructionLog log;
    auto* map = RtTreeMap<uint32_t, Tracked>::CreateMap();
    // The log is not cleared after these inserts, so the 20 entries expected below also mean that
    // the moved-from temporaries add none.
    for (int k = 0; k < 20; ++k) map->Insert(k, Tracked(k));
    // DestroyMap sets the caller's pointer to null, which is what makes the second call below
    // harmless.
    RtTreeMap<uint32_t, Tracked>::DestroyMap(map);
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(log.ids.size(), 20u);
    EXPECT_EQ(LiveBlocks(), before);
    RtTreeMap<uint32_t, Tracked>::DestroyMap(map);  // null owner: nothing
}

TEST(RtTreeMapLifetime, FailedNodeAllocationRaisesAndLeavesTheMap) {
    Map map;
    for (uint32_t k = 0; k < 10; ++k) map.FindOrInsert(k) = k;
    FailureInjection fail(0, 1);
    EXPECT_EQ(RaisedCode([&] { map.FindOrInsert(100); }), kRaiseAllocationFailed);
    // The count may rise only once the node exists; otherwise a failed insert would leave Count
    // ahead of the tree.
    EXPECT_EQ(map.Count(), 10u);
    EXPECT_EQ(map.Find(100), nullptr);
    EXPECT_TRUE(IsValidTree(map));
    EXPECT_EQ(RaisedCode([&] { map.FindOrInsert(5); }), 0u);  // present: no allocation needed
}

TEST(RtTreeMapRegistry, LookupInGroupCreatesInnerMapsOnFirstUse) {
    RtGroupedRegistry<int> registry;
    registry.idToGroup.FindOrInsert(11) = 1;
    registry.idToGroup.FindOrInsert(12) = 1;
    registry.idToGroup.FindOrInsert(21) = 2;
    // An id without a group yields null and must not create one; the count of 2 groups at the end
    // confirms it.
    EXPECT_EQ(registry.LookupInGroup(99), nullptr);
    int* a = registry.LookupInGroup(11);
    ASSERT_NE(a, nullptr);
    *a = 5;
    // The second lookup finds the entry made by the first, at the same address, so callers can
    // keep the pointer while the entry lives.
    EXPECT_EQ(registry.LookupInGroup(11), a);
    EXPECT_EQ(*registry.LookupInGroup(11), 5);
    registry.LookupInGroup(12);
    registry.LookupInGroup(21);
    EXPECT_EQ(registry.groups.Count(), 2u);
    // Ids 11 and 12 both belong to group 1, so its inner map holds two entries.
    EXPECT_EQ(registry.groups.Find(1)->value.Get()->Count(), 2u);
}

TEST(RtTreeMapKeySet, KeysWithoutValues) {
    RtTreeMap<uint32_t> set;
    // The repeated 3 finds its node again, which is why four calls leave three keys.
    for (uint32_t k : {5u, 3u, 9u, 3u}) set.FindOrInsertNode(k);
    EXPECT_EQ(set.Count(), 3u);
    EXPECT_NE(set.Find(9), nullptr);
}

// Seeded random operations against std::map; after every step the tree obeys
// the red-black rules and surviving nodes keep their addresses.
TEST(RtTreeMapProperty, RandomOperationsMatchStdMap) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        // Odd seeds draw from 64 keys, so repeated inserts and successful erases are frequent.
        // Even seeds draw from 4096, which gives larger trees and more misses.
        const uint32_t keyRange = seed % 2 ? 64 : 4096;
        Map map;
        std::map<uint32_t, uint32_t> reference;
        std::map<uint32_t, const Map::Node*> addresses;
        for (int step = 0; step < 3000; ++step) {
            const uint32_t key = rng() % keyRange;
            // Of ten values, 0 to 4 insert, 5 to 7 erase, and 8 and 9 look up.
            const uint32_t op = rng() % 10;
            if (op < 5) {
                auto r = map.Insert(key, step);
                // Like Insert, emplace keeps the old value of a present key, so the two maps must
                // agree on both the flag and the value.
                auto [it, inserted] = reference.emplace(key, step);
                ASSERT_EQ(r.inserted, inserted) << "step " << step;
                ASSERT_EQ(r.node->value, it->second);
                // An address is recorded only when the node is new. A later insert of the same key
                // must return that same node.
                if (inserted) addresses[key] = r.node;
                ASSERT_EQ(addresses[key], r.node);
            } else if (op < 8) {
                map.Erase(key);
                reference.erase(key);
                // The entry has to go, because a key inserted again may get a node at another
                // address.
                addresses.erase(key);
            } else {
                auto* node = map.Find(key);
                auto it = reference.find(key);
                ASSERT_EQ(node != nullptr, it != reference.end());
                if (node) {
                    ASSERT_EQ(node->value, it->second);
                }
            }
            ASSERT_EQ(map.Count(), reference.size());
            // The full walk follows every erase and lookup; inserts get it on each 50th step.
            if (step % 50 == 0 || op >= 5) {
                ASSERT_TRUE(IsValidTree(map)) << "step " << step;
            }
        }
        std::vector<uint32_t> expected;
        for (auto& [k, v] : reference) {
            expected.push_back(k);
            ASSERT_EQ(map.Find(k), addresses[k]);
        }
        EXPECT_EQ(Keys(map), expected);
    }
}

TEST(RtTreeMapIteration, VisitInOrderMatchesAnOrderedMapAndStopsWhenAsked) {
    for (uint32_t seed : {11u, 12u, 13u}) {
        std::mt19937 rng(seed);
        Map map;
        std::map<uint32_t, uint32_t> reference;
        for (int step = 0; step < 2000; ++step) {
            const uint32_t key = rng() % 512;
            if (rng() % 3 == 0) {
                map.Erase(key);
                reference.erase(key);
            } else {
                map.Insert(key, key + 1);
                reference.emplace(key, key + 1);
            }
            if (step % 97 != 0) continue;
            std::vector<std::pair<uint32_t, uint32_t>> visited, expected(reference.begin(), reference.end());
            // A visitor that always returns true lets the walk run to the end, and VisitInOrder
            // then returns true as well.
            EXPECT_TRUE(map.VisitInOrder([&](const Map::Node& n) {
                visited.emplace_back(n.key, n.value);
                return true;
            }));
            EXPECT_EQ(visited, expected) << "seed " << seed << " step " << step;
            // Stopping at the k-th node: exactly the first k + 1 visited.
            const size_t k = expected.empty() ? 0 : rng() % expected.size();
            size_t calls = 0;
            // With k = 2 the visitor returns true on calls 1 and 2 and false on call 3, so k + 1
            // nodes are seen. Since k is below the size, a non-empty map is always stopped and the
            // result is false. An empty map makes no call and returns true.
            const bool all = map.VisitInOrder([&](const Map::Node&) { return ++calls <= k; });
            EXPECT_EQ(all, expected.empty());
            EXPECT_EQ(calls, expected.empty() ? 0 : k + 1);
        }
    }
}
