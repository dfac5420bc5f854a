#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include "pex/server/pex_records.h"
#include "pex/support/avl_tree.h"
#include "pex/support/locked_pointer_array.h"
#include "pex/support/log_message.h"
#include "pex/support/pex_vectors.h"
#include "pex/support/sorted_name_map.h"
#include "runtime/services/fatal.h"

namespace {

TEST(LockedPointerArray, AutomaticGrowthStep) {
    struct Case {
        int32_t from;
        int32_t capacity;
    } cases[] = {{10, 14}, {80, 90}, {20000, 21024}};
    for (const Case& c : cases) {
        LockedPointerArray a;
        a.Init();
        ASSERT_TRUE(a.Resize(c.from, LockedPointerArray::kAutoStep));
        EXPECT_EQ(a.Capacity(), c.from);
        a.Set(c.from - 1, &a);
        ASSERT_TRUE(a.Resize(c.from + 1, LockedPointerArray::kKeepStep));
        EXPECT_EQ(a.Capacity(), c.capacity) << c.from;
        EXPECT_EQ(a.Get(c.from - 1), &a);
        EXPECT_EQ(a.Get(c.from), nullptr);
        a.Destroy();
    }
}

TEST(LockedPointerArray, SetGrowSetGetRemove) {
    LockedPointerArray a;
    a.Init();
    int x[4] = {};
    EXPECT_FALSE(a.Set(0, &x[0]));
    EXPECT_TRUE(a.SetGrow(0, &x[0]));
    EXPECT_EQ(a.Count(), 1);
    EXPECT_FALSE(a.Set(1, &x[1]));
    EXPECT_TRUE(a.SetGrow(3, &x[3]));
    EXPECT_EQ(a.Count(), 4);
    EXPECT_EQ(a.Get(1), nullptr);
    EXPECT_EQ(a.Get(-1), nullptr);
    EXPECT_EQ(a.Get(4), nullptr);
    a.Remove(0, 1);
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Get(2), &x[3]);
    // Growing in place zeroes the slots a shrink left behind.
    ASSERT_TRUE(a.Resize(4, LockedPointerArray::kKeepStep));
    EXPECT_EQ(a.Get(3), nullptr);
    ASSERT_TRUE(a.Resize(0, LockedPointerArray::kKeepStep));
    EXPECT_EQ(a.Capacity(), 0);
    a.Destroy();
}

TEST(LockedPointerArray, FailedResizeChangesNothing) {
    LockedPointerArray a;
    a.Init();
    int x = 0;
    ASSERT_TRUE(a.SetGrow(3, &x));
    OrteliaInjectAllocFailure(0, 2);
    EXPECT_FALSE(a.Resize(100, LockedPointerArray::kKeepStep));
    EXPECT_FALSE(a.SetGrow(200, &x));
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_EQ(a.Count(), 4);
    EXPECT_EQ(a.Get(3), &x);
    a.Destroy();
}

TEST(SortedNameMap, AgreesWithStdMapOverSeededKeys) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        SortedNameMap map;
        std::map<std::string, int> truth;
        std::vector<int> values(400);
        for (int i = 0; i < 400; ++i) {
            std::string key;
            int len = 1 + static_cast<int>(rng() % 14);
            for (int j = 0; j < len; ++j) key += static_cast<char>('A' + rng() % 4);
            auto r = map.Insert(key.c_str());
            bool existed = truth.count(key) != 0;
            EXPECT_EQ(r.existed, existed) << seed << " " << key;
            if (!existed) {
                values[i] = i;
                r.node->value = &values[i];
                truth[key] = i;
            }
        }
        EXPECT_EQ(map.Count(), truth.size());
        auto it = truth.begin();
        for (auto* n = map.First(); n; n = map.Next(n), ++it) {
            ASSERT_NE(it, truth.end());
            EXPECT_EQ(std::string(n->key), it->first);
            EXPECT_EQ(*static_cast<int*>(n->value), it->second);
        }
        EXPECT_EQ(it, truth.end());
        auto f = map.Find("AAAAAAAAAAAAAAZ");
        EXPECT_FALSE(f.found);
        auto up = truth.upper_bound("AAAAAAAAAAAAAAZ");
        if (up == truth.end())
            EXPECT_EQ(f.greater, nullptr);
        else
            EXPECT_EQ(std::string(f.greater->key), up->first);
        map.Destroy();
        EXPECT_EQ(map.Count(), 0u);
    }
}

TEST(SortedNameMap, EmptyKeyRaises) {
    SortedNameMap map;
    try {
        map.Insert("");
        FAIL() << "no raise";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, kRaiseStringLength);
    }
}

struct AvlNode {
    AvlNode* left;
    AvlNode* right;
    int32_t height;
    int key;
};

int Check(const AvlNode* n, std::vector<int>& out) {
    if (!n) return 0;
    int l = Check(n->left, out);
    out.push_back(n->key);
    int r = Check(n->right, out);
    EXPECT_LE(std::abs(l - r), 1);
    EXPECT_EQ(n->height, std::max(l, r) + 1);
    return std::max(l, r) + 1;
}

TEST(AvlInsert, AgreesWithStdSetAndStaysBalanced) {
    std::mt19937 rng(7);
    std::vector<AvlNode> nodes(2000);
    AvlNode* root = nullptr;
    std::set<int> truth;
    auto cmp = [](const AvlNode* a, const AvlNode* b) { return a->key < b->key ? -1 : a->key > b->key ? 1 : 0; };
    for (auto& n : nodes) {
        n.key = static_cast<int>(rng() % 1500);
        EXPECT_EQ(AvlInsert(root, &n, cmp), truth.insert(n.key).second);
    }
    std::vector<int> order;
    int height = Check(root, order);
    EXPECT_EQ(order, std::vector<int>(truth.begin(), truth.end()));
    // An AVL tree of n nodes is at most 1.44 log2(n + 2) high.
    EXPECT_LE(height, 1.44 * std::log2(truth.size() + 2.0));
}

TEST(PexVectors, GrowthRules) {
    PexPointerVector v;
    int x = 0;
    v.Resize(3, &x);
    EXPECT_EQ(v.Capacity(), 3u);
    v.Resize(4, nullptr);
    EXPECT_EQ(v.Capacity(), 6u);
    EXPECT_EQ(v[2], &x);
    EXPECT_EQ(v[3], nullptr);
    v.Resize(1, nullptr);
    EXPECT_EQ(v.Count(), 1u);
    PexU32Vector u;
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(u.Append(i * 3), i * 3);
    EXPECT_EQ(u.Capacity(), 8u);
    EXPECT_EQ(u[4], 12u);
}

TEST(LogMessage, ArgumentsArePackedInFormatOrder) {
    PexLogMessage m;
    ASSERT_EQ(BuildLogMessage(m, 17, "0123456789"), 0u);
    EXPECT_EQ(m.SentLength(), 60u);
    ASSERT_EQ(BuildLogMessage(m, 17, "%d%s", 5, "abc"), 0u);
    EXPECT_EQ(m.Used(), 5u + 4 + 4);
    ASSERT_EQ(BuildLogMessage(m, 17, "%llu %-08.3x %*.2f %q %%", uint64_t{1} << 40, 7, 3, 1.5, uint64_t{9}), 0u);
    EXPECT_EQ(m.Used(), 25u + 8 + 4 + 4 + 8 + 9);
    struct Case {
        const char* format;
        uint32_t result;
    } refused[] = {{"%lld", 0x70B}, {"%", 0x70B}, {"%h", 0x70B}, {"%,", 0x70B}, {"%llf", 0x70B}, {nullptr, 0x70B}};
    for (const Case& c : refused) EXPECT_EQ(BuildLogMessage(m, 17, c.format, 1, 2), c.result) << c.format;
    EXPECT_EQ(BuildLogMessage(m, 17, "%s", static_cast<const char*>(nullptr)), 0x70Au);
    std::string longFormat(254, 'x');
    EXPECT_EQ(BuildLogMessage(m, 17, longFormat.c_str()), 0x70Au);
    longFormat.resize(257, 'x');
    EXPECT_EQ(BuildLogMessage(m, 17, longFormat.c_str()), 0x70Bu);
    std::string text(240, 'y');
    EXPECT_EQ(BuildLogMessage(m, 17, "%s%s", text.c_str(), "12345678901234"), 0x70Au);
}

TEST(LogMessage, ArgumentLimits) {
    PexLogMessage m;
    EXPECT_EQ(BuildLogMessage(m, 17, "%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                              15),
              0u);
    EXPECT_EQ(BuildLogMessage(m, 17, "%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                              14, 15, 16),
              0x70Au);
    EXPECT_EQ(BuildLogMessage(m, 17, "%d%d%d%d%d%d%d%d%d%d%d%d%d%d%p", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                              &m),
              0x70Au);
    EXPECT_EQ(BuildLogMessage(m, 17, "%d%d%d%d%d%d%d%d%d%d%d%d%d%p", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, &m),
              0u);
    CLogTarget target;
    EXPECT_EQ(SendLogMessage(&target, 17, "x"), 0x701u);
}

}  // namespace
