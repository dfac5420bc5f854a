/*
 * Drives CoordinatePlanner one millisecond cycle at a time and checks its motion against values
 * worked out by hand. A request is checked at once and may finish or be refused in the same call;
 * otherwise it waits as pending until an Update with a later time takes it up. Each command's
 * status shows how it ended, and GetHoldState gives the setpoint reached. The tests cover
 * refusals, position, velocity and push moves, stops, the range check that can refuse further
 * travel, and allocations per cycle.
 */
#include "planar/motion/coordinates/coordinate_planner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "ortelia/ortelia.h"
#include "planar/common/command_ref.h"
#include "planar/support/counting_status.h"
#include "runtime/util/no_value.h"

namespace {

constexpr int64_t kMs = 1000000;
// Chosen so that 100 * 100 / 1000 = 10: speeding up to 10 takes 0.1 s of rising and 0.1 s of
// falling acceleration, and the peak of 100 is touched just for an instant.
constexpr CoordinateDynamics kDyn{10, 100, 100, 1000};
constexpr CoordinateLimits kNoLimits{};

// Answers whatever a test puts in its public fields. With the default push state a push request is
// refused, so a test that wants a push sets that field first.
class TestSource final : public CoordinateStateSource {
public:
    MotionState1D GetCoordinateState() override { return state; }
    RampState GetPushState() override { return push; }
    MotionState1D state{0, 0, 0};
    RampState push{0, 0, -1234567890};
};

// The planner starts at time 0, resting at 5. The source is declared first because the planner's
// initialiser uses it, and now must only grow, since Update ignores times that are not later than
// the last.
struct Fixture : ::testing::Test {
    RtSharedPtr<TestSource> source = MakeSharedInPlace<TestSource>();
    CoordinatePlanner planner{0, 5.0, RtSharedPtr<CoordinateStateSource>(source)};
    int64_t now = 0;
    CoordinateHoldState Step() {
        now += kMs;
        planner.Update(now);
        return planner.GetHoldState();
    }
};

TEST_F(Fixture, UpdateAtOrBeforeTheLastTimeChangesNothing) {
    CountedCommand c;
    ASSERT_TRUE(planner.RequestPositionMove(6.0, kDyn, c.Ref(), kNoLimits));
    // An equal time and an earlier one are both ignored, so the request stays pending until Step
    // brings the first later time.
    planner.Update(0);
    planner.Update(-5);
    EXPECT_TRUE(planner.HasPending());
    EXPECT_EQ(c.State(), kCommandReady);
    EXPECT_EQ(planner.LastTime(), 0);
    Step();
    EXPECT_EQ(c.State(), kCommandActive);
}

TEST_F(Fixture, IdleMoveToTheHeldPositionIsDoneAtOnce) {
    CountedCommand c;
    ASSERT_TRUE(planner.RequestPositionMove(5.0, kDyn, c.Ref(), kNoLimits));
    // Done without any Update: the coordinate already rests at the target, so nothing is left
    // pending.
    EXPECT_EQ(c.State(), kCommandDone);
    EXPECT_EQ(c.Error(), 0);
    EXPECT_FALSE(planner.HasPending());
}

TEST_F(Fixture, ASecondRequestAbortsTheFirstAndBecomesActive) {
    CountedCommand first, second;
    ASSERT_TRUE(planner.RequestPositionMove(7.0, kDyn, first.Ref(), kNoLimits));
    ASSERT_TRUE(planner.RequestVelocityMove(-2.0, kDyn, second.Ref(), kNoLimits));
    // The replaced request ends inside the second request's call, before any cycle, and the count
    // below shows that Step does not end it again.
    EXPECT_EQ(first.State(), kCommandAborted);
    Step();
    EXPECT_EQ(second.State(), kCommandActive);
    EXPECT_EQ(first.status->finals, 1);
}

TEST_F(Fixture, RejectionsByTable) {
    struct Case {
        const char* name;
        int kind;  // 1 position, 2 velocity, 4 push
        double target;
        CoordinateDynamics dyn;
        CoordinateLimits limits;
        uint32_t code;
    };
    // The coordinate is held at 5 throughout. A reserved range of 5.5 to 10 or 6 to 10 is
    // therefore refused although the target 6 lies in it, because the present position does not.
    const Case cases[] = {
        {"velocity above V", 2, 10.0 + 1e-10, kDyn, kNoLimits, 0x98118146},
        {"velocity above V, negative", 2, -10.1, kDyn, kNoLimits, 0x98118146},
        {"target outside limits", 1, 20.0, kDyn, {0, 10, 1}, 0x98118196},
        {"reserved outside limits", 1, 6.0, kDyn, {5.5, 10, 1}, 0x98118182},
        {"velocity reserved outside", 2, 1.0, kDyn, {6, 10, 1}, 0x98118182},
        {"zero jerk", 1, 6.0, {10, 100, 100, 0}, kNoLimits, 0x98118140},
        {"nan velocity", 2, 1.0, {NAN, 100, 100, 1000}, kNoLimits, 0x98118140},
        {"force nan", 4, NAN, kDyn, kNoLimits, 0x98118148},
        {"no push state", 4, 3.0, kDyn, kNoLimits, 0x98118F51},
    };
    for (const auto& c : cases) {
        CountedCommand cmd;
        bool accepted = true;
        if (c.kind == 1) accepted = planner.RequestPositionMove(c.target, c.dyn, cmd.Ref(), c.limits);
        if (c.kind == 2) accepted = planner.RequestVelocityMove(c.target, c.dyn, cmd.Ref(), c.limits);
        if (c.kind == 4) accepted = planner.RequestPush(c.target, 5.0, cmd.Ref());
        EXPECT_FALSE(accepted) << c.name;
        // A refused command ends as Done with an error code, not as Aborted, and the request
        // answers false. Nothing starts, so all cases can share one planner.
        EXPECT_EQ(cmd.State(), kCommandDone) << c.name;
        EXPECT_EQ(uint32_t(cmd.Error()), c.code) << c.name;
        EXPECT_EQ(cmd.Detail().word, kDetailFailed) << c.name;
    }
    // Exactly V, and V within the relative tolerance, pass.
    CountedCommand ok;
    // An excess of 5e-12 on 10 passes, while the table's 1e-10 is refused: the relative tolerance
    // lies between 5e-13 and 1e-11.
    EXPECT_TRUE(planner.RequestVelocityMove(10.0 + 5e-12, kDyn, ok.Ref(), kNoLimits));
}

// An S-curve with V = A^2/J: 0.2 s to full speed over 1 unit, symmetric
// braking, 98 units of cruise: T = 10.2 s, midpoint 50 at speed 10.
TEST_F(Fixture, PositionMoveFollowsTheClosedFormProfile) {
    // Moves the start from 5 to 0, so positions below equal the distance travelled.
    planner.ResetPlannerToStandstill(0, 0.0);
    CountedCommand c;
    ASSERT_TRUE(planner.RequestPositionMove(100.0, kDyn, c.Ref(), kNoLimits));
    CoordinateHoldState s{};
    // The move ends at cycle 10200: 0.2 s of ramp, 98 / 10 = 9.8 s of cruise and 0.2 s of braking.
    // A hundred more cycles show that it stays at rest.
    for (int k = 1; k <= 10300; ++k) {
        s = Step();
        const double t = double(k) * 1e-3;  // the plan starts at the request's cycle, t = 0
        if (k == 200) {
            EXPECT_NEAR(s.position, 1.0, 1e-9);
            EXPECT_NEAR(s.velocity, 10.0, 1e-9);
        }
        if (k == 5100) {
            EXPECT_NEAR(s.position, 50.0, 1e-9);
            EXPECT_NEAR(s.velocity, 10.0, 1e-9);
        }
        if (k == 100) {
            EXPECT_NEAR(s.acceleration, 100.0, 1e-9) << t;
        }
        if (k < 10200) {
            ASSERT_EQ(c.State(), kCommandActive) << k;
        }
    }
    EXPECT_EQ(c.State(), kCommandDone);
    // Exact equality: the end is the target itself, not a sum with rounding left in it.
    EXPECT_EQ(s.position, 100.0);
    EXPECT_EQ(s.velocity, 0.0);
    EXPECT_FALSE(planner.IsActive());
}

TEST_F(Fixture, VelocityMoveKeepsItsEndVelocityAndSweepsAheadAndHaltsAfterwards) {
    CountedCommand v;
    ASSERT_TRUE(planner.RequestVelocityMove(-4.0, kDyn, v.Ref(), kNoLimits));
    CoordinateHoldState s{};
    // One second is well past the ramp of about 0.126 s, so the speed has settled at exactly -4.
    for (int k = 0; k < 1000; ++k) s = Step();
    EXPECT_EQ(s.velocity, -4.0);
    EXPECT_EQ(s.acceleration, 0.0);
    // To 4 with J = 1000 the peak acceleration sqrt(4 J) = 63 stays below A: a
    // jerk triangle of 2 sqrt(4 / J) seconds at mean speed 2. The transition's
    // range, extended by 1e6 in the direction of motion.
    const double ramp = 4.0 * std::sqrt(4.0 / 1000.0);
    // The motion goes downwards, so the upper end stays at the starting position.
    EXPECT_EQ(planner.Swept().highest, 5.0);
    EXPECT_NEAR(planner.Swept().lowest, 5.0 - ramp - 1e6, 1e-6);
    const double p0 = s.position;
    s = Step();
    EXPECT_NEAR(s.position, p0 - 4e-3, 1e-12);
    EXPECT_EQ(v.State(), kCommandActive);

    CountedCommand halt;
    // The halt takes over from the running velocity move, which ends as Aborted rather than Done.
    ASSERT_TRUE(planner.AcceptPlannerCommand(kDyn, halt.Ref()));
    for (int k = 0; k < 1000 && halt.State() != kCommandDone; ++k) s = Step();
    EXPECT_EQ(v.State(), kCommandAborted);
    EXPECT_EQ(halt.State(), kCommandDone);
    EXPECT_EQ(halt.Error(), 0);
    EXPECT_EQ(s.velocity, 0.0);
    // The same triangle back to rest.
    EXPECT_NEAR(s.position, p0 - 4e-3 - ramp, 1e-9);

    CountedCommand idleHalt;
    ASSERT_TRUE(planner.AcceptPlannerCommand(kDyn, idleHalt.Ref()));
    // With the coordinate already at rest, a halt is finished by the request itself.
    EXPECT_EQ(idleHalt.State(), kCommandDone);
}

TEST_F(Fixture, PushHoldsNoValueMarkersAndFinishesWithTheRamp) {
    source->push = {1.0, 0.0, 0};
    CountedCommand p;
    ASSERT_TRUE(planner.RequestPush(3.0, 20.0, p.Ref()));
    Step();
    const CoordinateHoldState h = planner.GetHoldState();
    // Compares bits because a NaN never equals anything, not even itself, and because the exact
    // marker matters here.
    for (double x : {h.velocity, h.acceleration, h.position}) EXPECT_EQ(std::bit_cast<uint64_t>(x), 0x7FF800001CCA11D0ull);
    for (int k = 0; k < 200 && p.State() != kCommandDone; ++k) Step();
    EXPECT_EQ(p.State(), kCommandDone);
    // A move from the push starts from the source's state.
    source->state = {0, 0, 2.0};
    CountedCommand m;
    ASSERT_TRUE(planner.RequestPositionMove(2.5, kDyn, m.Ref(), kNoLimits));
    const CoordinateHoldState s = Step();
    // One cycle at jerk 1000 moves about 1000 * 1e-9 / 6 = 1.7e-7, which the tolerance of 1e-6
    // covers.
    EXPECT_NEAR(s.position, 2.0, 1e-6);
}

TEST_F(Fixture, ImmediateStopReportsItsCodeAndRests) {
    CountedCommand v;
    ASSERT_TRUE(planner.RequestVelocityMove(3.0, kDyn, v.Ref(), kNoLimits));
    for (int k = 0; k < 100; ++k) Step();
    const double p = planner.GetHoldState().position;
    CountedCommand stop;
    planner.RequestImmediateStop(0x4242, stop.Ref());
    // The running move ends inside the stop request, as Done with the given code in the low half
    // of its error. The stop's own command finishes with the next Step.
    EXPECT_EQ(v.State(), kCommandDone);
    EXPECT_EQ(uint32_t(v.Error()), 0x98114242u);
    const CoordinateHoldState s = Step();
    EXPECT_EQ(stop.State(), kCommandDone);
    // There is no braking ramp: the position stays where it was although the coordinate was
    // moving.
    EXPECT_EQ(s.position, p);
    EXPECT_EQ(s.velocity, 0.0);
    EXPECT_FALSE(planner.IsActive());
}

// A range check that refuses every new reservation once the coordinate has
// passed 6: the coordinate brakes along the last admitted stop and rests
// inside the reserved range.
TEST_F(Fixture, RefusedReservationsBrakeInsideTheLastAdmittedRange) {
    // Answers true whenever reserve is 0; otherwise it refuses a range that reaches beyond 6. It
    // is installed before the request, so the move is supervised from its first cycle.
    planner.SetRangeCheck([](ValueRange r, uint8_t reserve) { return reserve == 0 || r.highest <= 6.0; });
    CountedCommand c;
    ASSERT_TRUE(planner.RequestPositionMove(9.0, kDyn, c.Ref(), kNoLimits));
    CoordinateHoldState s{};
    double highest = 0;
    // Unhindered, the 4 units to 9 would take about 0.6 s, so 3 s leave ample time to come to
    // rest.
    for (int k = 0; k < 3000; ++k) {
        s = Step();
        // Tracks the peak, because the final position alone would not show an overshoot.
        highest = std::max(highest, s.position);
    }
    EXPECT_LE(highest, 6.0 + 1e-9);
    EXPECT_LE(planner.Reserved().highest, 6.0 + 1e-9);
    EXPECT_NEAR(s.velocity, 0.0, 1e-12);
    EXPECT_NE(c.State(), kCommandDone);  // the target was never reached
}

// The planner steps every execution cycle, moving and under a range check
// alike: neither may allocate.
TEST(CoordinatePlannerCycle, MovingAndSupervisedUpdatesAllocateNothing) {
    for (const bool supervised : {false, true}) {
        SCOPED_TRACE(supervised ? "supervised" : "moving");
        CoordinatePlanner planner(0, 0.0, RtSharedPtr<CoordinateStateSource>());
        if (supervised)
            planner.SetRangeCheck([](ValueRange r, uint8_t) { return r.highest <= 2e9; });
        const CoordinateLimits limits = supervised ? CoordinateLimits{-1e10, 1e10, 1} : CoordinateLimits{};
        // At no more than 10 per second the 510 cycles cover about 5 units of the 1e9, so the move
        // is still running in every measured cycle. The supervised pass accepts ranges up to 2e9,
        // above the target.
        ASSERT_TRUE(planner.RequestPositionMove(
            1e9, kDyn, CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0), limits));
        int64_t now = 0;
        // Ten cycles first, so the request is taken up and any one-time allocation is over before
        // counting starts.
        for (int i = 0; i < 10; ++i) planner.Update(now += kMs);
        const int64_t before = OrteliaGetMemStats().allocations;
        for (int i = 0; i < 500; ++i) planner.Update(now += kMs);
        EXPECT_EQ(OrteliaGetMemStats().allocations, before);
        // Confirms that the measured cycles really moved the coordinate.
        EXPECT_GT(planner.GetHoldState().position, 0.0);
    }
}

}  // namespace
