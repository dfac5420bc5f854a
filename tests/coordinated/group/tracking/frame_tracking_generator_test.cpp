/*
 * Drives the generator that commands an offset following a moving frame through start, cyclic
 * update, loss of the frame and rebasing. StartTracking takes the request and the tool point and
 * writes the starting frame; UpdateTracking is then called with increasing absolute times and
 * returns the commanded motion and an in-sync flag. Mode, limits and time scale stay in the
 * generator from one start to the next, so a later request can replace part of them. Rebase moves
 * the origin of both commanded and target position, so whoever needs the total offset has to add
 * up the vectors it returns.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "coordinated/group/tracking/frame_tracking_generator.h"
#include "coordinated/group/tracking/tracking_test_support.h"

namespace generator_test {

using namespace tracking_test;

// Six different magnitudes, so that a swapped bound or a wrong power of the scale changes the
// result.
constexpr LimitBox kLimits{-1, 2, -3, 4, -5, 6};

void ExpectBox(const LimitBox& got, const LimitBox& want) {
    EXPECT_DOUBLE_EQ(got.vmin, want.vmin);
    EXPECT_DOUBLE_EQ(got.vmax, want.vmax);
    EXPECT_DOUBLE_EQ(got.amin, want.amin);
    EXPECT_DOUBLE_EQ(got.amax, want.amax);
    EXPECT_DOUBLE_EQ(got.jmin, want.jmin);
    EXPECT_DOUBLE_EQ(got.jmax, want.jmax);
}

TrackingStartRequest Request(RtSharedPtr<TrackingFrameSource> source, uint16_t offsetMode, double tolerance = 1e-6) {
    TrackingStartRequest r;
    r.source = std::move(source);
    r.limitMode = kTrackingLimitsUnscaled;
    r.offsetMode = offsetMode;
    r.limits = {-1, 1, -2, 2, -10, 10};
    r.tolerance = tolerance;
    return r;
}

// In mode 2 velocity scales with |s|, acceleration with s^2 and jerk with |s|^3, and a negative
// scale mirrors each pair. For s = -2 the velocity range [-1, 2] becomes [-4, 2], acceleration
// [-3, 4] becomes [-16, 12] and jerk [-5, 6] becomes [-48, 40]. Other modes ignore the scale.
TEST(TrackingLimitMode, ScalesAndMirrorsInModeTwoOnly) {
    struct Case {
        uint32_t mode;
        double scale;
        LimitBox expected;
    };
    const Case cases[] = {
        {2, -2.0, {-4, 2, -16, 12, -48, 40}},
        {2, 0.5, {-0.5, 1, -0.75, 1, -0.625, 0.75}},
        {2, 1.0, kLimits},
        {1, -2.0, kLimits},
        {0, 3.0, kLimits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " scale " << c.scale);
        ExpectBox(ApplyTrackingLimitMode(kLimits, c.mode, c.scale), c.expected);
        // The generator applies the same when its scale is set.
        FrameTrackingGenerator g;
        TrackingStartRequest r;
        r.limitMode = c.mode;
        r.limits = kLimits;
        Frame3x4 f;
        ASSERT_EQ(g.StartTracking(0, r, f, {0, 0, 0}), S_OK_);
        // Set after the start and read back without an update between, so setting the scale must
        // itself recompute the scaled limits.
        g.SetTimeScale(c.scale);
        ExpectBox(g.ScaledLimits(), c.expected);
    }
}

TEST(TrackingStartRequest, KeepsTheModeOnThreeAndTheLimitsThatAreNotFinite) {
    FrameTrackingGenerator g;
    EXPECT_EQ(g.LimitMode(), 1u);
    EXPECT_EQ(g.TimeScale(), 1.0);
    TrackingStartRequest r;
    r.limitMode = 2;
    r.limits = kLimits;
    Frame3x4 f;
    ASSERT_EQ(g.StartTracking(0, r, f, {0, 0, 0}), S_OK_);
    g.SetTimeScale(-2.0);

    r.limitMode = kTrackingLimitsKeep;
    // Just 3 and -7 are finite and replace vmax and jmin; the other four keep their earlier
    // values. The scale -2 also survives this second start, which makes the scaled box {-6, 2,
    // -16, 12, -48, 56}.
    r.limits = {NAN, 3, INFINITY, -INFINITY, -7, NAN};
    ASSERT_EQ(g.StartTracking(0, r, f, {0, 0, 0}), S_OK_);
    EXPECT_EQ(g.LimitMode(), 2u);
    ExpectBox(g.Limits(), {-1, 3, -3, 4, -7, 6});
    ExpectBox(g.ScaledLimits(), ApplyTrackingLimitMode({-1, 3, -3, 4, -7, 6}, 2, -2.0));

    // A NaN scale keeps the scale and the scaled limits.
    g.SetTimeScale(NAN);
    EXPECT_EQ(g.TimeScale(), -2.0);
    ExpectBox(g.ScaledLimits(), ApplyTrackingLimitMode({-1, 3, -3, 4, -7, 6}, 2, -2.0));
}

TEST(TrackingStart, AnUnknownOffsetModeIsRefused) {
    FrameTrackingGenerator g;
    Frame3x4 f;
    // The request has no source either, so an unknown mode is refused even when there is no frame
    // to track.
    EXPECT_EQ(g.StartTracking(0, Request({}, 2), f, {0, 0, 0}), kHrTrackingOffsetMode);
}

TEST(TrackingStart, FromTheReferencePointTheTargetJumpsAlongTheFrameXOnly) {
    RtSharedPtr<LinearFrameSource> src = MakeShared<LinearFrameSource>();
    src->start = RotationAboutZ(0.5, {2.0, 1.0, 0.3});
    src->direction = Column(src->start.R, 0);
    src->v0 = 0.2;
    FrameTrackingGenerator g;
    const Vec3 tool{0.5, -0.7, 0.9};
    Frame3x4 f;
    ASSERT_EQ(g.StartTracking(0, Request(src, kTrackingOffsetFromReference), f, tool), S_OK_);
    const Vec3 x = Column(src->start.R, 0);
    const Vec3 D = src->start.t;
    // The first term removes the tool's part along x, the second the part of the frame origin D
    // across x. Target minus offset is therefore D, and the frame written has its origin at
    // -offset. Here Dot(x, tool) is about 0.103 and Dot(D, x) about 2.235, so the target lies
    // about 2.131 along x.
    const Vec3 offset = (-Dot(x, tool)) * x - (D - Dot(D, x) * x);
    ExpectNear(g.Offset(), offset, 1e-15);
    ExpectNear(g.TargetPosition(), (Dot(D, x) - Dot(x, tool)) * x, 1e-15);
    ExpectFrameNear(f, {src->start.R, (-1.0) * offset}, 1e-15);
}

// StartTracking is not called: a fresh generator can be updated, reports being in sync and
// commands zero. With no gap between target and offset there is no direction to move along, hence
// zero axes.
TEST(TrackingUpdate, ATargetAtRestOnTheCommandedOffsetGivesNoDirection) {
    FrameTrackingGenerator g;
    TrackingUpdate u{};
    uint8_t sync = 0;
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(g.UpdateTracking(Ns(0.01 * k), u, sync), S_OK_);
        EXPECT_EQ(g.AxisCount(), 0u);
        EXPECT_EQ(sync, 1);
        ExpectNear(u.position, {0, 0, 0}, 0);
        ExpectNear(u.velocity, {0, 0, 0}, 0);
    }
    ExpectNear(g.Offset(), {0, 0, 0}, 0);
}

// Runs a generator on a moving frame; returns the commanded offset of each
// cycle.
struct GeneratorRun {
    FrameTrackingGenerator g;
    TrackingUpdate u{};
    uint8_t sync = 0;
    // `t` is the absolute time in seconds, not a step; `u` and `sync` keep the last cycle's values
    // for the test to read.
    HRESULT Step(double t) { return g.UpdateTracking(Ns(t), u, sync); }
};

TEST(TrackingUpdate, WithDirectFollowASynchronisedOffsetIsTheTargetEveryCycle) {
    RtSharedPtr<LinearFrameSource> src = MakeShared<LinearFrameSource>();
    src->v0 = 0.3;
    src->a = 0.05;
    GeneratorRun r;
    TrackingStartRequest req = Request(src, kTrackingOffsetNoJump, 1e-4);
    req.directFollow = 1;
    Frame3x4 f;
    ASSERT_EQ(r.g.StartTracking(0, req, f, {0, 0, 0}), S_OK_);
    // Synchronised within the tolerance first; once the catch-up has ended
    // the offset holds on the target.
    int held = 0;
    for (int k = 1; k <= 400; ++k) {
        ASSERT_EQ(r.Step(0.01 * k), S_OK_);
        const bool onTarget = r.u.position.x == r.g.TargetPosition().x;
        // Cycles before the first exact match are skipped. From then on `held` is above 0, so a
        // later miss is not skipped and fails the checks below.
        if (held == 0 && !onTarget) continue;
        ++held;
        EXPECT_TRUE(r.sync) << k;
        ExpectNear(r.u.position, r.g.TargetPosition(), 0);
        ExpectNear(r.u.velocity, src->Velocity(0.01 * k), 1e-15);
        // Zero although the frame accelerates, because its acceleration is constant.
        ExpectNear(r.u.jerk, {0, 0, 0}, 0);
    }
    // More than 300 of 400 cycles means that the target was reached by cycle 100, one second after
    // the start.
    EXPECT_GT(held, 300);
}

TEST(TrackingUpdate, ALostFrameEndsTrackingAndBringsTheOffsetToRest) {
    RtSharedPtr<LinearFrameSource> src = MakeShared<LinearFrameSource>();
    src->v0 = 0.5;
    GeneratorRun r;
    Frame3x4 f;
    ASSERT_EQ(r.g.StartTracking(0, Request(src, kTrackingOffsetNoJump), f, {0, 0, 0}), S_OK_);
    for (int k = 1; k <= 300; ++k) ASSERT_EQ(r.Step(0.01 * k), S_OK_);
    ASSERT_TRUE(r.sync);
    EXPECT_NEAR(r.u.velocity.x, 0.5, 1e-12);

    src->failWith = Hr(0x98110042u);
    // The source's own error is replaced by the generator's code, and it is returned for this one
    // cycle; the steps below succeed again because the source has been dropped.
    EXPECT_EQ(r.Step(3.01), kHrTrackingAxisLost);
    EXPECT_EQ(r.sync, 0);
    EXPECT_EQ(r.g.Source(), nullptr);
    // The stop is planned within the limits: deceleration 2, jerk 10.
    double v = r.u.velocity.x, a = r.u.acceleration.x;
    EXPECT_NEAR(v, 0.5, 0.01);
    // Starts at 302 because the failing step was cycle 301. Per cycle of 0.01 s the velocity may
    // change by 0.02 and the acceleration by 0.1.
    for (int k = 302; k <= 500; ++k) {
        ASSERT_EQ(r.Step(0.01 * k), S_OK_);
        const double dv = r.u.velocity.x - v, da = r.u.acceleration.x - a;
        EXPECT_LE(std::fabs(dv), 2.0 * 0.01 + 1e-12);
        EXPECT_LE(std::fabs(da), 10.0 * 0.01 + 1e-12);
        v = r.u.velocity.x;
        a = r.u.acceleration.x;
    }
    // Stopping from 0.5 with deceleration 2 and jerk 10 takes about 0.5 / 2 + 2 / 10 = 0.45 s,
    // well within the two seconds run here.
    EXPECT_NEAR(v, 0, 1e-12);
    EXPECT_NEAR(a, 0, 1e-12);
    EXPECT_TRUE(r.sync);
}

TEST(TrackingRebase, RebasingEveryTenthCycleCommandsTheSameMotion) {
    RtSharedPtr<LinearFrameSource> src = MakeShared<LinearFrameSource>();
    src->start = RotationAboutZ(0.3, {1.0, 0.5, -0.2});
    src->direction = Vec3{0.6, 0.0, 0.8};
    src->v0 = 0.4;
    src->a = -0.03;
    GeneratorRun plain, rebased;
    Frame3x4 f1, f2;
    ASSERT_EQ(plain.g.StartTracking(0, Request(src, kTrackingOffsetFromReference), f1, {0.3, 0.2, 0.1}), S_OK_);
    ASSERT_EQ(rebased.g.StartTracking(0, Request(src, kTrackingOffsetFromReference), f2, {0.3, 0.2, 0.1}), S_OK_);
    // Sum of the displacements taken out so far; adding it to the rebased position gives the
    // position the plain generator reports.
    Vec3 taken{0, 0, 0};
    for (int k = 1; k <= 300; ++k) {
        ASSERT_EQ(plain.Step(0.01 * k), S_OK_);
        ASSERT_EQ(rebased.Step(0.01 * k), S_OK_);
        // While catching up, rounding may pick another of the equally fast
        // catch-ups for a cycle; once synchronised the two agree closely.
        const double tol = k > 200 ? 1e-12 : 1e-6;
        ExpectNear(rebased.u.position + taken, plain.u.position, tol);
        ExpectNear(rebased.u.velocity, plain.u.velocity, tol);
        EXPECT_EQ(rebased.sync, plain.sync);
        if (k % 10 == 0) {
            // The remaining gap must survive the rebase: if commanded and target position moved by
            // different amounts, the catch-up would change.
            const Vec3 before = rebased.g.TargetPosition() - rebased.g.CommandedPosition();
            const Vec3 d = rebased.g.Rebase();
            ExpectNear(d, rebased.u.position, 0);
            ExpectNear(rebased.g.CommandedPosition(), {0, 0, 0}, 0);
            ExpectNear(rebased.g.TargetPosition() - rebased.g.CommandedPosition(), before, 1e-15);
            // Added after this cycle's comparison, since rebased.u still refers to the old origin
            // until the next step.
            taken = taken + d;
        }
    }
    EXPECT_TRUE(plain.sync);
}

}  // namespace generator_test
