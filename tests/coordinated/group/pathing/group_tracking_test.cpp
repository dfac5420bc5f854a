// Frame tracking through the planner host: a started tracking shifts the
// group's setpoints by the controller's commanded offset, a halt stops the
// offset too before the halt completes, and a coordinate transform set while
// tracking is reached within the limits that stand before it completes.
#include <gtest/gtest.h>

#include <cmath>

#include "coordinated/group/pathing/path_test_support.h"
#include "coordinated/group/tracking/tracking_test_support.h"
#include "charts/classes/chart_factory.h"
#include "runtime/task_fakes.h"

namespace {

using namespace path_test;

class TrackingInGroup : public ::testing::Test, public PathGroup {
protected:
    // A frame moving along x at 0.5, tracked from where the group stands.
    void StartTracking() {
        EnableXY();
        for (int i = 0; i < 5; ++i) DrivenCycle();
        source = MakeShared<tracking_test::LinearFrameSource>();
        source->v0 = 0.5;
        TrackingStartRequest job;
        job.source = source;
        job.limitMode = kTrackingLimitsUnscaled;
        job.offsetMode = kTrackingOffsetNoJump;
        job.limits = LimitBox{-1, 1, -2, 2, -10, 10};
        job.tolerance = 1e-6;
        Core().Planner().StartTracking(job);
        ASSERT_TRUE(Core().Planner().Tracker().Tracking());
    }
    const FrameTrackingGenerator& Generator() { return *Core().Planner().Tracker().Controller().Generator(); }
    double Dt() const { return double(met.cycle) / 1e9; }

    RtSharedPtr<tracking_test::LinearFrameSource> source;
};

TEST_F(TrackingInGroup, AStartedTrackingShiftsTheSetpointsByTheOffset) {
    StartTracking();
    double previous = Core().Setpoint(0).position;
    bool synchronised = false;
    for (int i = 0; i < 4000; ++i) {
        DrivenCycle();
        // The group stands on its path: what moves is the offset alone.
        const Vec3 offset = Generator().CommandedPosition();
        ASSERT_NEAR(Core().Setpoint(0).position, offset.x, 1e-9) << i;
        ASSERT_NEAR(Core().Setpoint(1).position, 0.0, 1e-12) << i;
        const double x = Core().Setpoint(0).position;
        ASSERT_LE((x - previous) / Dt(), 1.0 + 1e-9) << i;
        previous = x;
        synchronised = Core().Planner().Tracker().Controller().Synchronised();
        if (synchronised && i > 10) break;
    }
    ASSERT_TRUE(synchronised);
    // In sync the setpoints move with the frame, position and velocity.
    for (int i = 0; i < 50; ++i) DrivenCycle();
    const double x0 = Core().Setpoint(0).position;
    DrivenCycle();
    EXPECT_NEAR((Core().Setpoint(0).position - x0) / Dt(), 0.5, 1e-6);
    EXPECT_NEAR(Core().Setpoint(0).velocity, 0.5, 1e-6);
    // A planner change waits for the tracking to end.
    EXPECT_EQ(uint32_t(Core().Planner().SelectPlanner(kPlannerBuffered)), 0x98110712u);
    // Following a frame that never completes the group is in motion.
    EXPECT_EQ(Reported(), kReportedMoving);
}

TEST_F(TrackingInGroup, AHaltStopsTheOffsetBeforeItCompletes) {
    StartTracking();
    for (int i = 0; i < 2000; ++i) DrivenCycle();
    ASSERT_GT(Core().Setpoint(0).velocity, 0.4);
    TestRequesterCommand* halt = Command(46, 32);
    halt->SetPayload(GroupHaltPayload{1000, 10000, 0, {}});
    ASSERT_EQ(Mpt(halt), 0);
    int n = 0;
    while (Progress(halt).first != 3 && n < 5000) DrivenCycle(), ++n;
    EXPECT_EQ(Progress(halt), (std::pair<uint32_t, int32_t>{3, 0}));
    // The offset came to rest and stays where it stopped.
    EXPECT_NEAR(Core().Setpoint(0).velocity, 0.0, 1e-9);
    const double x = Core().Setpoint(0).position;
    EXPECT_GT(x, 0.5);
    for (int i = 0; i < 20; ++i) DrivenCycle();
    EXPECT_NEAR(Core().Setpoint(0).position, x, 1e-9);
}

TEST_F(TrackingInGroup, ACoordinateTransformWhileTrackingIsReachedWithinTheLimits) {
    StartTracking();
    for (int i = 0; i < 2000; ++i) DrivenCycle();
    ASSERT_GT(Core().Setpoint(0).velocity, 0.4);
    // The new frame stands: the offset comes to rest on it within the
    // limits that stand (no step), and only then the command completes.
    TestRequesterCommand* transform = Command(58, 16);
    transform->SetPayload(uint64_t(0));
    ASSERT_EQ(Mpt(transform), 0);
    EXPECT_EQ(Progress(transform).first, uint32_t(kCommandActive));
    double previous = Core().Setpoint(0).velocity;
    int n = 0;
    while (Progress(transform).first != 3 && n < 10000) {
        DrivenCycle(), ++n;
        const double v = Core().Setpoint(0).velocity;
        ASSERT_LE(std::fabs(v - previous) / Dt(), 2.0 + 1e-9) << n;
        previous = v;
    }
    EXPECT_GT(n, 100);
    EXPECT_EQ(Progress(transform), (std::pair<uint32_t, int32_t>{3, 0}));
    EXPECT_NEAR(Core().Setpoint(0).velocity, 0.0, 1e-9);
    const double x = Core().Setpoint(0).position;
    for (int i = 0; i < 20; ++i) DrivenCycle();
    EXPECT_NEAR(Core().Setpoint(0).position, x, 1e-9);
    // Synchronised to a frame that stands: nothing is pending.
    EXPECT_EQ(Reported(), kReportedStandby);
}

}  // namespace

namespace {

// A tracking that hands over one displacement at its first correction.
class OneDisplacement final : public IGroupTracking {
public:
    void Reset() override {}
    void SetChart(RtSharedPtr<CMcsChart>) override {}
    bool Tracking() const override { return tracking; }
    bool AllowsPlannerChange() const override { return true; }
    bool MotionPending() override { return false; }
    HRESULT ApplyToState(int64_t, CMotionState&, double, const PositionSet&) override { return S_OK_; }
    void Start(const TrackingStartRequest&, RtSharedPtr<ChartFrameOffset>&) override {}
    void RequestStop(const StatusRef&, RtSharedPtr<ChartFrameOffset>&) override {}
    Vec3 TakeDisplacement() override {
        ++taken;
        const Vec3 d = displacement;
        displacement = {0, 0, 0};
        return d;
    }
    bool tracking = false;
    int taken = 0;
    Vec3 displacement{0.25, -0.5, 0};
};

// A group with a transformation (an XY chart with a three-coordinate ACS
// chart standing in for the joints): every tenth cycle the tracked offset
// moves into the planned motion and into the coordinate transform, so a
// target given after the correction lands where one given before would.
TEST(TrackingCorrection, TheOffsetMovesIntoThePlannedMotionAndTheTransform) {
    RuntimeMutexScope mutexes;
    MutexHandle mutex{};
    GroupPlannerHost host(nullptr, &mutex);
    OneDisplacement tracking;
    host.SetTracking(&tracking);
    GroupLayout layout;
    layout.optionWord = kChartXY;
    layout.mcsChart = CreateMcsChart(kChartXY);
    layout.acsChart = CreateMcsChart(kChartXYZ);
    layout.mcsCount = 2;
    layout.acsCount = 3;
    const AxisSetpointEntry standing[5] = {};
    const double scale[2] = {1, 1};
    const GroupPlanningStart start{0, standing, 5, kPlannerSegmentBlend, 20, 3, 0, 0, 0, 1e-3, 4e-3, 0.0, &layout,
                                   scale};
    ASSERT_EQ(host.StartPlanning(start), S_OK_);
    GroupPositionLimit range[5];
    DynamicLimits defaults[5], maxima[5];
    for (int i = 0; i < 5; ++i) {
        range[i] = {-1000, 1000};
        defaults[i] = {100, 1000, 1000, 10000};
        maxima[i] = {200, 2000, 2000, 20000};
    }
    ASSERT_EQ(host.SetAxisLimits(GroupAxisLimits{range, defaults, maxima, 5}), S_OK_);
    Frame3x4 frame = kIdentityFrame;
    frame.t = {1, 2, 0};
    host.SetCoordinateTransform(frame, StatusRef{});
    tracking.tracking = true;
    int64_t now = 0;
    auto cycles = [&](int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(host.EvaluatePathCycle(now += 1000000), S_OK_);
    };
    auto line = [&](double x, double y, uint32_t id) {
        MoveSpec s;
        s.id = id;
        s.dyn = {100, 1000, 1000, 10000};
        s.targets = {x, y};
        ASSERT_EQ(host.AppendPathMove(planning_test::BuildElement(s), StatusRef{}), S_OK_);
        ASSERT_EQ(host.ProcessCommands(), S_OK_);
    };
    ASSERT_NO_FATAL_FAILURE(line(3, 0, 1));
    ASSERT_NO_FATAL_FAILURE(cycles(20));
    EXPECT_GE(tracking.taken, 1);
    const Vec3 t = host.CoordinateTransform()->OffsetFrame().t;
    EXPECT_EQ(t.x, 1.25);
    EXPECT_EQ(t.y, 1.5);
    // Another line given in the same frame, after the correction.
    ASSERT_NO_FATAL_FAILURE(line(3, 4, 2));
    ASSERT_NO_FATAL_FAILURE(cycles(3000));
    ASSERT_TRUE(host.ActiveJobInfo().idle);
    EXPECT_NEAR(host.State().position[0], 3 + 1.25, 1e-9);
    EXPECT_NEAR(host.State().position[1], 4 + 1.5, 1e-9);
}

}  // namespace
