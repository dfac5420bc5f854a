/*
 * Checks how a planner advances its switch search in portions across calls and joins the chosen
 * stop to the trajectory once the time asks for it. Each test starts from a planner whose first
 * evaluation has left the search paused, then calls the search functions directly with a chosen
 * time. The iteration count shows whether a call stepped the search, and the trajectory's knots
 * show whether a join happened.
 */
#include "axis/planner/moves/spread_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "axis/planner/moves/axis_planner.h"
#include "axis/planner_test_support.h"

namespace {

constexpr int64_t kStartNs = 5'000'000'000;

// A rest-to-rest move whose switch lies about two seconds ahead, planned by
// its first evaluation and paused.
std::unique_ptr<AxisPlanner> PendingPlanner(double targetPosition) {
    // From rest to 3 under these limits the peak velocity is 1.5, since 1.5 * (1.5/1 + 1/2) = 3.
    // The velocity limit of 10 is never reached, so the switch must be searched for, and the whole
    // move lasts about 4 s.
    const LimitRecord l{10.0, 1.0, 1.0, 2.0};
    auto p = std::make_unique<AxisPlanner>(KnotSample{MakeExtendedPosition(0.0), 0.0, 0.0}, PlannerTime{kStartNs, 0.0},
                                           MakeExtendedPosition(targetPosition), l, l);
    p->Evaluate(kStartNs);
    return p;
}

double LowerJoinTime(AxisPlanner& p) {
    // Valid only while the plan is a search, because it reads the lower end of the bracket.
    return CandidateJoinTime(*p.plan->search.bracket.Low().stop, p.trajectory.View());
}

TEST(LazySearchAndJoin, ALowerEndJoiningExactlyNowIsNotYetDue) {
    std::unique_ptr<AxisPlanner> p = PendingPlanner(3.0);
    ASSERT_FALSE(p->complete);
    ASSERT_TRUE(p->plan->IsSearch());
    const uint32_t before = p->plan->search.iterations;
    const double t = LowerJoinTime(*p);
    ASSERT_GT(t, 0.0);
    EXPECT_FALSE(LazySearchAndJoin(t, *p, p->commandLimits, p->secondLimits, p->trajectory.View()));
    EXPECT_EQ(p->plan->search.iterations, before);
    // a moment later the search steps on
    EXPECT_NE(DriveSpreadSearch(false, std::nextafter(t, 1e9), *p, p->commandLimits, p->secondLimits,
                                p->trajectory.View()),
              SpreadSearchResult::JoinFailed);
    EXPECT_GT(p->plan->search.iterations, before);
}

TEST(ResumeSearchAndJoin, StepsAtLeastOnceEvenWhenNothingIsDue) {
    std::unique_ptr<AxisPlanner> p = PendingPlanner(3.0);
    ASSERT_FALSE(p->complete);
    const uint32_t before = p->plan->search.iterations;
    // Time 0.0 lies before the lower end's join, so the single step counted below comes from
    // resuming itself and not from the time.
    EXPECT_FALSE(ResumeSearchAndJoin(0.0, *p, p->commandLimits, p->secondLimits, p->trajectory.View()));
    EXPECT_EQ(p->plan->search.iterations, before + 1);
}

TEST(ResumeSearchAndJoin, ALateCycleFinishesTheSearchAndEndsExactlyAtTheTarget) {
    for (double target : {3.0, -3.0}) {
        SCOPED_TRACE(target);
        std::unique_ptr<AxisPlanner> p = PendingPlanner(target);
        ASSERT_FALSE(p->complete);
        EXPECT_EQ(p->mirrored, target < 0);
        // far beyond the switch: the whole search runs in this one call
        ASSERT_TRUE(ResumeSearchAndJoin(1.0e3, *p, p->commandLimits, p->secondLimits, p->trajectory.View()));
        // The negative target was planned mirrored; joining must turn the trajectory back and
        // clear the flag.
        EXPECT_FALSE(p->mirrored);
        const TrajectoryKnot& last = p->trajectory.View().Last();
        EXPECT_EQ(last.position.millions, p->planTarget.millions);
        EXPECT_TRUE(planner_test::BitEqual(last.position.remainder, p->planTarget.remainder));
        EXPECT_LE(p->plan->search.iterations, 100u);
        // the joined trajectory runs in the axis's direction
        EXPECT_EQ(p->trajectory.View().knots[1].acceleration > 0, target > 0);
    }
}

TEST(DriveSpreadSearch, PlansWithoutASearchAreNeverDriven) {
    std::unique_ptr<AxisPlanner> p = PendingPlanner(3.0);
    for (int64_t index : {kNoPlanIndex, kCompletePlanIndex}) {
        // Overwriting the index of a live search shows that the index alone keeps it from being
        // driven, even at a time far past the move's end.
        p->plan->index = index;
        const uint64_t count = p->trajectory.buffer.count;
        EXPECT_EQ(DriveSpreadSearch(true, 1e3, *p, p->commandLimits, p->secondLimits, p->trajectory.View()),
                  SpreadSearchResult::Paused);
        EXPECT_EQ(p->trajectory.buffer.count, count);
    }
}

}  // namespace

namespace {

TEST(DriveSpreadSearch, ACandidateThatDoesNotFitIsReportedAsAFailedJoin) {
    std::unique_ptr<AxisPlanner> p = PendingPlanner(3.0);
    ASSERT_FALSE(p->complete);
    PlannerTrajectory& t = p->trajectory;
    // a view without room beyond the knots it holds
    const KnotTrajectory full{t.buffer.knots, &t.buffer.count, static_cast<uint32_t>(t.buffer.count)};
    EXPECT_EQ(DriveSpreadSearch(true, 1e3, *p, p->commandLimits, p->secondLimits, full),
              SpreadSearchResult::JoinFailed);
    // the plan stays mirrored as it was and is not marked complete
    EXPECT_FALSE(p->complete);
}

}  // namespace
