/*
 * Checks SortDoubles and OrderComplexPairs against the standard library's sorts, and the memory
 * behaviour of SortDoubles through the Ortelia allocation counters. The cases gather around 16
 * elements, the length at which SortDoubles is expected to start allocating. Failure injection and
 * NaN input cover the paths where a sorted result is not the point: there the tests ask that no
 * block leaks and no value is lost.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "math/roots/poly.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"

namespace {

TEST(SortDoubles, AgreesWithTheStandardSortForEveryLength) {
    std::mt19937_64 rng(1);
    std::uniform_int_distribution<int> small(-5, 5);  // many ties
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    for (int n = 0; n <= 300; ++n) {
        for (int rep = 0; rep < 4; ++rep) {
            std::vector<double> v(n);
            // Even patterns draw small integers, odd ones reals. Pattern 2 is therefore sorted
            // input with many ties, and pattern 3, sorted through reverse iterators, is descending
            // reals.
            for (double& x : v) x = rep % 2 ? u(rng) : small(rng);
            if (rep == 2) std::sort(v.begin(), v.end());
            if (rep == 3) std::sort(v.rbegin(), v.rend());
            std::vector<double> expected = v;
            std::sort(expected.begin(), expected.end());
            SortDoubles(v.data(), v.data() + n);
            ASSERT_EQ(v, expected) << "length " << n << " pattern " << rep;
        }
    }
}

TEST(SortDoubles, AllocatesOnlyForLongRanges) {
    std::vector<double> v(15, 1.0);
    for (int i = 0; i < 15; ++i) v[i] = 15 - i;
    const OrteliaMemStats before = OrteliaGetMemStats();
    SortDoubles(v.data(), v.data() + v.size());
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));

    // One element more than the range above, which had to sort without allocating. This vector is
    // created after the first snapshot and is still alive at the second, so the equal liveBlocks
    // also relies on the counters not including std::vector's storage.
    std::vector<double> w(16);
    for (int i = 0; i < 16; ++i) w[i] = 16 - i;
    SortDoubles(w.data(), w.data() + w.size());
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_GT(after.allocations, before.allocations);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
}

TEST(SortDoubles, AllocationFailureRaisesAndLeaksNothing) {
    // 100 elements are well past the length that needs a buffer, so the injected failure is met.
    std::vector<double> v(100);
    for (int i = 0; i < 100; ++i) v[i] = 100 - i;
    const OrteliaMemStats before = OrteliaGetMemStats();
    OrteliaInjectAllocFailure(0, 1);
    try {
        SortDoubles(v.data(), v.data() + v.size());
        ADD_FAILURE() << "no raise";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, kRaiseAllocationFailed);
    }
    // Reached whether or not the sort raised KyRaised. Injection left on could disturb later tests
    // in the same process.
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

TEST(SortDoubles, NaNsNeitherCrashNorLoseValues) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n : {3, 10, 17, 64, 1000}) {
        std::vector<double> v(n);
        for (int i = 0; i < n; ++i) v[i] = i % 3 == 0 ? NAN : u(rng);
        std::vector<double> finite;
        for (double x : v)
            if (!std::isnan(x)) finite.push_back(x);
        SortDoubles(v.data(), v.data() + n);
        std::vector<double> after;
        for (double x : v)
            if (!std::isnan(x)) after.push_back(x);
        // NaN has no place in the order, so no sorted result is asked for. Sorting both lists
        // compares just which finite values survived and how often.
        std::sort(finite.begin(), finite.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, finite) << n;
    }
}

TEST(OrderComplexPairs, LexicographicAndStableAmongEquals) {
    std::mt19937_64 rng(4);
    std::uniform_int_distribution<int> small(-3, 3);
    for (int n : {0, 1, 2, 3, 7, 15, 16, 40, 500}) {
        std::vector<Complex> v(n);
        // Only 49 distinct pairs exist, so long ranges are full of duplicates. Such duplicates
        // look alike to ==; the signed zeros below are what reveal their order.
        for (Complex& z : v) z = {static_cast<double>(small(rng)), static_cast<double>(small(rng))};
        std::vector<Complex> expected = v;
        std::stable_sort(expected.begin(), expected.end(), [](const Complex& a, const Complex& b) {
            return a.re < b.re || (a.re == b.re && a.im < b.im);
        });
        OrderComplexPairs(v.data(), v.data() + n);
        for (int i = 0; i < n; ++i) ASSERT_TRUE(v[i] == expected[i]) << n << " at " << i;
    }
    // Equal pairs keep their order among short ranges: -0 and 0 compare equal.
    Complex z[3] = {{1, 0.0}, {0, 5}, {1, -0.0}};
    OrderComplexPairs(z, z + 3);
    EXPECT_EQ(z[0].re, 0);
    // {0, 5} moves to the front and the two equal pairs follow in input order. Had they been
    // exchanged, z[1] would carry the negative zero.
    EXPECT_FALSE(std::signbit(z[1].im));
    EXPECT_TRUE(std::signbit(z[2].im));
}

}  // namespace
