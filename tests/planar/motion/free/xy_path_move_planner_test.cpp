/*
 * Drives a planner for free planar moves cycle by cycle and checks its poses, command states and
 * reservations. Planning checks the target, reserves the target and the swept area if a table was
 * joined, and leaves the command ready; the next Cycle makes it active and later cycles carry the
 * pose to the end. Halts and stops are requested between cycles and take effect in the next one,
 * except that a halt of a merely pending move finishes at once. Movers sharing a table can refuse
 * each other's plans. The second namespace adds floor parts, whose passages a path must lease.
 */
#include "planar/motion/free/xy_path_move_planner.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ortelia/ortelia.h"

#include "planar/motion/free/free_move_test_support.h"
#include "planar/support/counting_status.h"

namespace {
namespace xy_path_move_planner_test {

// Cycle times are nanoseconds, so this is one millisecond, the cycle period used throughout.
constexpr int64_t kMs = 1000000;
constexpr double kPi = 3.141592653589793;

// The path speed limit is 500 and the jerk limit 1e5; several expected values and loop bounds
// below rest on these two numbers.
RtSharedPtr<DynLimit> Dyn() { return free_test::Limits(500, 5000, 1e5); }

// Test fixture for one planner. The checks in the constructor are EXPECT and not ASSERT, because a
// fatal gtest assertion returns from its function and cannot be used in a constructor.
struct Mover {
    RtSharedPtr<XyPathMovePlanner> p = MakeXyPathMovePlanner();
    Mover(int32_t id, double x, double y, const RtSharedPtr<ReservationTable>& table) {
        p->SetMoverId(id);
        // The pose is set before the table is joined, so that the reservation made on joining
        // stands at (x, y). A result of 0 means success.
        EXPECT_EQ(p->ResetAtPosition({x, y, 0, 0.0}, 0), 0);
        // An empty table pointer leaves the mover without reservations, which the tests of pure
        // motion use.
        if (table) {
            EXPECT_TRUE(p->JoinReservationTable(table).ok);
        }
    }
};

// The mover's rectangle where its setpoint stands.
CRectangle2D Body(const XyPathMovePlanner& p, double w = 155, double h = 155) {
    const PartPose at = p.Pose();
    CRectangle2D r(w, h);
    // The pose takes the sine first, then the cosine, then the position; swapping the first two
    // would turn the rectangle wrongly.
    r.SetLocalPose({std::sin(at.c), std::cos(at.c), at.x, at.y});
    return r;
}

// The first move is accepted but waits for a cycle to take it over. Until then the planner has no
// room for a second one, and the refusal must leave the second command in its initial state.
TEST(XyPathMovePlannerTest, SecondPlanWithoutACycleIsBusy) {
    Mover m(5, 0, 0, {});
    CountedCommand a, b;
    ASSERT_TRUE(m.p->PlanMoveToPosition({100, 0, 0, 0}, Dyn(), a.Ref()).ok);
    EXPECT_EQ(a.State(), kCommandReady);
    const PlanarCommandResult r = m.p->PlanMoveToPosition({200, 0, 0, 0}, Dyn(), b.Ref());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, 0x98118185u);
    EXPECT_EQ(r.contextKind, 5u);
    EXPECT_EQ(r.contextValue, 101u);
    EXPECT_EQ(b.State(), kCommandInit);
}

TEST(XyPathMovePlannerTest, TargetWithinTheToleranceIsDoneAtOnceWithoutReservation) {
    auto table = MakeReservationTable(0);
    Mover m(5, 10, 20, table);
    CountedCommand a;
    // sqrt(dx^2 + 2 dc^2) = sqrt(0.25 + 0.5) * 1e-12 <= 1e-12.
    ASSERT_TRUE(m.p->PlanMoveToPosition({10 + 0.5e-12, 20, 0, 0.5e-12}, Dyn(), a.Ref()).ok);
    // Done is reported by the plan call itself, with no cycle run. Nothing is left pending, which
    // is also why the second plan below is not refused as busy.
    EXPECT_EQ(a.State(), kCommandDone);
    EXPECT_FALSE(m.p->HasPending());
    EXPECT_FALSE(m.p->TargetReserved());
    EXPECT_FALSE(m.p->SweptReserved());
    // Rotation weighted: dc = 0.8e-12 gives sqrt(2) * 0.8e-12 > 1e-12.
    CountedCommand b;
    ASSERT_TRUE(m.p->PlanMoveToPosition({10, 20, 0, 0.8e-12}, Dyn(), b.Ref()).ok);
    EXPECT_NE(b.State(), kCommandDone);
}

// With the circle footprint a target that differs only in rotation counts as reached, so the move
// to 1.0 rad is done at once. Going back to the rectangle sets the rotation from its argument,
// hence 0.25 and not 1.0.
TEST(XyPathMovePlannerTest, CircleFootprintKeepsTheRotation) {
    Mover m(5, 0, 0, {});
    ASSERT_TRUE(m.p->UseCircleFootprint().ok);
    CountedCommand a;
    ASSERT_TRUE(m.p->PlanMoveToPosition({0, 0, 0, 1.0}, Dyn(), a.Ref()).ok);
    EXPECT_EQ(a.State(), kCommandDone);
    EXPECT_FALSE(m.p->UseRectangleFootprint(0.25).ok == false);
    EXPECT_EQ(m.p->Pose().c, 0.25);
}

TEST(XyPathMovePlannerTest, TwentyCrossingsFitTheRingTwentyOneDoNot) {
    // One pair serves all crossings, so its use count shows how many leases are held in total.
    auto pair = MakeSharedInPlace<PartPositionPair>();
    pair->sideAOpen = pair->sideBOpen = 1;
    for (int n : {20, 21}) {
        // Plan and ring live inside the loop body, so each pass destroys them and gives their
        // leases back before the next count.
        CrossingPlan plan;
        for (int i = 0; i < n; ++i) plan.PushBack(PlanItem({}, pair, double(i)));
        PlanItemRing ring;
        const uint32_t code = AppendCrossings(plan, ring);
        if (n == 20) {
            EXPECT_EQ(code, 0u);
            EXPECT_EQ(ring.Count(), 20u);
            // Uses add up per crossing, not per pair: the same pair crossed twenty times is leased
            // twenty times.
            EXPECT_EQ(pair->useCount, 20);
        } else {
            EXPECT_EQ(code, 0x9811814Du);
            // Appending is all or nothing. With 21 crossings the ring stays empty and does not
            // keep the first 20.
            EXPECT_EQ(ring.Count(), 0u);
        }
    }
    EXPECT_EQ(pair->useCount, 0);
}

TEST(XyPathMovePlannerTest, FirstCycleEvaluatesOnePeriodIntoTheProfile) {
    Mover m(5, 0, 0, {});
    // This cycle gives the planner a last cycle time of 10 ms. The move taken over at 11 ms starts
    // from there, so its first setpoint lies 1 ms into the profile, about 1.67e-5, instead of
    // repeating the start pose.
    m.p->Cycle(10 * kMs);
    CountedCommand a;
    ASSERT_TRUE(m.p->PlanMoveToPosition({100, 0, 0, 0}, Dyn(), a.Ref()).ok);
    m.p->Cycle(11 * kMs);
    EXPECT_EQ(a.State(), kCommandActive);
    EXPECT_EQ(m.p->MoveStartTime(), 10 * kMs);
    // From rest with jerk 1e5: x = j t^3 / 6 at t = 1 ms.
    EXPECT_NEAR(m.p->Pose().x, 1e5 * 1e-9 / 6.0, 1e-12);
}

TEST(XyPathMovePlannerTest, ResetPutsTheStartOneSecondBeforeTheLastCycle) {
    Mover m(5, 0, 0, {});
    m.p->Cycle(7 * kMs);
    ASSERT_EQ(m.p->ResetAtPosition({3, 4, 0, 0.5}, 0), 0);
    // One second in nanoseconds. The start is compared with the planner's own last cycle time, so
    // the check holds for whatever time the cycle left there.
    EXPECT_EQ(m.p->MoveStartTime(), m.p->LastCycleTime() - 1000000000);
    EXPECT_EQ(m.p->Pose().x, 3.0);
    EXPECT_EQ(m.p->Pose().c, 0.5);
    // The third field of a pose is its frame. This mover has no environment that could know frame
    // 9, so the reset is refused; the code comes back as a signed integer, hence the cast.
    EXPECT_EQ(m.p->ResetAtPosition({3, 4, 9, 0.5}, 0), int32_t(0x98118192u));
}

TEST(XyPathMovePlannerTest, HaltWithOnlyAPendingMoveAbortsItAndIsDone) {
    auto table = MakeReservationTable(0);
    Mover m(5, 0, 0, table);
    CountedCommand move, halt;
    ASSERT_TRUE(m.p->PlanMoveToPosition({300, 0, 0, 0}, Dyn(), move.Ref()).ok);
    EXPECT_TRUE(m.p->TargetReserved());
    EXPECT_TRUE(m.p->SweptReserved());
    // No cycle has run, so there is no motion to brake. The halt drops the pending move and
    // finishes inside the call, giving back the target and the swept area but keeping the
    // reservation under the mover.
    EXPECT_TRUE(m.p->RequestHalt(Dyn(), halt.Ref()));
    EXPECT_EQ(move.State(), kCommandAborted);
    EXPECT_EQ(halt.State(), kCommandDone);
    EXPECT_FALSE(m.p->TargetReserved());
    EXPECT_FALSE(m.p->SweptReserved());
    EXPECT_TRUE(m.p->CurrentReserved());
}

TEST(XyPathMovePlannerTest, HaltOfARunningMoveStopsOnThePathAndIsDone) {
    auto table = MakeReservationTable(0);
    Mover m(5, 0, 0, table);
    CountedCommand move, halt;
    ASSERT_TRUE(m.p->PlanMoveToPosition({1000, 0, 0, 0}, Dyn(), move.Ref()).ok);
    int64_t t = 0;
    // At a speed of at most 500, these 200 ms cover at most 100 units, so the target at 1000 is
    // still far ahead when the halt comes.
    for (int i = 0; i < 200; ++i) m.p->Cycle(t += kMs);
    ASSERT_TRUE(m.p->RequestHalt(free_test::Limits(500, 2000, 1e5), halt.Ref()));
    // A halt of a running move is only noted by the request. This cycle takes it over, aborting
    // the move and making the halt active together.
    m.p->Cycle(t += kMs);
    EXPECT_EQ(move.State(), kCommandAborted);
    EXPECT_EQ(halt.State(), kCommandActive);
    double last = m.p->Pose().x;
    // The bound of 3000 cycles only keeps a halt that never finishes from hanging the test; the
    // check after the loop reports that case.
    for (int i = 0; i < 3000 && halt.State() != kCommandDone; ++i) {
        m.p->Cycle(t += kMs);
        // Braking must not run backwards along the path; the 1e-9 leaves room for rounding only.
        EXPECT_GE(m.p->Pose().x, last - 1e-9);
        EXPECT_NEAR(m.p->Pose().y, 0.0, 1e-9);
        last = m.p->Pose().x;
    }
    EXPECT_EQ(halt.State(), kCommandDone);
    EXPECT_LT(m.p->Pose().x, 1000.0);
    EXPECT_FALSE(m.p->MoveActive());
    // The reservation follows the mover's final pose.
    EXPECT_NEAR(m.p->CurrentFootprint()->GetLocalPose().x, m.p->Pose().x, 1e-9);
    EXPECT_FALSE(m.p->TargetReserved());
    // A halt one cycle into a move stops it within a few cycles.
    CountedCommand move2, halt2;
    // The target is relative to where the halt ended, since that point follows from the braking
    // and is not known beforehand. Being accepted also shows that the finished halt left the
    // planner free for a new move.
    ASSERT_TRUE(m.p->PlanMoveToPosition({m.p->Pose().x + 100, 0, 0, 0}, Dyn(), move2.Ref()).ok);
    m.p->Cycle(t += kMs);
    ASSERT_TRUE(m.p->RequestHalt(Dyn(), halt2.Ref()));
    for (int i = 0; i < 100 && halt2.State() != kCommandDone; ++i) m.p->Cycle(t += kMs);
    EXPECT_EQ(halt2.State(), kCommandDone);
    EXPECT_FALSE(m.p->MoveActive());
}

// The blocks of a run come from the planner's workspace and go back to it;
// a halt taken over in the cycle takes its stop from there as well.
TEST(XyPathMovePlannerTest, PlanningAndAHaltTakeTheirBlocksFromTheWorkspace) {
    auto table = MakeReservationTable(0);
    Mover m(5, 0, 0, table);
    PathPlanningWorkspace& w = m.p->Workspace();
    const uint64_t all = w.BlockCount();
    // Nothing is planned yet, so every block is free; this count is the reference for the leak
    // check at the end.
    EXPECT_EQ(w.FreeCount(), all);
    CountedCommand move, halt;
    int64_t t = 0;
    m.p->Cycle(t += kMs);
    ASSERT_TRUE(m.p->PlanMoveToPosition({1000, 0, 0, 0}, Dyn(), move.Ref()).ok);
    const uint64_t planned = w.FreeCount();
    EXPECT_LT(planned, all) << "the trajectory and its time law";
    for (int i = 0; i < 200; ++i) m.p->Cycle(t += kMs);
    ASSERT_EQ(move.State(), kCommandActive);
    ASSERT_TRUE(m.p->RequestHalt(free_test::Limits(500, 2000, 1e5), halt.Ref()));
    // The count is read after the request, so only the cycle that takes the halt over is measured.
    // That cycle has to plan the stop, and must do so from the workspace without touching the
    // heap.
    const int64_t before = OrteliaGetMemStats().allocations;
    m.p->Cycle(t += kMs);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before) << "the halt taken over";
    ASSERT_EQ(halt.State(), kCommandActive);
    for (int i = 0; i < 3000 && halt.State() != kCommandDone; ++i) m.p->Cycle(t += kMs);
    ASSERT_EQ(halt.State(), kCommandDone);
    CountedCommand stop;
    // The full count is checked only after a stop and one more cycle have cleared the motions. A
    // finished halt alone is not claimed to have returned its blocks.
    m.p->RequestStop(0, stop.Ref());
    m.p->Cycle(t += kMs);
    EXPECT_EQ(w.FreeCount(), all) << "every block back once the motions are gone";
}

TEST(XyPathMovePlannerTest, StopResetsWhereTheMoverIs) {
    Mover m(5, 0, 0, {});
    CountedCommand move, stop;
    ASSERT_TRUE(m.p->PlanMoveToPosition({1000, 0, 0, 0}, Dyn(), move.Ref()).ok);
    int64_t t = 0;
    for (int i = 0; i < 100; ++i) m.p->Cycle(t += kMs);
    const double x = m.p->Pose().x;
    m.p->RequestStop(0x4711, stop.Ref());
    // Unlike a halt, a stop ends the running move within the request. The move becomes done, not
    // aborted, and carries the stop's reason as its error: 0x4711 shows up in the low half of
    // 0x98114711.
    EXPECT_EQ(move.State(), kCommandDone);
    EXPECT_EQ(uint32_t(move.Error()), 0x98114711u);
    m.p->Cycle(t += kMs);
    EXPECT_EQ(stop.State(), kCommandDone);
    // Exact equality is meant: the cycle that carries out the stop must not advance the pose,
    // although the mover was travelling when the stop came.
    EXPECT_EQ(m.p->Pose().x, x);
    EXPECT_FALSE(m.p->MoveActive());
}

// The step count depends on the direction of the turn: 3 degrees forward take one step, 3 degrees
// backward two. Equal angles still give one step and not zero, even when the angle itself is not
// zero.
TEST(XyPlannerFootprintTest, StepsAndBandHalfWidths) {
    const double deg = kPi / 180;
    EXPECT_EQ(SweptAreaSteps(0.0, 3 * deg), 1u);
    EXPECT_EQ(SweptAreaSteps(0.0, -3 * deg), 2u);
    EXPECT_EQ(SweptAreaSteps(1.0, 1.0), 1u);
    // Pure translations: across x the height, across y the width.
    EXPECT_DOUBLE_EQ(SweptBandHalfWidth(100, 60, false, 0, 0, 0, 50, 0, 0), 30.0);
    // The arguments are width, height, the circle flag, then start and end as x, y and angle.
    // Moving along y, the band must hold half the width, 100 / 2 = 50.
    EXPECT_DOUBLE_EQ(SweptBandHalfWidth(100, 60, false, 0, 0, 0, 0, 50, 0), 50.0);
    // A turned footprint moving along x shows its width across the path.
    EXPECT_NEAR(SweptBandHalfWidth(100, 60, false, 0, 0, kPi / 2, 50, 0, kPi / 2), 50.0, 1e-12);
    // Rotating and the circle pair: the half diagonal.
    EXPECT_DOUBLE_EQ(SweptBandHalfWidth(100, 60, false, 0, 0, 0, 50, 0, 0.1), 0.5 * std::sqrt(13600.0));
    // 13600 is 100^2 + 60^2, so the half diagonal is about 58.31. The circle flag gives this value
    // even without any rotation.
    EXPECT_DOUBLE_EQ(SweptBandHalfWidth(100, 60, true, 0, 0, 0, 50, 0, 0), 0.5 * std::sqrt(13600.0));
}

TEST(XyPlannerFootprintTest, IdleDistanceWithoutReservationIsTheLargestDouble) {
    Mover m(5, 0, 0, {});
    CCircle2D c(1.0);
    // Without a reservation there is nothing to measure from, so the result is the largest finite
    // double, not infinity. It compares as farther than any real distance.
    EXPECT_EQ(m.p->DistanceTo(c), 1.7976931348623157e308);
    // The id holds the mover id in the upper 32 bits and 302 in the lower ones, so a planner
    // without a mover id yields plain 302.
    EXPECT_EQ(m.p->GetReservationId().Value(), (5ull << 32) | 302u);
    EXPECT_EQ(MakeXyPathMovePlanner()->GetReservationId().Value(), 302u);
}

TEST(XyPlannerFootprintTest, CircleNextToAnotherMoverIsRefusedAndTheRectangleStays) {
    auto table = MakeReservationTable(0);
    // For square bodies with sides of 155 the gap at 170 is 15. A circle through the corners has a
    // radius of about 109.6 and would reach past b's near edge at 170 - 77.5 = 92.5, so only the
    // rectangle fits here.
    Mover a(4, 0, 0, table), b(8, 170, 0, table);
    const PlanarCommandResult r = a.p->UseCircleFootprint();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, 0x98118186u);
    EXPECT_EQ(r.contextKind, 4u);
    // The refusal names the reservation in the way: mover 8 in the upper half, in the same layout
    // as a planner's own reservation id.
    EXPECT_EQ(r.contextValue, (8ull << 32) | 302u);
    EXPECT_TRUE(a.p->FootprintIsRectangle());
    // Joining twice.
    EXPECT_EQ(a.p->JoinReservationTable(table).code, 0x98118151u);
    // Far enough apart the circle is granted.
    Mover c(9, 1000, 0, table);
    EXPECT_TRUE(c.p->UseCircleFootprint().ok);
    EXPECT_FALSE(c.p->FootprintIsRectangle());
}

// A halting mover whose reservations move into another table keeps its
// halted path there: the target and the swept area beyond the stop are still
// shared on request, in the new table as in the old one.
TEST(XyPlannerFootprintTest, AHaltMovedIntoAnotherTableStillSharesWhatLiesBeyondItsStop) {
    // Both passes run the same scenario and expect the same results, so the first serves as the
    // reference for the pass that changes tables.
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved into a second table" : "in its own table");
        auto first = MakeReservationTable(0), second = MakeReservationTable(0);
        Mover a(5, 0, 0, first);
        CountedCommand move, halt;
        ASSERT_TRUE(a.p->PlanMoveToPosition({1000, 0, 0, 0}, Dyn(), move.Ref()).ok);
        int64_t t = 0;
        for (int i = 0; i < 200; ++i) a.p->Cycle(t += kMs);
        ASSERT_TRUE(a.p->RequestHalt(free_test::Limits(500, 2000, 1e5), halt.Ref()));
        a.p->Cycle(t += kMs);
        ASSERT_EQ(halt.State(), kCommandActive);
        ASSERT_TRUE(a.p->TargetReserved());
        if (moved) {
            a.p->MoveToReservationTable(second, 0.0, 0.0);
            // The change of table happens while the halt is still braking, so the target and the
            // swept area must move along with the current footprint.
            EXPECT_TRUE(a.p->TargetReserved());
            EXPECT_TRUE(a.p->SweptReserved());
        }
        // Beyond the stop (below 800) but on the target reserved at 1000.
        Mover b(8, 1000, 0, {});
        // b is built without a table so that the result of joining can be examined. Its footprint
        // lies on a's reserved target, so joining succeeds only if a gives that place up on
        // request.
        const PlanarCommandResult r = b.p->JoinReservationTable(moved ? second : first);
        EXPECT_TRUE(r.ok) << std::hex << r.code;
        for (int i = 0; i < 3000 && halt.State() != kCommandDone; ++i) a.p->Cycle(t += kMs);
        EXPECT_EQ(halt.State(), kCommandDone);
        EXPECT_LT(a.p->Pose().x, 800.0);
    }
}

// Every intermediate footprint of seeded straight moves (rotations both
// ways, up to a half turn) lies in the swept area: points over each
// footprint, densely along the path, all at distance 0.
TEST(XyPlannerFootprintTest, SweptAreaCoversTheFootprintEverywhere) {
    // The seed fixes the generator's sequence, but the standard leaves the distributions'
    // algorithm open, so the drawn numbers may differ between standard libraries.
    std::mt19937 rng(31121);
    std::uniform_real_distribution<double> pos(-300, 300), rot(-kPi / 2, kPi / 2), size(40, 200);
    auto table = MakeReservationTable(0);
    for (int k = 0; k < 12; ++k) {
        Mover m(1, pos(rng), pos(rng), table);
        const double w = size(rng), h = size(rng);
        // The size is changed while the mover is outside the table; joining again then reserves
        // the footprint with its new width and height.
        ASSERT_TRUE(m.p->LeaveReservationTable().ok);
        m.p->SetFootprintWidth(w);
        m.p->SetFootprintHeight(h);
        ASSERT_TRUE(m.p->JoinReservationTable(table).ok);
        const PartPose from = m.p->Pose();
        // The mover starts at angle 0, so every third move is a pure translation and the others
        // turn by up to a quarter turn either way.
        const PartPose to{pos(rng), pos(rng), 0, k % 3 == 0 ? 0.0 : rot(rng)};
        CountedCommand c;
        ASSERT_TRUE(m.p->PlanMoveToPosition(to, Dyn(), c.Ref()).ok);
        // Planning alone builds the swept area, so it can be examined before any cycle has run.
        RtSharedPtr<CEntity2D> area = m.p->SweptArea();
        for (int i = 0; i <= 400; ++i) {
            const double u = i / 400.0;
            const double x = from.x + (to.x - from.x) * u, y = from.y + (to.y - from.y) * u;
            const double cc = from.c + (to.c - from.c) * u;
            // The steps of 0.25 are exact in binary, so both loops hit 0.5 and the grid of 5 by 5
            // points includes all corners and edges.
            for (double sx = -0.5; sx <= 0.5; sx += 0.25)
                for (double sy = -0.5; sy <= 0.5; sy += 0.25) {
                    const double lx = sx * w, ly = sy * h;
                    // The point is turned by the angle interpolated at u and then shifted to the
                    // interpolated position, as the footprint itself would be.
                    CPoint2D q(x + lx * std::cos(cc) - ly * std::sin(cc), y + lx * std::sin(cc) + ly * std::cos(cc));
                    ASSERT_LE(area->Distance(q), 0.0) << k << " u " << u << " corner " << sx << " " << sy;
                }
        }
        // The halt drops the pending move and with it the target and swept reservations. The mover
        // then leaves, so the next one finds the shared table empty at its random place.
        EXPECT_TRUE(m.p->RequestHalt(Dyn(), CountedCommand().Ref()));
        ASSERT_TRUE(m.p->LeaveReservationTable().ok);
    }
}

TEST(XyPathMovePlannerTest, RefusedHandoverKeepsPoseFrameAndReservation) {
    auto table = MakeReservationTable(0);
    Mover a(1, 0, 0, table), b(2, 500, 0, table);
    // At 480 the body would overlap b at 500, so the handover is refused and a must keep both its
    // pose and its reservation at 0.
    const PlanarCommandResult r = a.p->PlaceAtHandoverPose(5 * kMs, {480, 0, 0, 0}, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, 0x98118186u);
    EXPECT_EQ(a.p->Pose().x, 0.0);
    EXPECT_TRUE(a.p->CurrentReserved());
    // B still may not come near A's kept reservation.
    EXPECT_FALSE(b.p->PlaceAtHandoverPose(5 * kMs, {20, 0, 0, 0}, true).ok);
    // This move clears the place around 0, so b's handover to 20, refused before, is granted
    // afterwards. An accepted handover also sets the last cycle time to the time passed in.
    EXPECT_TRUE(a.p->PlaceAtHandoverPose(6 * kMs, {-300, 0, 0, 0.3}, true).ok);
    EXPECT_EQ(a.p->LastCycleTime(), 6 * kMs);
    EXPECT_TRUE(b.p->PlaceAtHandoverPose(7 * kMs, {20, 0, 0, 0}, true).ok);
}

// Seeded free moves of several movers on one table at 1 ms: no two bodies
// ever overlap, every setpoint lies on its straight path inside the limits,
// every finished move ends at rest on its target, a refused move changes
// nothing of the mover's reservation.
TEST(XyPathMovePlannerTest, SeededMoversNeverOverlap) {
    std::mt19937 rng(31120);
    std::uniform_real_distribution<double> u(0, 1);
    const double V = 500;
    for (int round = 0; round < 4; ++round) {
        // The draw lies below 1, so there are 5 to 20 movers, placed five to a row on a grid of
        // 400.
        const int n = 5 + int(u(rng) * 16);
        auto table = MakeReservationTable(0);
        std::vector<std::unique_ptr<Mover>> movers;
        for (int i = 0; i < n; ++i) movers.push_back(std::make_unique<Mover>(i + 1, (i % 5) * 400.0, (i / 5) * 400.0, table));
        struct Move {
            PartPose from, to;
            CountedCommand status;
            bool halted = false;
        };
        // Records are held by pointer, so the status handed to the planner keeps its address when
        // the record is moved in here. An empty entry means the mover has no accepted move under
        // observation.
        std::vector<std::unique_ptr<Move>> moves(n);
        int64_t t = 0;
        int done = 0, refused = 0, stops = 0;
        for (int step = 0; step < 4000; ++step) {
            for (int i = 0; i < n; ++i) {
                XyPathMovePlanner& p = *movers[i]->p;
                // The random draw comes last in the condition and happens only for an idle mover.
                // The sequence therefore depends on the planner's behaviour, and a small change in
                // its timing changes all later moves of the round.
                if (!p.MoveActive() && !p.HasPending() && u(rng) < 0.01) {
                    auto m = std::make_unique<Move>();
                    m->from = p.Pose();
                    // Targets lie up to 400 away on each axis, as far as the neighbouring grid
                    // place, which makes refusals likely. Draws within the braces are evaluated
                    // from left to right, so the order is fixed.
                    m->to = {m->from.x + (u(rng) - 0.5) * 800, m->from.y + (u(rng) - 0.5) * 800, 0,
                             u(rng) < 0.5 ? m->from.c : (u(rng) - 0.5) * kPi};
                    // A copy is needed, as the pointer may refer to an object the plan call
                    // changes. The cast holds because no mover in this test switches to the circle
                    // footprint.
                    const CRectangle2D before = *static_cast<CRectangle2D*>(p.CurrentFootprint());
                    const PlanarCommandResult r = p.PlanMoveToPosition(m->to, Dyn(), m->status.Ref());
                    if (r.ok) {
                        moves[i] = std::move(m);
                    } else {
                        ++refused;
                        // The only refusal accepted here is the one given when another mover's
                        // reservation is in the way; a busy planner would show as a failure.
                        EXPECT_EQ(r.code, 0x98118186u);
                        EXPECT_TRUE(p.CurrentReserved());
                        EXPECT_FALSE(p.TargetReserved());
                        EXPECT_FALSE(p.SweptReserved());
                        EXPECT_EQ(p.CurrentFootprint()->GetLocalPose().x, before.GetLocalPose().x);
                    }
                } else if (p.MoveActive() && moves[i] && !moves[i]->halted && u(rng) < 0.002) {
                    // The mark waives the check of the target only. The record stays, so a braking
                    // mover is still checked against its straight path.
                    moves[i]->halted = true;
                    EXPECT_TRUE(p.RequestHalt(free_test::Limits(500, 2500, 1e5), CountedCommand().Ref()));
                } else if (p.MoveActive() && moves[i] && u(rng) < 0.0005) {
                    // A stop ends the motion where the next cycle finds it.
                    moves[i]->halted = true;
                    // Moves that are already halting can get here too, so a stop may also cut into
                    // a braking motion.
                    p.RequestStop(0, CountedCommand().Ref());
                    ++stops;
                }
            }
            t += kMs;
            // All movers advance before any check, so that the bodies compared below belong to the
            // same instant.
            for (int i = 0; i < n; ++i) movers[i]->p->Cycle(t);
            for (int i = 0; i < n; ++i) {
                XyPathMovePlanner& p = *movers[i]->p;
                const CMotionState& s = p.MotionState();
                // The limit applies to the path in (x, y, c) as a whole, so the rotation rate
                // enters the norm beside the two linear speeds.
                const double speed = std::sqrt(s.velocity[0] * s.velocity[0] + s.velocity[1] * s.velocity[1] +
                                               s.velocity[2] * s.velocity[2]);
                ASSERT_LE(speed, V * (1 + 1e-6));
                if (moves[i]) {
                    const Move& m = *moves[i];
                    const PartPose at = p.Pose();
                    // On the line from start to target in (x, y, c).
                    const double d[3] = {m.to.x - m.from.x, m.to.y - m.from.y, m.to.c - m.from.c};
                    const double e[3] = {at.x - m.from.x, at.y - m.from.y, at.c - m.from.c};
                    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                    // This projects the travelled vector onto the path and gives the fraction
                    // covered. For a move by (300, 400, 0), a mover at (150, 200, 0) gives (45000
                    // + 80000) / 250000 = 0.5.
                    const double lambda = (e[0] * d[0] + e[1] * d[1] + e[2] * d[2]) / dd;
                    ASSERT_GE(lambda, -1e-9);
                    ASSERT_LE(lambda, 1 + 1e-9);
                    for (int k = 0; k < 3; ++k) ASSERT_NEAR(e[k], lambda * d[k], 1e-6);
                    // The end is examined in the same step in which the motion ends, before the
                    // record is cleared and the mover may plan again.
                    if (!p.MoveActive()) {
                        if (!m.halted) {
                            EXPECT_NEAR(at.x, m.to.x, 1e-9);
                            EXPECT_NEAR(at.y, m.to.y, 1e-9);
                            EXPECT_NEAR(at.c, m.to.c, 1e-9);
                        }
                        EXPECT_EQ(s.velocity[0], 0.0);
                        ++done;
                        moves[i].reset();
                    }
                }
                // Each pair is tested once. The bodies come from the poses and not from the table,
                // so this check is independent of the reservations that should keep them apart.
                for (int j = 0; j < i; ++j)
                    ASSERT_GT(Body(p).Distance(Body(*movers[j]->p)), 0.0) << "round " << round << " step " << step;
            }
        }
        // These two guard the test itself: a round in which hardly any move ended or no plan was
        // ever refused would prove little. Halted and stopped moves count as done too.
        EXPECT_GT(done, n);
        EXPECT_GT(refused, 0);
        (void)stops;
    }
}

TEST(XyPathMovePlannerTest, CycleWhileMovingAllocatesNothing) {
    RtSharedPtr<ReservationTable> table = MakeReservationTable(0);
    Mover m(5, 0, 0, table);
    CountedCommand a;
    // At a speed of 500 this path takes at least 2000 s, so the move is sure to be running
    // throughout the 1005 cycles.
    ASSERT_TRUE(m.p->PlanMoveToPosition({0, 1e6, 0, 0}, Dyn(), a.Ref()).ok);
    int64_t now = 0;
    // These cycles take the move over before the count is read, so the measured window holds
    // steady motion only.
    for (int i = 0; i < 5; ++i) m.p->Cycle(now += kMs);
    ASSERT_EQ(a.State(), kCommandActive);
    const double y0 = m.p->Pose().y;
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 1000; ++i) m.p->Cycle(now += kMs);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(a.State(), kCommandActive);
    // Progress is checked so that the absence of allocations cannot come from cycles that did
    // nothing.
    EXPECT_GT(m.p->Pose().y, y0);
}

}  // namespace xy_path_move_planner_test
}  // namespace

namespace {
namespace xy_crossing_test {

using free_test::TwoParts;
using floor_test::MakePart;

constexpr int64_t kMs = 1000000;

// Three parts in a row, 240 wide, frame origins at their lower left
// corners; a move from part 1 to part 3 crosses at lengths 140 and 380.
// Its target is named in the coordinate system's frame: in part 1's frame
// it lies off part 1's tile and is refused with 0x98118193, nothing leased.
TEST(XyPathMovePlannerCrossingTest, FrameSwitchesAtEachCrossingLength) {
    auto env = MakeShared<TwoParts>();
    auto position = MakeSharedInPlace<CoordinateSystem>();
    position->frameId = 0x0A000001;
    CoordinateSystem* cs = position.Get();
    for (uint32_t i = 0; i < 3; ++i) {
        auto p = MakePart(i + 1, {240.0 * i, 0.0});
        p->AddTile(0, 0, 240, 240);
        p->RefreshOutline();
        p->position = position;
        env->parts.push_back(p);
        cs->connectedParts.PushBack(RtSharedPtr<IFloorPart>(p));
    }
    std::vector<RtSharedPtr<PartPositionPair>> pairs;
    // Only neighbours are paired, 1 with 2 and 2 with 3, so the way from part 1 to part 3 has to
    // lead through part 2. Both sides of each passage are opened.
    for (uint32_t i = 0; i + 1 < 3; ++i) {
        auto pair = MakePartPositionPair(*env->parts[i], *env->parts[i + 1]);
        ASSERT_FALSE(pair->gateSegments.Empty());
        cs->pairs.PushBack(pair);
        ASSERT_TRUE(OpenPairSide(*pair, i + 1));
        ASSERT_TRUE(OpenPairSide(*pair, i + 2));
        pairs.push_back(pair);
    }

    auto table = MakeReservationTable(0);
    RtSharedPtr<XyPathMovePlanner> p = MakeXyPathMovePlanner();
    p->SetMoverId(1);
    // Attaching the environment puts the mover into the frame of part 1. It comes before joining,
    // so that the reservation is made where the mover stands on the floor.
    p->AttachEnvironment(RtSharedPtr<IFreeMoveEnvironment>(env));
    ASSERT_EQ(p->FrameId(), 1u);
    ASSERT_TRUE(p->JoinReservationTable(table).ok);
    CountedCommand off;
    const PlanarCommandResult refused =
        p->PlanMoveToPosition({600, 100, 1, 0}, free_test::Limits(500, 5000, 1e5), off.Ref());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.code, 0x98118193u);
    EXPECT_EQ(pairs[0]->useCount, 0);
    CountedCommand c;
    const PlanarCommandResult r =
        p->PlanMoveToPosition({600, 100, 0x0A000001, 0}, free_test::Limits(500, 5000, 1e5), c.Ref());
    ASSERT_TRUE(r.ok) << std::hex << r.code;
    // Both passages are leased when the move is planned, before the mover has come near either of
    // them.
    EXPECT_EQ(pairs[0]->useCount, 1);
    EXPECT_EQ(pairs[1]->useCount, 1);
    int64_t t = 0;
    uint32_t highest = 1;
    for (int i = 0; i < 5000 && c.State() != kCommandDone; ++i) {
        p->Cycle(t += kMs);
        const PartPose at = p->Pose();
        ASSERT_GE(at.frameId, 1u);
        ASSERT_LE(at.frameId, 3u);
        // Part frames are 240 apart along x, so the frame number gives back the position on the
        // floor: 120 in frame 3 is 120 + 480 = 600.
        const double global = at.x + 240.0 * (at.frameId - 1);
        // The frame of the part under the mover, switched at each border.
        const uint32_t expected = global < 240.0 ? 1u : global < 480.0 ? 2u : 3u;
        // Right at a border rounding may decide for either part, so a band of 0.05 on each side is
        // left out. It is narrow beside the 0.5 that one cycle covers at full speed.
        if (std::fabs(global - 240.0) > 0.05 && std::fabs(global - 480.0) > 0.05) {
            EXPECT_EQ(at.frameId, expected) << global;
        }
        // A passage's lease goes with its crossing.
        if (at.frameId >= 2 && std::fabs(global - 240.0) > 0.05) {
            EXPECT_EQ(pairs[0]->useCount, 0);
        }
        highest = std::max(highest, at.frameId);
    }
    EXPECT_EQ(highest, 3u);
    EXPECT_EQ(c.State(), kCommandDone);
    EXPECT_EQ(p->FrameId(), 3u);
    // The pose is given in the frame of part 3, so the target at 600 reads 600 - 480 = 120.
    EXPECT_NEAR(p->Pose().x, 120.0, 1e-9);
    EXPECT_EQ(p->CurrentPart().Get(), env->parts[2].Get());
    EXPECT_EQ(pairs[1]->useCount, 0);
    // The current reservation stands at the end in the environment.
    EXPECT_NEAR(p->CurrentFootprint()->GetLocalPose().x, 600.0, 1e-9);
    // The parts and their position name each other.
    cs->connectedParts.Clear();
    for (auto& part : env->parts) part->position.Reset();
}

// Parts side by side with no pair between them: a free move may end only on
// the stators of the part it starts on. A target named in the coordinate
// system's frame gets no test of its own, so the path's routing refuses the
// rest with 0x98118183 and nothing is reserved, leased or posted.
TEST(XyPathMovePlannerCrossingTest, WithoutAPairAMoveEndsOnItsOwnPartsStators) {
    // Part 1 covers x from 0 to 480 and part 2 from 480 to 960, both 240 high. So 300 crosses a
    // tile border within part 1, y = 400 lies above both parts, 1100 lies beyond them, and 600 is
    // on part 2, which no passage reaches.
    struct Case {
        const char* name;
        double x, y;
        bool ok;
    } const cases[] = {
        {"on its own part", 300, 100, true},
        {"off every stator", 300, 400, false},
        {"beyond the floor's end", 1100, 100, false},
        {"on the neighbour, no passage", 600, 100, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto env = MakeShared<TwoParts>();
        auto position = MakeSharedInPlace<CoordinateSystem>();
        position->frameId = 0x0A000001;
        for (uint32_t i = 0; i < 2; ++i) {
            auto part = MakePart(i + 1, {480.0 * i, 0.0});
            part->AddTile(0, 0, 240, 240);
            part->AddTile(240, 0, 240, 240);
            part->RefreshOutline();
            part->position = position;
            env->parts.push_back(part);
            position->connectedParts.PushBack(RtSharedPtr<IFloorPart>(part));
        }
        auto table = MakeReservationTable(0);
        RtSharedPtr<XyPathMovePlanner> p = MakeXyPathMovePlanner();
        p->SetMoverId(1);
        p->AttachEnvironment(RtSharedPtr<IFreeMoveEnvironment>(env));
        ASSERT_EQ(p->FrameId(), 1u);
        ASSERT_TRUE(p->JoinReservationTable(table).ok);
        CountedCommand c;
        const PlanarCommandResult r =
            p->PlanMoveToPosition({k.x, k.y, 0x0A000001, 0}, free_test::Limits(500, 5000, 1e5), c.Ref());
        EXPECT_EQ(r.ok, k.ok) << std::hex << r.code;
        if (k.ok) {
            int64_t t = 0;
            for (int i = 0; i < 5000 && c.State() != kCommandDone; ++i) p->Cycle(t += kMs);
            EXPECT_EQ(c.State(), kCommandDone);
            // The frame of part 1 has its origin at the floor's origin, so the pose can be
            // compared with the target directly.
            EXPECT_NEAR(p->Pose().x, k.x, 1e-9);
            EXPECT_EQ(p->FrameId(), 1u);
        } else {
            EXPECT_EQ(r.code, 0x98118183u);
            EXPECT_EQ(r.contextKind, 6u);
            // A refusal leaves the caller's command in its initial state, so the same kind of
            // result must hold for all three refused cases.
            EXPECT_EQ(c.State(), kCommandInit);
            EXPECT_FALSE(p->HasPending());
            EXPECT_FALSE(p->TargetReserved());
            EXPECT_FALSE(p->SweptReserved());
            // The mover stays where it was, its current reservation with it.
            p->Cycle(kMs);
            EXPECT_EQ(p->Pose().x, 100.0);
            EXPECT_EQ(p->FrameId(), 1u);
        }
        // The parts and the coordinate system hold counted pointers to each other, which would
        // keep them alive after the test, so the ring is cut by hand.
        position->connectedParts.Clear();
        for (auto& part : env->parts) part->position.Reset();
    }
}

}  // namespace xy_crossing_test
}  // namespace
