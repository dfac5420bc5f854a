/*
 * Drives a buffered path planner the way a cyclic task would and checks statuses, setpoints and
 * allocations. Commands are enqueued, taken over by ProcessCommands, and then played by one
 * Evaluate per cycle with a steadily rising time. The tests read the outcome from the command
 * statuses, the active job's info and the positions and velocities in the motion state. They cover
 * refused items, a sequence of lines, an arc and a dwell, halts in different situations, and
 * evaluation without allocations.
 */
#include "coordinated/planning/buffered_path_planner.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "coordinated/planning/planning_test_support.h"
#include "ortelia/ortelia.h"
#include "runtime/task_fakes.h"

namespace {
namespace buffered_path_planner_test {

using namespace planning_test;

constexpr double kDt = 0.002;

// Holds one configured planner with its clock and last state. The mutex scope is declared before
// the planner, so it exists when the planner is built and is still there when it is destroyed.
struct Fixture {
    RuntimeMutexScope mutexes;
    Layout xy;
    std::unique_ptr<BufferedPathPlanner> planner = std::make_unique<BufferedPathPlanner>(nullptr);
    CMotionState state;
    double time = 0;

    explicit Fixture(uint32_t perCycle = 10) {
        // A constructor cannot use ASSERT, which returns from the function, so a failed Configure
        // is reported but does not stop the test.
        EXPECT_EQ(planner->Configure(xy.At({0, 0}), Settings(perCycle), xy.options), S_OK_);
    }
    // The time advances before the call, so the first evaluation is at 0.002 and not at 0; time is
    // never reset, so later commands carry on from it.
    HRESULT Step() {
        time += kDt;
        return planner->Evaluate(state, time, 2);
    }
    // The limit is in planner time: 60 s are 30000 cycles. A failed ASSERT leaves only this
    // function, not the test that called it.
    void RunUntilIdle(double limit = 60) {
        for (double end = time + limit; time < end;) {
            ASSERT_EQ(Step(), S_OK_);
            if (planner->GetActiveJobInfo().idle) return;
        }
        FAIL() << "still moving";
    }
};

TEST(BufferedPathPlannerTest, RefusedItemsAndStandingJobs) {
    Fixture f;
    // Asked before the first Evaluate, when no job has run and no blocker is queued.
    EXPECT_FALSE(f.planner->IsStandingStill());
    EXPECT_FALSE(f.planner->ResetTimeBaseIfIdle());
    EXPECT_FALSE(f.planner->ReleaseBlocker(1));
    JobInfoList list;
    // The count starts at 5 to show that the call overwrites it rather than leaving it alone.
    list.count = 5;
    f.planner->GetJobInfoList(list, 10);
    EXPECT_EQ(list.count, 0u);

    // A move to where it stands: a standstill of 0 s, Done.
    RtSharedPtr<CommandStatus> zero = NewStatus();
    MoveSpec still;
    still.targets = {0, 0};
    f.planner->EnqueueCommand(f.xy.Move(still, zero));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    // Taking the move over only makes it Ready; it needs one Evaluate to become Done, even with
    // nothing to travel.
    EXPECT_EQ(StateOf(zero), kCommandReady);
    ASSERT_EQ(f.Step(), S_OK_);
    EXPECT_EQ(StateOf(zero), kCommandDone);
    EXPECT_EQ(ErrorOf(zero), 0);

    struct Refused {
        RtSharedPtr<IPathItem> item;
        HRESULT expected;
    };
    MoveSpec aborting, corner;
    aborting.buffer = kPathBufferAborting;
    aborting.targets = corner.targets = {1, 1};
    corner.transition = kTransitionCornerDistance;
    corner.params = {0.5};
    RtSharedPtr<BlendItem> blend = MakePathItem<BlendItem>();
    // Three reasons to refuse: a kind or transition this planner does not support, an item that
    // needs another mode, and a dwell time that is NaN or negative.
    const Refused cases[] = {
        {f.xy.Move(aborting), kHrPathKindUnsupported}, {f.xy.Move(corner), kHrPathKindUnsupported},
        {Blocker(1), kHrModeUnsupported},          {blend, kHrModeUnsupported},
        {Dwell(std::nan("")), kHrPlannerBadArgument}, {Dwell(-1), kHrPlannerBadArgument},
        {Dwell(1.0, 3, true), kHrPathKindUnsupported},
    };
    for (const Refused& c : cases) {
        // A good dwell is queued behind each refused item to show what happens to the rest of the
        // queue: it is aborted, while the refused item carries the error code that ProcessCommands
        // returns.
        RtSharedPtr<CommandStatus> s = NewStatus(), behind = NewStatus();
        c.item->status = RefOf(s);
        f.planner->EnqueueCommand(c.item);
        f.planner->EnqueueCommand(Dwell(1.0, 4, false, behind));
        EXPECT_EQ(f.planner->ProcessCommands(), c.expected) << c.item->GetKind();
        // An aborting item has aborted nothing queued before it here.
        EXPECT_EQ(ErrorOf(s), int32_t(c.expected));
        EXPECT_EQ(StateOf(behind), kCommandAborted);
    }

    // A dwell of +inf holds until the planner is aborted.
    RtSharedPtr<CommandStatus> forever = NewStatus();
    f.planner->EnqueueCommand(Dwell(INFINITY, 5, false, forever));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    // 100 cycles are 0.2 s, and the dwell is still the active job afterwards.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(f.Step(), S_OK_);
    EXPECT_EQ(StateOf(forever), kCommandReady);
    EXPECT_EQ(f.planner->GetActiveJobInfo().id, 5u);
    f.planner->AbortAll(0, f.xy.At({0, 0}));
    EXPECT_EQ(StateOf(forever), kCommandAborted);
    // The abort changes the status at once, but the active job is seen as idle after the next
    // Evaluate.
    ASSERT_EQ(f.Step(), S_OK_);
    EXPECT_EQ(f.planner->GetActiveJobInfo().idle, 1);
}

// A line and a half circle and a line: every setpoint on its piece of
// geometry, speed within the limit, the end at the target at rest.
TEST(BufferedPathPlannerTest, LinesAndCirclesInSequence) {
    Fixture f;
    const Dynamics dyn{1.5, 3.0, 2.0, 30.0};
    RtSharedPtr<CommandStatus> s1 = NewStatus(), s2 = NewStatus(), s3 = NewStatus(), s4 = NewStatus();
    MoveSpec line1, arc, line2;
    line1.id = 1;
    line1.dyn = dyn;
    line1.targets = {4, 0};
    arc.id = 2;
    arc.dyn = dyn;
    arc.type = kElementCircular;
    arc.circleMode = kCircleAboutCentre;
    arc.arcKind = 0x3001;
    // The arc runs from (4, 0) to (4, 4) about (4, 2), so its radius is 2 and its length 2 pi; the
    // checks below expect the half with x at 4 or more.
    arc.targets = {4, 4};
    arc.aux = {4, 2};
    line2.id = 3;
    line2.dyn = dyn;
    line2.targets = {0, 4};
    f.planner->EnqueueCommand(f.xy.Move(line1, s1));
    f.planner->EnqueueCommand(f.xy.Move(arc, s2));
    // The dwell has id 4 but sits between the arc and the last line, so the jobs run in the order
    // 1, 2, 4, 3. It holds at the arc's end, (4, 4).
    f.planner->EnqueueCommand(Dwell(0.1, 4, false, s4));
    f.planner->EnqueueCommand(f.xy.Move(line2, s3));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);

    // Starts at the configured position, so the very first step is checked for a jump too.
    double previous[2] = {0, 0};
    double maxSpeed = 0;
    bool seen[5] = {};
    // A bound of 20000 cycles, 40 s, ends the loop if the planner never goes idle; the checks on
    // the final position and statuses then fail.
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(f.Step(), S_OK_);
        const JobInfo info = f.planner->GetActiveJobInfo();
        const double x = f.state.position[0], y = f.state.position[1];
        if (info.idle) break;
        // The id indexes seen, which has five entries, so it must be checked before the write
        // below.
        ASSERT_LT(info.id, 5u);
        seen[info.id] = true;
        switch (info.id) {
        case 1:
            EXPECT_NEAR(y, 0.0, 1e-9);
            EXPECT_GE(x, -1e-9);
            EXPECT_LE(x, 4 + 1e-9);
            break;
        case 2:
            // The distance from the centre must equal the radius at every setpoint, so a chord or
            // a drift off the circle would show.
            EXPECT_NEAR(std::hypot(x - 4, y - 2), 2.0, 1e-9);
            EXPECT_GE(x, 4 - 1e-9);
            break;
        case 3:
            EXPECT_NEAR(y, 4.0, 1e-9);
            break;
        case 4:
            EXPECT_NEAR(x, 4.0, 1e-9);
            EXPECT_NEAR(y, 4.0, 1e-9);
            break;
        }
        const double speed = std::hypot(f.state.velocity[0], f.state.velocity[1]);
        maxSpeed = std::fmax(maxSpeed, speed);
        EXPECT_LE(speed, dyn.v + 1e-9);
        // The step is the speed over the cycle, no jump at a hand-over.
        EXPECT_LE(std::hypot(x - previous[0], y - previous[1]), (dyn.v + 1e-9) * kDt);
        previous[0] = x;
        previous[1] = y;
    }
    EXPECT_TRUE(seen[1] && seen[2] && seen[3] && seen[4]);
    // 8 + 2 pi of length at 1.5 at most, plus the dwell.
    EXPECT_GT(f.time, (8 + 2 * M_PI) / dyn.v + 0.1);
    // The limit must also be reached, otherwise a planner that merely crawls would pass the speed
    // checks.
    EXPECT_NEAR(maxSpeed, dyn.v, 1e-3);
    EXPECT_NEAR(f.state.position[0], 0.0, 1e-9);
    EXPECT_NEAR(f.state.position[1], 4.0, 1e-9);
    EXPECT_EQ(f.state.velocity[0], 0.0);
    EXPECT_EQ(f.state.velocity[1], 0.0);
    for (auto& s : {s1, s2, s3, s4}) {
        EXPECT_EQ(StateOf(s), kCommandDone);
        EXPECT_EQ(ErrorOf(s), 0);
    }
}

// The time derivatives of the setpoints by finite differences.
struct Differences {
    double speed = 0, accel = 0, jerk = 0;
};

// Three lines go along x to 3, up to y = 6 and back to x = 0. The halt arrives on the middle one,
// so x has to stay at 3 and the stop has to come before y = 6.
TEST(BufferedPathPlannerTest, HaltDuringTheSecondLineStopsOnThePath) {
    Fixture f;
    const Dynamics dyn{2.0, 4.0, 4.0, 40.0};
    RtSharedPtr<CommandStatus> s1 = NewStatus(), s2 = NewStatus(), s3 = NewStatus(), halt = NewStatus();
    f.planner->EnqueueCommand(f.xy.Move([&] { MoveSpec m; m.id = 1; m.dyn = dyn; m.targets = {3, 0}; return m; }(), s1));
    f.planner->EnqueueCommand(f.xy.Move([&] { MoveSpec m; m.id = 2; m.dyn = dyn; m.targets = {3, 6}; return m; }(), s2));
    f.planner->EnqueueCommand(f.xy.Move([&] { MoveSpec m; m.id = 3; m.dyn = dyn; m.targets = {0, 6}; return m; }(), s3));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    // Into the second line until it runs at full speed.
    while (!(f.planner->GetActiveJobInfo().id == 2 && f.state.velocity[1] > 1.9)) ASSERT_EQ(f.Step(), S_OK_);

    // The halt's deceleration and jerk are those of the maximum dynamics
    // (twice the move's), which bound it.
    const double decel = 8.0, jerk = 80.0;
    // The deceleration is passed as a negative value, the jerk as a positive one.
    f.planner->EnqueueCommand(Halt(-decel, jerk, halt));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    // The running move and the waiting one are both aborted as soon as the halt is processed,
    // before any further Evaluate; the halt itself is Active until the motion has stopped.
    EXPECT_EQ(StateOf(s2), kCommandAborted);
    EXPECT_EQ(StateOf(s3), kCommandAborted);
    EXPECT_EQ(StateOf(halt), kCommandActive);

    // Keeps every y from the moment of the halt on, so the derivatives can be formed afterwards.
    std::vector<double> y{f.state.position[1]};
    const double haltY = y[0];
    for (int i = 0; i < 5000 && !f.planner->GetActiveJobInfo().idle; ++i) {
        ASSERT_EQ(f.Step(), S_OK_);
        EXPECT_NEAR(f.state.position[0], 3.0, 1e-9);
        y.push_back(f.state.position[1]);
    }
    // The loop also ends after 5000 cycles, so this tells a finished stop from a timeout.
    ASSERT_TRUE(f.planner->GetActiveJobInfo().idle);
    EXPECT_EQ(StateOf(halt), kCommandDone);
    EXPECT_EQ(ErrorOf(halt), 0);
    EXPECT_LT(y.back(), 6.0);
    EXPECT_GT(y.back(), haltY);
    EXPECT_EQ(f.state.velocity[1], 0.0);
    // Braking from about 2 at 8 with jerk 80: well inside 0.6 s.
    EXPECT_LT(double(y.size()) * kDt, 0.6);
    // A third difference needs four samples, so the first index that has them is 3.
    for (size_t i = 3; i < y.size(); ++i) {
        const double v = (y[i] - y[i - 1]) / kDt, v1 = (y[i - 1] - y[i - 2]) / kDt, v2 = (y[i - 2] - y[i - 3]) / kDt;
        const double a = (v - v1) / kDt, a1 = (v1 - v2) / kDt;
        // The stop must not swing back: y may only grow or stay.
        EXPECT_GE(v, -1e-9);
        EXPECT_LE(std::fabs(a), decel + 1e-3) << i;
        // Jerk is the change between two neighbouring accelerations over one cycle. Dividing by
        // kDt three times scales rounding errors in y by 1 / 8e-9, about 1.25e8, so the slack is
        // far wider than for the velocity.
        EXPECT_LE(std::fabs(a - a1) / kDt, jerk * 1.01 + 1e-3) << i;
    }
    // Planning goes on from the rest position.
    RtSharedPtr<CommandStatus> after = NewStatus();
    // The start is wherever the halt left the axes, between the corners of the old path, and not
    // the target of any earlier move.
    f.planner->EnqueueCommand(f.xy.Move([&] { MoveSpec m; m.id = 5; m.dyn = dyn; m.targets = {0, 0}; return m; }(), after));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    f.RunUntilIdle();
    EXPECT_EQ(StateOf(after), kCommandDone);
    EXPECT_NEAR(f.state.position[0], 0.0, 1e-9);
    EXPECT_NEAR(f.state.position[1], 0.0, 1e-9);
}

TEST(BufferedPathPlannerTest, HaltDuringADwellAndWithNothingActive) {
    Fixture f;
    RtSharedPtr<CommandStatus> dwell = NewStatus(), next = NewStatus(), idle = NewStatus(), halt = NewStatus();
    f.planner->EnqueueCommand(Halt(-1, 10, idle));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    // With nothing to stop, the halt is Done in ProcessCommands itself, without an Evaluate.
    EXPECT_EQ(StateOf(idle), kCommandDone);

    f.planner->EnqueueCommand(Dwell(5.0, 1, false, dwell));
    f.planner->EnqueueCommand(Dwell(1.0, 2, false, next));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    // 50 cycles are 0.1 s, so the dwell of 5 s is still running when the halt comes.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(f.Step(), S_OK_);
    f.planner->EnqueueCommand(Halt(-1, 10, halt));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    EXPECT_EQ(StateOf(next), kCommandAborted);
    EXPECT_EQ(StateOf(halt), kCommandActive);
    ASSERT_EQ(f.Step(), S_OK_);
    // A dwell has no motion to brake, so a single Evaluate completes the halt.
    EXPECT_EQ(StateOf(halt), kCommandDone);
    EXPECT_EQ(f.planner->GetActiveJobInfo().idle, 1);
}

// The execution task's Evaluate of a running line job allocates nothing, in
// the buffered planner and in the planner base (its plain sequential form).
template <class Planner>
void ExpectEvaluateAllocatesNothing() {
    RuntimeMutexScope mutexes;
    Layout xy;
    auto planner = std::make_unique<Planner>(nullptr);
    ASSERT_EQ(planner->Configure(xy.At({0, 0}), Settings(), xy.options), S_OK_);
    // A target this far away keeps the line running through all 1010 cycles, about 2 s, so no job
    // change falls into the measured part.
    planner->EnqueueCommand(xy.Line({1e7, 1e7}));
    ASSERT_EQ(planner->ProcessCommands(), S_OK_);
    CMotionState state;
    double t = 0;
    // Past the first cycles (the job begins, the state takes its layout).
    for (int i = 0; i < 10; ++i) ASSERT_EQ(planner->Evaluate(state, t += kDt, 2), S_OK_);
    const int64_t before = OrteliaGetMemStats().allocations;
    // The time is advanced inside the call, and continues from the warm-up cycles.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(planner->Evaluate(state, t += kDt, 2), S_OK_);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    // Together with the idle check below, this makes sure the counted cycles belonged to a moving
    // job and not to a planner doing nothing.
    EXPECT_GT(state.position[0], 0.0);
    EXPECT_FALSE(planner->GetActiveJobInfo().idle);
}

TEST(BufferedPathPlannerTest, EvaluateInARunningJobAllocatesNothing) {
    {
        // The trace names the planner type in a failure message from the shared helper; the braces
        // end it before the next type is run.
        SCOPED_TRACE("buffered");
        ExpectEvaluateAllocatesNothing<BufferedPathPlanner>();
    }
    {
        SCOPED_TRACE("sequential");
        ExpectEvaluateAllocatesNothing<SequentialPlanner>();
    }
}

}  // namespace buffered_path_planner_test
}  // namespace
