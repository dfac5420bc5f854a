/*
 * Checks that limit descriptors survive writing and reading byte for byte, and that damaged ones
 * are refused with an error code, no limit object and no leaked block. The tests build limits in
 * memory, write them to a byte buffer, patch header fields and hand the bytes to CreateDynLimit or
 * ReadDescriptor. The patched fields are the version at offset 0, the type at 2, the length at 4
 * and, for a Container, the child count at 8. One further test compares a Container's bounds with
 * those its children give alone. Memory counters are compared between two readings, not with fixed
 * numbers.
 */
#include "motion/dynlimits/container_dyn_limit.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "motion/dynlimits/cartesian_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "ortelia/ortelia.h"

namespace {
namespace container_dyn_limit_test {

// Live blocks reveal leaks, because the count must return to its earlier reading once the results
// are gone. Allocations reveal whether a refusal came before any memory was taken.
int64_t ContainerLiveBlocks() { return OrteliaGetMemStats().liveBlocks; }
int64_t ContainerAllocations() { return OrteliaGetMemStats().allocations; }

// Container {PathXY (2, 1, 3, 10), CartesianXY V 5} written into buf.
uint32_t WritePair(uint8_t* buf, uint32_t capacity) {
    RtSharedPtr<DynLimit> c = ConstructContainerDynLimit();
    auto& box = static_cast<ContainerDynLimit&>(*c);
    box.AddChild(ConstructPathXYDynLimitFromLimitSet(LimitSet{2, 1, 3, 10}));
    RtSharedPtr<DynLimit> cart = ConstructCartesianXYDynLimit();
    static_cast<CartesianDynLimit&>(*cart).velocity = 5;
    box.AddChild(cart);
    // EXPECT is used because an ASSERT macro needs a function returning void, and this one returns
    // the size: 16 bytes of Container head, 56 for the path child and 32 for the Cartesian child,
    // 104 in all.
    EXPECT_EQ(c->WriteDescriptor(buf, capacity), S_OK_);
    return c->GetDescriptorSize();
}

TEST(DynLimitFactory, HeaderAndTypeChecks) {
    uint8_t buf[64] = {};
    RtSharedPtr<DynLimit> p = ConstructPathXYDynLimitFromLimitSet(LimitSet{2, 1, 3, 10});
    ASSERT_EQ(p->WriteDescriptor(buf, 64), S_OK_);
    // The buffer has 64 bytes but the descriptor states 56, so 56 is the smallest size that can be
    // read; 55 is refused below.
    DynLimitResult r = CreateDynLimit(buf, 56);
    ASSERT_EQ(r.hr, S_OK_);
    EXPECT_EQ(r.limit->GetKind(), kDynLimitPathXY);
    uint8_t again[56];
    ASSERT_EQ(r.limit->WriteDescriptor(again, 56), S_OK_);
    EXPECT_EQ(std::memcmp(buf, again, 56), 0);
    EXPECT_EQ(CreateDynLimit(buf, 55).hr, kHrDynLimitBadDescriptor);
    EXPECT_EQ(CreateDynLimit(nullptr, 56).hr, kHrDynLimitBadDescriptor);
    for (uint16_t version : {31, 33}) {
        StoreDescriptorU16(buf, version);
        EXPECT_EQ(CreateDynLimit(buf, 56).hr, kHrDynLimitBadDescriptor);
    }
    // The version is put back first, so that the refusal below can only come from the unknown type
    // 2.
    StoreDescriptorU16(buf, 32);
    StoreDescriptorU16(buf + 2, 2);
    const int64_t before = ContainerAllocations();
    DynLimitResult bad = CreateDynLimit(buf, 56);
    EXPECT_EQ(bad.hr, kHrDynLimitUnknownType);
    EXPECT_FALSE(bad.limit);
    EXPECT_EQ(ContainerAllocations(), before);
    const uint16_t kinds[4][2] = {{16, 4}, {17, 3}, {32, 6}, {33, 5}};
    for (const auto& k : kinds) {
        StoreDescriptorU16(buf + 2, k[0]);
        StoreDescriptorU32(buf + 4, 56);
        // Passing 64 for a stated length of 56 shows that spare bytes after the descriptor are
        // accepted.
        DynLimitResult ok = CreateDynLimit(buf, 64);
        ASSERT_EQ(ok.hr, S_OK_);
        EXPECT_EQ(ok.limit->GetKind(), k[1]);
    }
}

TEST(DynLimitContainer, PairLengthsAndCounts) {
    uint8_t buf[128] = {};
    ASSERT_EQ(WritePair(buf, 128), 104u);
    EXPECT_EQ(LoadDescriptorU32(buf + 4), 104u);
    EXPECT_EQ(LoadDescriptorU32(buf + 8), 2u);
    DynLimitResult r = CreateDynLimit(buf, 104);
    ASSERT_EQ(r.hr, S_OK_);
    EXPECT_EQ(r.limit->GetKind(), kDynLimitContainer);
    uint8_t again[104];
    ASSERT_EQ(r.limit->WriteDescriptor(again, 104), S_OK_);
    EXPECT_EQ(std::memcmp(buf, again, 104), 0);
    EXPECT_EQ(r.limit->WriteDescriptor(again, 103), kHrDynLimitBadDescriptor);

    // The reading is taken while r is alive, and r stays alive until the second reading, so only
    // blocks left by the refused reads could change the count.
    const int64_t live = ContainerLiveBlocks();
    // The children fill 88 bytes after the 16-byte head, so 103 is one byte short and 105 one too
    // many. The size passed is 128, which rules out a short buffer as the reason for refusal.
    for (uint32_t length : {103u, 105u}) {
        StoreDescriptorU32(buf + 4, length);
        EXPECT_EQ(CreateDynLimit(buf, 128).hr, kHrDynLimitBadDescriptor) << length;
    }
    EXPECT_EQ(ContainerLiveBlocks(), live);
    // Count 2 over one child's bytes.
    StoreDescriptorU32(buf + 4, 72);
    // 72 is 16 + 56: the bytes end after the path child, where the second child's header should
    // begin.
    EXPECT_EQ(CreateDynLimit(buf, 128).hr, kHrDynLimitBadDescriptor);
    // Count 0xFFFFFFFF at length 16 allocates nothing.
    StoreDescriptorU32(buf + 4, 16);
    StoreDescriptorU32(buf + 8, 0xFFFFFFFFu);
    const int64_t before = ContainerAllocations();
    RtSharedPtr<DynLimit> c = ConstructContainerDynLimit();
    const int64_t afterMake = ContainerAllocations();
    // The Container is made beforehand and read into directly, so its own allocation is not mixed
    // with what the read might allocate for its children.
    EXPECT_EQ(c->ReadDescriptor(buf, 128), kHrDynLimitBadDescriptor);
    EXPECT_EQ(ContainerAllocations(), afterMake);
    EXPECT_GT(afterMake, before);
}

TEST(DynLimitContainer, EmptyAndNested) {
    RtSharedPtr<DynLimit> empty = ConstructContainerDynLimit();
    uint8_t buf[256] = {};
    ASSERT_EQ(empty->WriteDescriptor(buf, 16), S_OK_);
    DynLimitResult r = CreateDynLimit(buf, 16);
    ASSERT_EQ(r.hr, S_OK_);
    uint8_t again[16];
    ASSERT_EQ(r.limit->WriteDescriptor(again, 16), S_OK_);
    EXPECT_EQ(std::memcmp(buf, again, 16), 0);
    const double dir[6] = {1, 0, 0, 0, 0, 0};
    const LimitBox b = r.limit->EvaluateLimits(dir);
    // Without children nothing narrows the bounds, so all six keep the same quiet NaN. They are
    // compared as bits, since a NaN is unequal even to itself.
    for (double x : {b.vmin, b.vmax, b.amin, b.amax, b.jmin, b.jmax})
        EXPECT_EQ(std::bit_cast<uint64_t>(x), 0x7FF800001CCA11D0ull);
    EXPECT_FALSE(r.limit->HasInvalidLimits());
    EXPECT_TRUE(r.limit->IsWithinLimits(JetSet(), 3, DynLimitTolerances{}));

    // Container {Container {pair}, PathXYZ}.
    RtSharedPtr<DynLimit> inner = ConstructContainerDynLimit();
    uint8_t pair[104];
    WritePair(pair, 104);
    ASSERT_EQ(inner->ReadDescriptor(pair, 104), S_OK_);
    RtSharedPtr<DynLimit> outer = ConstructContainerDynLimit();
    static_cast<ContainerDynLimit&>(*outer).AddChild(inner);
    static_cast<ContainerDynLimit&>(*outer).AddChild(ConstructPathXYZDynLimit());
    const uint32_t n = outer->GetDescriptorSize();
    ASSERT_EQ(n, 16u + 104u + 56u);
    ASSERT_EQ(outer->WriteDescriptor(buf, sizeof buf), S_OK_);
    DynLimitResult nested = CreateDynLimit(buf, n);
    ASSERT_EQ(nested.hr, S_OK_);
    uint8_t back[176];
    ASSERT_EQ(nested.limit->WriteDescriptor(back, n), S_OK_);
    EXPECT_EQ(std::memcmp(buf, back, n), 0);
    // A deep copy shares no child.
    RtSharedPtr<DynLimit> copy = outer->Clone();
    // Clone must build new children; with a shared one, changing the copy's limits would change
    // the original's too.
    EXPECT_NE(static_cast<ContainerDynLimit&>(*copy).Children()[0].Get(), inner.Get());
}

TEST(DynLimitContainer, NestingDepthIsCapped) {
    // levels + 1 Containers, each holding the next.
    uint8_t buf[16 * 12] = {};
    auto build = [&](uint32_t levels) {
        for (uint32_t i = 0; i <= levels; ++i) {
            uint8_t* p = buf + 16 * i;
            // Each length covers the Container itself and those nested in it. For levels = 7 the
            // outermost states 128 bytes and the innermost 16, so the lengths are right at any
            // depth and only the nesting can cause a refusal.
            WriteDynLimitHeader(p, 1, 16 * (levels - i + 1));
            StoreDescriptorU32(p + 8, i == levels ? 0 : 1);
            StoreDescriptorU32(p + 12, 0);
        }
        return 16 * (levels + 1);
    };
    // Eight Containers in a chain are read, a ninth is refused.
    uint32_t n = build(7);
    EXPECT_EQ(CreateDynLimit(buf, n).hr, S_OK_);
    n = build(8);
    EXPECT_EQ(CreateDynLimit(buf, n).hr, kHrDynLimitBadDescriptor);
}

TEST(DynLimitContainer, IntersectionOfChildren) {
    RtSharedPtr<DynLimit> c = ConstructContainerDynLimit();
    RtSharedPtr<DynLimit> path = ConstructPathXYZDynLimit();
    static_cast<PathDynLimit&>(*path).limits = LimitBox{-1, 3, -2, 2, -5, 5};
    RtSharedPtr<DynLimit> cart = ConstructCartesianXYZDynLimit();
    static_cast<CartesianDynLimit&>(*cart).velocity = 2;
    static_cast<CartesianDynLimit&>(*cart).acceleration = 1.5;
    static_cast<ContainerDynLimit&>(*c).AddChild(path);
    static_cast<ContainerDynLimit&>(*c).AddChild(cart);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 50; ++trial) {
        JetSet jets;
        jets.originVelocity = {u(rng), u(rng), u(rng)};
        jets.originAcceleration = {u(rng), u(rng), u(rng)};
        // NaN stands for a bound not set yet, so each call starts without a restriction from an
        // earlier one.
        double lo = NAN, hi = NAN, l1 = NAN, h1 = NAN, l2 = NAN, h2 = NAN;
        c->GetVelocityBounds(jets, lo, hi);
        path->GetVelocityBounds(jets, l1, h1);
        cart->GetVelocityBounds(jets, l2, h2);
        // The lower bound is the larger of the children's and the upper bound the smaller. Exact
        // equality holds because intersecting only picks values and computes none; fmax and fmin
        // skip a NaN from a child that sets no bound.
        EXPECT_EQ(lo, std::fmax(l1, l2));
        EXPECT_EQ(hi, std::fmin(h1, h2));
        const double sd = 0.1 * u(rng);
        lo = hi = l1 = h1 = l2 = h2 = NAN;
        c->GetAccelerationBounds(jets, sd, lo, hi);
        path->GetAccelerationBounds(jets, sd, l1, h1);
        cart->GetAccelerationBounds(jets, sd, l2, h2);
        EXPECT_EQ(lo, std::fmax(l1, l2));
        EXPECT_EQ(hi, std::fmin(h1, h2));
    }
    uint8_t t = 0, a = 0;
    c->GetRequiredFrameDerivatives(t, a);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(a, 0);
}

TEST(DynLimitFactory, MutatedDescriptorsAreReadOrRefused) {
    // Heap copies of exactly the stated size let the sanitizer catch any over-read.
    uint8_t base[256] = {};
    RtSharedPtr<DynLimit> outer = ConstructContainerDynLimit();
    RtSharedPtr<DynLimit> inner = ConstructContainerDynLimit();
    uint8_t pair[104];
    WritePair(pair, 104);
    ASSERT_EQ(inner->ReadDescriptor(pair, 104), S_OK_);
    static_cast<ContainerDynLimit&>(*outer).AddChild(inner);
    static_cast<ContainerDynLimit&>(*outer).AddChild(ConstructCartesianXYZDynLimit());
    const uint32_t n = outer->GetDescriptorSize();
    ASSERT_EQ(outer->WriteDescriptor(base, sizeof base), S_OK_);
    std::mt19937 rng(99);
    const int64_t live = ContainerLiveBlocks();
    for (int trial = 0; trial < 3000; ++trial) {
        uint8_t work[256];
        std::memcpy(work, base, n);
        const int edits = 1 + trial % 3;
        for (int e = 0; e < edits; ++e) {
            const uint32_t at = rng() % n;
            const int mode = rng() % 4;
            // The modes write a random byte, a number below 300 as a plausible length or count, a
            // 16-bit number below 50, which reaches the version and type codes, or all ones to
            // provoke overflow. An edit that would run past n is dropped.
            if (mode == 0) work[at] = static_cast<uint8_t>(rng());
            else if (mode == 1 && at + 4 <= n) StoreDescriptorU32(work + at, rng() % 300);
            else if (mode == 2 && at + 2 <= n) StoreDescriptorU16(work + at, rng() % 50);
            else if (at + 4 <= n) StoreDescriptorU32(work + at, 0xFFFFFFFFu);
        }
        // Every fifth trial also cuts the buffer to between 0 and n bytes, so the stated length
        // can exceed what is there.
        const uint32_t size = trial % 5 == 0 ? rng() % (n + 1) : n;
        uint8_t* exact = new uint8_t[size ? size : 1];
        std::memcpy(exact, work, size);
        {
            // The inner block destroys r before the bytes it was read from are deleted.
            DynLimitResult r = CreateDynLimit(exact, size);
            EXPECT_TRUE(r.hr == S_OK_ || r.hr == kHrDynLimitBadDescriptor || r.hr == kHrDynLimitUnknownType);
            // Success and a limit object must come together: no error with an object, no success
            // without one.
            EXPECT_EQ(r.hr == S_OK_, bool(r.limit));
        }
        delete[] exact;
    }
    EXPECT_EQ(ContainerLiveBlocks(), live);
}

}  // namespace container_dyn_limit_test
}  // namespace
