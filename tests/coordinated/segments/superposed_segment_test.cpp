/*
 * Checks the segment that runs two path motions at once and adds them, and the framed wrapper
 * around a single segment. At time t the sum is A plus B minus a reference point, with A and B
 * read at t plus their own entry times. The parameter u covers the whole duration, so derivatives
 * by u carry that duration as a factor. Paths come from LineCore, and their motion from
 * constant-speed profiles or time laws whose lengths match the lines.
 */
#include "coordinated/segments/superposed_segment.h"

#include <cmath>

#include <gtest/gtest.h>

#include "coordinated/segments/segments_test_support.h"
#include "motion/segments/arc_segments.h"
#include "ortelia/ortelia.h"

namespace {
namespace superposed_segment_test {

using namespace segments_test;

// Constant speed v over [0, duration] from position 0.
RtSharedPtr<ProfileReader> Cruise(double v, double duration) {
    RtSharedPtr<FixedProfile<3>> p = MakeSharedInPlace<FixedProfile<3>>();
    // The phase is written between BeginWrite and Commit, and the profile is handed out as a
    // reader only after that.
    PhaseBuffer b = p->BeginWrite();
    b.Reset({v, 0, 0});
    // The last position is v * duration: Cruise(1, 3) ends at 3, the length of path B, so motion
    // and path finish together.
    b.AppendPhase(duration, 0, 0, v, v * duration, false);
    p->Commit();
    return RtSharedPtr<ProfileReader>(p);
}

class Superposition : public ::testing::Test {
protected:
    // Must stay above a and b: members are initialised in the order of declaration, and both lines
    // use d.
    StateDescriptor d = Descriptor(kMcsChartXYZ);
    // A: (0,0,0) -> (2,0,0) in 2 s; B: (2,0,0) -> (2,3,0) in 3 s, entered 1 s
    // into A, B relative to the start (2, 0, 0).
    RtSharedPtr<IPathGeometry> a = RtSharedPtr<IPathGeometry>(LineCore(d, {0, 0, 0}, {2, 0, 0}));
    RtSharedPtr<IPathGeometry> b = RtSharedPtr<IPathGeometry>(LineCore(d, {2, 0, 0}, {2, 3, 0}));
    // The point where A ends and B starts. Both paths contain it, so it's subtracted once from
    // their sum.
    const double reference[3] = {2, 0, 0};
};

TEST_F(Superposition, AddsBothMotionsAndEndsOnB) {
    SuperposedPathSegment s(a, b, Cruise(1, 2), Cruise(1, 3), 1.0, 0.0, reference);
    ASSERT_TRUE(s.IsValid());
    EXPECT_EQ(s.GetPositionDimension(), 3u);
    // A has 2 - 1 = 1 s left and B its full 3 s; the longer one sets the duration.
    EXPECT_DOUBLE_EQ(s.Duration(), 3.0);
    double p[3], v[3], acc[3], j[3];
    // t = 0.6: A at 1.6, B at 0.6.
    s.Evaluate(0.2, p, v, acc, j);
    // A is at (1.6, 0) and B at (2, 0.6); their sum less (2, 0) is (1.6, 0.6).
    EXPECT_NEAR(p[0], 1.6, 1e-12);
    EXPECT_NEAR(p[1], 0.6, 1e-12);
    // Velocities by u: both speeds times the duration.
    EXPECT_NEAR(v[0], 3.0, 1e-12);
    EXPECT_NEAR(v[1], 3.0, 1e-12);
    // u = 1: A finished gives its reference and no rates; B at its end.
    s.Evaluate(1.0, p, v, acc, j);
    EXPECT_NEAR(p[0], 2.0, 1e-12);
    EXPECT_NEAR(p[1], 3.0, 1e-12);
    EXPECT_NEAR(v[0], 0.0, 1e-15);
    // B still reports its full speed at its very end, 1 * 3, while A, long finished, adds nothing.
    EXPECT_NEAR(v[1], 3.0, 1e-12);
}

TEST_F(Superposition, BeforeBBeginsItStandsAtItsStart) {
    // An entry time of -1 delays B by one second, so the duration is 3 + 1 = 4 and u = 0.1 means t
    // = 0.4.
    SuperposedPathSegment s(a, b, Cruise(1, 2), Cruise(1, 3), 0.0, -1.0, reference);
    ASSERT_TRUE(s.IsValid());
    double p[3];
    s.Evaluate(0.1, p, nullptr, nullptr, nullptr);  // t = 0.4: B not begun
    // B waits at (2, 0, 0), which the reference cancels, so only A's motion shows.
    EXPECT_NEAR(p[0], 0.4, 1e-12);
    EXPECT_NEAR(p[1], 0.0, 1e-12);
}

TEST_F(Superposition, DifferentDescriptorsOrMissingInputsAreInvalid) {
    // This chart is given three coordinates too, so comparing dimensions alone would not tell the
    // paths apart.
    RtSharedPtr<IPathGeometry> planar =
        RtSharedPtr<IPathGeometry>(LineCore(Descriptor(kMcsChartXYC), {2, 0, 0}, {2, 3, 0}));
    SuperposedPathSegment mixed(a, planar, Cruise(1, 2), Cruise(1, 3), 0, 0, reference);
    EXPECT_FALSE(mixed.IsValid());
    SuperposedPathSegment noProfile(a, b, Cruise(1, 2), RtSharedPtr<ProfileReader>(), 0, 0, reference);
    EXPECT_FALSE(noProfile.IsValid());

    HRESULT r;
    RtSharedPtr<PathSegmentCore> composite = MakePathSegmentCore();
    EXPECT_EQ(BuildSuperpositionSegment(r, *composite, a, planar, Cruise(1, 2), Cruise(1, 3), 0, 0, reference),
              Hr(0x98118F48u));
    // A negative entry time into A is refused with the same code as the mismatched paths; a null
    // path, below, has a code of its own.
    EXPECT_EQ(BuildSuperpositionSegment(r, *composite, a, b, Cruise(1, 2), Cruise(1, 3), -1, 0, reference),
              Hr(0x98118F48u));
    EXPECT_EQ(BuildSuperpositionSegment(r, *composite, a, RtSharedPtr<IPathGeometry>(), Cruise(1, 2), Cruise(1, 3), 0,
                                        0, reference),
              Hr(0x9811819Cu));
    // Refused calls must leave the composite empty, so the valid call that follows adds its first
    // and only segment.
    EXPECT_EQ(composite->SegmentCount(), 0u);
    EXPECT_EQ(BuildSuperpositionSegment(r, *composite, a, b, Cruise(1, 2), Cruise(1, 3), 1, 0, reference), S_OK_);
    EXPECT_TRUE(composite->IsReady());
    EXPECT_EQ(composite->SegmentCount(), 1u);
}

// The same motions as time laws: the same sum; a span ends the segment early.
TEST_F(Superposition, TimeLawsGiveTheSameSumAndASpanEndsItEarly) {
    // Wraps the same constant-speed phase as Cruise in a motion law, so any difference in the
    // results must come from the segment.
    auto law = [](double v, double duration) {
        RtSharedPtr<ProfileLaw<3>> l = MakeSharedInPlace<ProfileLaw<3>>();
        PhaseBuffer b = l->profile.BeginWrite();
        b.Reset({v, 0, 0});
        b.AppendPhase(duration, 0, 0, v, v * duration, false);
        l->profile.Commit();
        return RtSharedPtr<IMotionLaw>(l);
    };
    SuperposedPathSegment profiles(a, b, Cruise(1, 2), Cruise(1, 3), 1.0, 0.0, reference);
    SuperposedPathSegment laws(a, b, law(1, 2), law(1, 3), 1.0, 0.0, reference);
    ASSERT_TRUE(laws.IsValid());
    EXPECT_DOUBLE_EQ(laws.Duration(), 3.0);
    // With 3 s in all, A ends at t = 1, so 0 and 0.2 fall while it moves, 0.7 and 1 after it has
    // stopped. Results must agree exactly, in position and all three derivatives.
    for (double u : {0.0, 0.2, 0.7, 1.0}) {
        double x[4][3], y[4][3];
        profiles.Evaluate(u, x[0], x[1], x[2], x[3]);
        laws.Evaluate(u, y[0], y[1], y[2], y[3]);
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i) EXPECT_EQ(x[k][i], y[k][i]) << u;
    }
    // The extra last argument sets the duration to 1.5 s instead of 3, which stops B halfway along
    // its line.
    SuperposedPathSegment early(a, b, law(1, 2), law(1, 3), 1.0, 0.0, reference, 1.5);
    EXPECT_DOUBLE_EQ(early.Duration(), 1.5);
    double p[3];
    early.Evaluate(1.0, p, nullptr, nullptr, nullptr);  // t = 1.5: A at 2 (ended at 1), B at 1.5
    EXPECT_NEAR(p[0], 2.0, 1e-12);
    EXPECT_NEAR(p[1], 1.5, 1e-12);
}

TEST(FramedSegment3D, IdentityFrameIsTheInnerSegment) {
    const double p0[3] = {1, 2, 3}, v0[3] = {0, 1, 0}, a0[3] = {1, 0, 0}, p1[3] = {3, 1, 0}, v1[3] = {1, 1, 1},
                 a1[3] = {0, 0, 2};
    QuinticSegment<3> plain(p0, v0, a0, p1, v1, a1);
    // A second segment from the same data as plain, which stays outside as the comparison. The
    // test passes this one to framed and doesn't delete it itself.
    ISegment* inner = new QuinticSegment<3>(p0, v0, a0, p1, v1, a1);
    TransformedSegment framed(inner, kIdentityFrame);
    ASSERT_TRUE(framed.IsValid());
    for (double u : {0.0, 0.3, 1.0}) {
        double x[4][3], y[4][3];
        plain.Evaluate(u, x[0], x[1], x[2], x[3]);
        framed.Evaluate(u, y[0], y[1], y[2], y[3]);
        // An identity frame multiplies by 1 and adds 0, both exact in floating point, so no
        // tolerance is needed.
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i) EXPECT_EQ(x[k][i], y[k][i]);
    }
}

}  // namespace superposed_segment_test
}  // namespace
