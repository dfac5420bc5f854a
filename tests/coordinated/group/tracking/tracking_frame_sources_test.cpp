/*
 * Feeds scripted master axes into the conveyor and point frame sources and compares each sampled
 * pose, velocity and acceleration with values worked out by hand. A sample reads the axes at the
 * given time, takes their travel from a reference position, shifts the initial pose by it and
 * turns the result by the tracked object's pose. The expected frames come from the support
 * header's own Product and Rot, so an error in the frame algebra cannot cancel itself out. The
 * remaining cases pin which error code each missing or failing input gives.
 */
#include <gtest/gtest.h>

#include "coordinated/group/tracking/tracking_frame_sources.h"
#include "coordinated/group/tracking/tracking_test_support.h"
#include "runtime/containers/rt_shared_ptr.h"

namespace frame_sources_test {

using namespace tracking_test;

struct Conveyor {
    RtSharedPtr<FakeAxis> axis = MakeShared<FakeAxis>();
    RtSharedPtr<FakeAxisReference> ref = MakeShared<FakeAxisReference>();
    // Held by value: its Release only counts down and deletes nothing, so the count can still be
    // read after a source has let go.
    FakeTrackedObject object;

    // The source takes over one reference to the object and releases it, so one is added first.
    // The count goes from 1 to 2 and is back at 1 when Make returns.
    RtSharedPtr<ConveyorFrameSource> Make(const Frame3x4& initial, double masterRefPos) {
        object.AddRef();
        return MakeShared<ConveyorFrameSource>(RtSharedPtr<AxisPositionSource>(axis),
                                               RtSharedPtr<TrackingAxisReference>(ref), initial, masterRefPos,
                                               Subscription(), &object);
    }
};

// Has both a rotation and an offset, so multiplying base and initial pose in the wrong order would
// show up in the translation.
const Frame3x4 kInitial = RotationAboutZ(0.3, {0.4, -0.2, 0.1});

TEST(ConveyorFrameSource, AtTheReferencePositionItIsBaseTimesInitialMovingWithTheBelt) {
    Conveyor c;
    c.object.pose = RotationAboutZ(0.7, {1.0, 2.0, 0.5});
    c.axis->MoveWith(3.0, 0.8, 0.25);  // at t = 0: position 3, velocity 0.8
    const RtSharedPtr<ConveyorFrameSource> src = c.Make(kInitial, 3.0);
    // The pose has been asked for once by the time the source exists, before any sample is taken.
    EXPECT_EQ(c.object.poseQueries, 1);
    EXPECT_EQ(c.object.refs, 1);  // the handed-over reference was released

    FrameState f{};
    ASSERT_EQ(src->Sample(0, f), S_OK_);
    ExpectFrameNear(f.pose, Product(c.object.pose, kInitial), 1e-14);
    // The belt moves along the base frame's x axis.
    ExpectNear(f.vel.v, Rot(c.object.pose, {0.8, 0, 0}), 1e-14);
    ExpectNear(f.acc.v, Rot(c.object.pose, {0.25, 0, 0}), 1e-14);
    // Zero tolerance: belt motion is pure translation, so the angular parts must be exactly zero.
    ExpectNear(f.vel.w, {0, 0, 0}, 0);
    ExpectNear(f.acc.w, {0, 0, 0}, 0);
    EXPECT_FALSE(src->IsComplete());
}

TEST(ConveyorFrameSource, BeltTravelMovesTheInitialPoseAlongX) {
    Conveyor c;
    c.axis->MoveWith(2.5, 0, 0);
    const RtSharedPtr<ConveyorFrameSource> src = c.Make(kInitial, 2.0);
    FrameState f{};
    ASSERT_EQ(src->Sample(0, f), S_OK_);
    Frame3x4 expected = kInitial;
    // Travel is 2.5 - 2.0 = 0.5. It is added along the base's x axis, not along the x axis of the
    // initial pose, which is itself turned by 0.3 rad.
    expected.t.x += 0.5;
    ExpectFrameNear(f.pose, expected, 1e-15);
}

TEST(ConveyorFrameSource, ABaseTurnedAQuarterAboutZTurnsTheBeltIntoY) {
    Conveyor c;
    c.object.pose = RotationAboutZ(kPi / 2, {0, 0, 0});
    c.axis->MoveWith(1.0, 0.6, 0);
    const RtSharedPtr<ConveyorFrameSource> src = c.Make(kIdentityFrame, 0.0);
    // With an identity initial pose and reference position 0, the travel is the axis position
    // itself: 1.0 + 0.6 * 0.5 = 1.3, which the quarter turn carries from x into y.
    FrameState f{};
    ASSERT_EQ(src->Sample(Ns(0.5), f), S_OK_);  // position 1.3 at t = 0.5
    Frame3x4 moved = kIdentityFrame;
    moved.t.x = 1.3;
    ExpectFrameNear(f.pose, Product(c.object.pose, moved), 1e-14);
    EXPECT_NEAR(f.pose.t.y, 1.3, 1e-14);
    ExpectNear(f.vel.v, {0, 0.6, 0}, 1e-15);
}

TEST(ConveyorFrameSource, FailuresByCause) {
    struct Case {
        const char* what;
        bool withAxis;
        bool withRef;
        uint16_t state;
        HRESULT axisFailure;
        HRESULT expected;
    };
    // State 8 is the fake reference's default, with which the other tests sample successfully.
    // Each row departs from that working setup in one respect, so the code returned can be tied to
    // a single cause.
    const Case cases[] = {
        {"no position source", false, true, 8, 0, kHrTrackingNoSource},
        {"no axis reference", true, false, 8, 0, kHrTrackingAxisLost},
        {"axis reference in state 4", true, true, 4, 0, kHrTrackingAxisLost},
        {"the axis cannot be sampled", true, true, 8, Hr(0x98110777u), Hr(0x98110777u)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RtSharedPtr<FakeAxis> axis = MakeShared<FakeAxis>();
        axis->failWith = k.axisFailure;
        RtSharedPtr<FakeAxisReference> ref = MakeShared<FakeAxisReference>();
        ref->state = k.state;
        ConveyorFrameSource src(k.withAxis ? RtSharedPtr<AxisPositionSource>(axis) : RtSharedPtr<AxisPositionSource>(),
                                k.withRef ? RtSharedPtr<TrackingAxisReference>(ref)
                                          : RtSharedPtr<TrackingAxisReference>(),
                                kIdentityFrame, 0.0, Subscription(), nullptr);
        FrameState f{};
        // The axis's own failure code must come through unchanged, not be replaced by a tracking
        // code.
        EXPECT_EQ(src.Sample(0, f), k.expected);
        // A failed sample does not count as the end of the motion.
        EXPECT_FALSE(src.IsComplete());
    }
}

TEST(AxesPointSource, MissingMastersContributeZeros) {
    RtSharedPtr<FakeAxis> z = MakeShared<FakeAxis>();
    z->MoveWith(0.5, -0.2, 0.1);
    // Only the third master is present. After one second it stands at 0.5 - 0.2 + 0.1 / 2 = 0.35
    // with velocity -0.2 + 0.1 = -0.1, while the absent x and y read as zero and leave the sample
    // valid.
    AxesPointSource only{RtSharedPtr<AxisPositionSource>{}, RtSharedPtr<AxisPositionSource>{},
                         RtSharedPtr<AxisPositionSource>(z), RtSharedPtr<TrackingAxisReference>{}};
    PointSample s{};
    only.Sample(s, Ns(1.0));
    ASSERT_TRUE(s.valid);
    ExpectNear(s.position, {0, 0, 0.5 - 0.2 + 0.05}, 1e-15);
    ExpectNear(s.velocity, {0, 0, -0.1}, 1e-15);
    ExpectNear(s.acceleration, {0, 0, 0.1}, 1e-15);
    ExpectNear(s.jerk, {0, 0, 0}, 0);
    EXPECT_FALSE(only.IsComplete());
}

TEST(AxesPointSource, NoMasterOrAFailingMasterMakesTheSampleInvalid) {
    AxesPointSource none{RtSharedPtr<AxisPositionSource>{}, RtSharedPtr<AxisPositionSource>{},
                         RtSharedPtr<AxisPositionSource>{}, RtSharedPtr<TrackingAxisReference>{}};
    PointSample s{};
    none.Sample(s, 0);
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.code, kHrTrackingNoSource);

    // Unlike an absent master, one that is present but fails spoils the whole sample, even though
    // x answers normally. The sample struct is reused, so the code left by the previous call has
    // to be overwritten.
    RtSharedPtr<FakeAxis> x = MakeShared<FakeAxis>(), y = MakeShared<FakeAxis>();
    y->failWith = Hr(0x98110123u);
    AxesPointSource failing{RtSharedPtr<AxisPositionSource>(x), RtSharedPtr<AxisPositionSource>(y),
                            RtSharedPtr<AxisPositionSource>{}, RtSharedPtr<TrackingAxisReference>{}};
    failing.Sample(s, 0);
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.code, Hr(0x98110123u));
}

TEST(PointFrameSource, ThePointMovesTheInitialPoseFromTheReferencePoint) {
    RtSharedPtr<FakeAxis> x = MakeShared<FakeAxis>(), y = MakeShared<FakeAxis>(), z = MakeShared<FakeAxis>();
    // At t = 2 the y master, for example, is at 2.0 - 0.4 * 4 / 2 = 1.2 with velocity -0.4 * 2 =
    // -0.8.
    x->MoveWith(1.0, 0.3, 0.0);
    y->MoveWith(2.0, 0.0, -0.4);
    z->MoveWith(-1.0, 0.1, 0.2);
    RtSharedPtr<FakeAxisReference> ref = MakeShared<FakeAxisReference>();
    RtSharedPtr<AxesPointSource> point = MakeShared<AxesPointSource>(
        RtSharedPtr<AxisPositionSource>(x), RtSharedPtr<AxisPositionSource>(y), RtSharedPtr<AxisPositionSource>(z),
        RtSharedPtr<TrackingAxisReference>(ref));
    FakeTrackedObject object;
    object.pose = RotationAboutZ(-0.4, {0.2, 0.3, 0.4});
    object.AddRef();
    Subscription links[3];
    // The reference point equals the masters' positions at t = 0, so the pose shift is purely the
    // travel since then.
    PointFrameSource src(point, RtSharedPtr<TrackingAxisReference>(ref), kInitial, {1.0, 2.0, -1.0}, links, 3,
                         &object);
    EXPECT_EQ(object.refs, 1);

    FrameState f{};
    ASSERT_EQ(src.Sample(Ns(2.0), f), S_OK_);
    // Masters at (1.6, 1.2, -0.4): the pose moves by (0.6, -0.8, 0.6).
    Frame3x4 moved = kInitial;
    moved.t = moved.t + Vec3{0.6, -0.8, 0.6};
    ExpectFrameNear(f.pose, Product(object.pose, moved), 1e-14);
    ExpectNear(f.vel.v, Rot(object.pose, {0.3, -0.8, 0.5}), 1e-14);
    ExpectNear(f.acc.v, Rot(object.pose, {0.0, -0.4, 0.2}), 1e-14);
    EXPECT_FALSE(src.IsComplete());

    // The reference is shared with the source already built, so this change reaches the next
    // sample: the state is looked at again after a successful one.
    ref->state = kTrackingAxisStateLost;
    EXPECT_EQ(src.Sample(0, f), kHrTrackingAxisLost);
    // The reference is still in the lost state here, yet the expected code is the one for a
    // missing source: that check takes precedence over the axis state.
    PointFrameSource empty(RtSharedPtr<AxesPointSource>(), RtSharedPtr<TrackingAxisReference>(ref), kInitial,
                           {0, 0, 0}, nullptr, 0, nullptr);
    EXPECT_EQ(empty.Sample(0, f), kHrTrackingNoSource);
}

}  // namespace frame_sources_test
