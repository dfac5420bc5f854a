// Frame tracking through the planner host: a started tracking shifts the
// group's setpoints by the controller's commanded offset, a halt stops the
// offset too before the halt completes, and a coordinate transform set while
// tracking is reached within the limits that stand before it completes.
#include <gtest/gtest.h>

#include <cmath>

#include "coordinated/group/pathing/path_test_support.h"
#include "coordinated/group/tracking/tracking_test_support.h"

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
