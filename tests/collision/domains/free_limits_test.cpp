// The free-limit pass and the standstill resolution, against hand results
// and against limits computed directly from positions and gaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "domain_test_support.h"
#include "ortelia/ortelia.h"

namespace {

using namespace domain_test;

// The distance kept between two members is the rear one's gap, seen from both sides: the front
// member may back down to 4 + 3 = 7 and the rear one may advance to 10 - 3 = 7, while the front
// member's own gap of 1 plays no part. Sides with nobody in the way stay at plus or minus DBL_MAX.
TEST(FreeLimits, TwoMembersAndASingleOne) {
    Rail rail;
    rail.Add(10.0, 1.0, 2);  // ahead, moving backwards
    rail.Add(4.0, 3.0, 1);   // behind, moving forwards, keeps 3
    UpdateFreeLimits(rail.D());
    const CaFreeLimits& ahead = rail.LimitsOf(0);
    const CaFreeLimits& behind = rail.LimitsOf(1);
    EXPECT_EQ(ahead.lower, 7.0);
    EXPECT_EQ(ahead.upper, DBL_MAX);
    EXPECT_EQ(behind.upper, 7.0);
    EXPECT_EQ(behind.lower, -DBL_MAX);
    EXPECT_EQ(behind.position, 4.0);
    EXPECT_EQ(behind.directionCode, 1);
    EXPECT_EQ(behind.spaceId, kRail);
    EXPECT_EQ(rail.statuses[0]->freeLimitsSlot->engaged, 1);

    Rail single;
    single.Add(5.0, 1.0, 3);
    single.statuses[0]->correction = 1.0;
    UpdateFreeLimits(single.D());
    ResolveStandstillGaps(single.D());
    const CaFreeLimits& l = single.LimitsOf(0);
    EXPECT_EQ(l.lower, -DBL_MAX);
    EXPECT_EQ(l.upper, DBL_MAX);
    EXPECT_EQ(l.position, 5.0);
    EXPECT_EQ(l.directionCode, 3);
    EXPECT_EQ(l.spaceId, kRail);
    EXPECT_TRUE(IsNoValueMarker(single.statuses[0]->correction));
    EXPECT_EQ(single.statuses[0]->correctionSpaceId, kNoSpaceIdU32);
}

// The gap between the two is the rear member's, so once it cannot be converted from space 99
// neither may approach the other: each limit collapses to the member's own position, 4 and 10.
TEST(FreeLimits, UnconvertibleGapPinsTheLimitAtTheMember) {
    Rail rail;
    rail.Add(10.0, 1.0, 3);
    rail.Add(4.0, 3.0, 3);
    PublishMemberValue(*rail.members[1], {3.0, 99});
    UpdateFreeLimits(rail.D());
    EXPECT_EQ(rail.LimitsOf(1).upper, 4.0);
    EXPECT_EQ(rail.LimitsOf(0).lower, 10.0);

    // A neighbour whose position cannot be had pins the same way.
    Rail unknown;
    unknown.Add(10.0, 1.0, 3);
    unknown.Add(4.0, 3.0, 3);
    {
        CaMemberExchange& x = *unknown.members[0]->exchange;
        RtSpinLockGuard hold(x.positionLock);
        x.position = {10.0, 42};
    }
    UpdateFreeLimits(unknown.D());
    EXPECT_EQ(unknown.LimitsOf(1).upper, 4.0);
}

// The member at 20 may reach 60 - 10 = 50 judged by the one ahead, but the chain on round the seam
// to itself gives 20 + 100 - (60 + excess) - 10 = 50 - excess. At 5e-8 the 50 already found is
// left alone; at 1e-6 it is lowered.
TEST(FreeLimits, ChangesBelowTheToleranceAreNotWritten) {
    for (const double excess : {5e-8, 1e-6}) {
        Rail loop(true, 100.0);
        loop.Add(60.0, 60.0 + excess, 1);
        loop.Add(20.0, 10.0, 1);
        UpdateFreeLimits(loop.D());
        // Around the seam the member behind would lose `excess`.
        const double expected = excess < 1e-7 ? 50.0 : 50.0 - excess;
        EXPECT_NEAR(loop.LimitsOf(1).upper, expected, 1e-12) << excess;
        EXPECT_NEAR(loop.LimitsOf(0).upper, 120.0 - 60.0 - excess, 1e-12);
    }
}

// Upper limits straight from the definition: the least over the members
// ahead (unrolled around a loop) of their position less the gaps between.
std::vector<double> DirectUpper(const std::vector<double>& p, const std::vector<double>& g, bool loop, double L) {
    const int n = static_cast<int>(p.size());
    std::vector<double> u(p.size(), DBL_MAX);
    for (int i = 0; i < n; ++i) {
        double gaps = 0.0;
        for (int k = 1; k <= (loop ? n : i); ++k) {
            gaps += g[static_cast<size_t>(((i - k + 1) % n + n) % n)];
            const int j = i - k;
            const double pj = j >= 0 ? p[static_cast<size_t>(j)] : p[static_cast<size_t>(j + n)] + L;
            u[static_cast<size_t>(i)] = std::min(u[static_cast<size_t>(i)], pj - gaps);
        }
    }
    return u;
}

std::vector<double> DirectLower(const std::vector<double>& p, const std::vector<double>& g) {
    const size_t n = p.size();
    std::vector<double> l(n, -DBL_MAX);
    for (size_t i = 0; i < n; ++i) {
        double gaps = 0.0;
        for (size_t j = i + 1; j < n; ++j) {
            gaps += g[j];
            l[i] = std::max(l[i], p[j] + gaps);
        }
    }
    return l;
}

TEST(FreeLimits, SeededRailsAgreeWithTheDirectComputation) {
    std::mt19937 rng(107);
    for (int round = 0; round < 60; ++round) {
        const bool loop = round % 2 == 1;
        const size_t n = 2 + rng() % 11;
        const double L = 100.0;
        // On a loop each gap stays below 0.9 * L / n, so together they fill less than 90 of the
        // 100 and the members fit around it.
        std::uniform_real_distribution<double> pos(0.0, loop ? L : 200.0), gap(0.1, loop ? 0.9 * L / static_cast<double>(n) : 20.0);
        std::vector<double> p(n), g(n);
        for (double& x : p) x = pos(rng);
        std::sort(p.begin(), p.end(), std::greater<double>());
        for (double& x : g) x = gap(rng);
        const int32_t direction = loop ? 1 : (round % 4 == 0 ? 3 : 1);
        Rail rail(loop, L);
        for (size_t i = 0; i < n; ++i) rail.Add(p[i], g[i], direction);
        UpdateFreeLimits(rail.D());
        const std::vector<double> upper = DirectUpper(p, g, loop, L);
        const std::vector<double> lower = DirectLower(p, g);
        for (size_t i = 0; i < n; ++i) {
            // Members join in list order here, so index i is list place i.
            const CaFreeLimits& got = rail.LimitsOf(i);
            ASSERT_EQ(got.position, p[i]);
            if (i == 0 && !loop) {
                EXPECT_EQ(got.upper, DBL_MAX);
            } else {
                EXPECT_NEAR(got.upper, upper[i], 1e-9) << "round " << round << " item " << i;
            }
            if (direction == 3) {
                EXPECT_NEAR(got.lower, lower[i], 1e-9) << "round " << round << " item " << i;
            } else {
                // Direction 1 leaves the lower limit open even when members stand behind.
                EXPECT_EQ(got.lower, -DBL_MAX);
            }
        }
    }
}

// Each member stands on its status, so all distances are 0 and the front one is settled first. It
// stays at 10, the next must go to 10 - 3 = 7, a correction of -1, and the last to 7 - 3 = 4, a
// correction of -2.
TEST(Standstill, ListOrderDecidesEqualDistances) {
    Rail rail;
    for (double p : {10.0, 8.0, 6.0}) rail.Add(p, 3.0);
    ResolveStandstillGaps(rail.D());
    EXPECT_EQ(rail.statuses[0]->correction, 0.0);
    EXPECT_EQ(rail.statuses[1]->correction, -1.0);
    EXPECT_EQ(rail.statuses[2]->correction, -2.0);
    EXPECT_EQ(rail.statuses[2]->correctionSpaceId, kRail);
}

// The rear member is 0.5 off its status at 8.5, the front one 0.6 or 0.8 off its own, so the rear
// one is settled first and keeps 8.5. The front one then needs at least 8.5 + 3 = 11.5: a status
// at 11.2 is pushed by 0.3, one at 11.8 is left alone.
TEST(Standstill, MemberBehindItsStatusPushesLeadersOnlyWhenTooClose) {
    for (const double aheadStatus : {11.2, 11.8}) {
        Rail rail;
        rail.Add(aheadStatus - 0.6 - (aheadStatus > 11.5 ? 0.2 : 0.0), 1.0);
        rail.Add(8.0, 3.0);
        rail.statuses[0]->position = aheadStatus;
        rail.statuses[1]->position = 8.5;
        ResolveStandstillGaps(rail.D());
        EXPECT_EQ(rail.statuses[1]->correction, 0.0);
        if (aheadStatus < 11.5) {
            EXPECT_NEAR(rail.statuses[0]->correction, 11.5 - aheadStatus, 1e-12);
        } else {
            EXPECT_EQ(rail.statuses[0]->correction, 0.0);
        }
    }
}

// One position that cannot be had cancels the whole pass, also for the member whose position is
// known. On the loop the positions are good, and gaps published in space 5 have the same effect.
TEST(Standstill, MissingPositionOrLoopLengthAssignsNothing) {
    Rail rail;
    rail.Add(10.0, 3.0);
    rail.Add(8.0, 3.0);
    {
        CaMemberExchange& x = *rail.members[0]->exchange;
        RtSpinLockGuard hold(x.positionLock);
        x.position = {5.0, 42};  // a space the entry cannot convert
    }
    ResolveStandstillGaps(rail.D());
    for (const auto& s : rail.statuses) EXPECT_TRUE(IsNoValueMarker(s->correction));

    Rail loop(true, 100.0);
    loop.Add(10.0, 3.0);
    loop.Add(8.0, 3.0);
    for (const auto& m : loop.members) PublishMemberValue(*m, {3.0, 5});
    ResolveStandstillGaps(loop.D());
    for (const auto& s : loop.statuses) EXPECT_TRUE(IsNoValueMarker(s->correction));
}

// Equal distances must keep list order in the short list, which is what lets the front member win
// ties. The long lists draw from 7 distances, so ties abound, and only ascending order and the
// survival of each node are checked there.
TEST(Standstill, SortKeepsShortListsStableAndOrdersLongOnes) {
    CaListNode nodes[1000];
    std::vector<CaStandstillItem> items;
    for (int i = 0; i < 15; ++i) items.push_back({1.0, &nodes[i]});
    SortStandstillList(items.data(), items.size());
    for (int i = 0; i < 15; ++i) EXPECT_EQ(items[static_cast<size_t>(i)].node, &nodes[i]);

    std::mt19937 rng(20);
    for (size_t n : {20u, 33u, 1000u}) {
        items.clear();
        for (size_t i = 0; i < n; ++i) items.push_back({static_cast<double>(rng() % 7), &nodes[i]});
        std::vector<double> expected;
        for (const auto& it : items) expected.push_back(it.distance);
        std::sort(expected.begin(), expected.end());
        SortStandstillList(items.data(), items.size());
        std::vector<const CaListNode*> seen;
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(items[i].distance, expected[i]);
            seen.push_back(items[i].node);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    }
}

TEST(DomainPasses, RunOnlyWithGapControl) {
    CaRegistry registry;
    registry.AddDomain(1, true, false, 0.0, 0.0);
    registry.AddDomain(2, false, false, 0.0, 0.0);
    RtSharedPtr<CaEntryStatus> on = CreateEntryStatus(), off = CreateEntryStatus();
    for (auto* s : {&on, &off}) {
        (*s)->position = 1.0;
        (*s)->positionSpaceId = 0;
    }
    ASSERT_EQ(registry.AddMember(1, NewMember(1.0, 1), 1, At(1.0, 1), on, {}, 1), kCaAddAdded);
    ASSERT_EQ(registry.AddMember(2, NewMember(1.0, 2), 2, At(1.0, 2), off, {}, 2), kCaAddAdded);
    RunDomainPasses(registry);
    EXPECT_EQ(on->freeLimitsSlot->engaged, 1);
    EXPECT_EQ(off->freeLimitsSlot->engaged, 0);
}

}  // namespace

namespace {

TEST(DomainPasses, WarmPassesAllocateNothing) {
    for (const bool loop : {false, true}) {
        domain_test::Rail rail(loop, 1000.0);
        // The first round may allocate for the items that do not fit inline. The count is read
        // after it, and later rounds must manage with the storage it left behind.
        for (int i = 0; i < 60; ++i) rail.Add(900.0 - 10.0 * i, 3.0, 3);  // past the 50 inline items
        UpdateFreeLimits(rail.D());
        ResolveStandstillGaps(rail.D());
        const int64_t before = OrteliaGetMemStats().allocations;
        for (int k = 0; k < 3; ++k) {
            UpdateFreeLimits(rail.D());
            ResolveStandstillGaps(rail.D());
        }
        EXPECT_EQ(OrteliaGetMemStats().allocations, before) << loop;
    }
}

}  // namespace
