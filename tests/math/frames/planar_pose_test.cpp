/*
 * Checks planar poses and planar motion states against the spatial matrix code. Random motions
 * confined to the plane are evaluated as jets, a matrix with its derivatives, turned into a
 * FrameState and cut down by Planar to the planar fields. Products formed on the jets then serve
 * as reference for the planar products. Further tests cover pose composition, renormalisation of
 * the sine and cosine, and the projection of a spatial state, including which derivatives each
 * variant writes.
 */
#include "math/frames/planar_pose.h"

#include <cmath>

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"
#include "math/motion_jets.h"

using namespace geotest;

namespace {

// A planar motion: translation in the plane and a rotation about z.
Motion PlanarMotion(Rng& rng) {
    Motion m = Motion::Random(rng, 2, 2);
    // The rotation about z leaves height alone, so clearing the coefficients of the z translation
    // is enough to keep the motion in the plane.
    for (double& c : m.pz.c) c = 0.0;
    return m;
}

FrameState2D Planar(const FrameState& s) {
    const RotationMatrix& r = s.pose.R;
    // Entries (1, 0) and (0, 0) are the sine and cosine of the heading only while the rotation is
    // purely about z. The values must follow the field order of FrameState2D.
    return {r(1, 0), r(0, 0), s.pose.t.x, s.pose.t.y, s.vel.v.x, s.vel.v.y, s.vel.w.z,
            s.acc.v.x, s.acc.v.y, s.acc.w.z, s.jerk.v.x, s.jerk.v.y, s.jerk.w.z};
}

// Compares the pose and the derivatives up to order, which must lie in 0 to 3. The state is walked
// as 13 consecutive doubles starting at s: four for the pose and three per order, so order 2
// covers the first 10 and leaves the jerk out.
double MaxDiff2(const FrameState2D& a, const FrameState2D& b, int order) {
    const double* x = &a.s;
    const double* y = &b.s;
    const int n = 4 + 3 * order;
    double m = 0;
    for (int k = 0; k < n; ++k) m = std::fmax(m, std::fabs(x[k] - y[k]));
    return m;
}

}  // namespace

TEST(PlanarFrameState, PreMultiplicationMatchesTheComposedMotion) {
    Rng rng(800);
    for (int k = 0; k < 100; ++k) {
        const Motion m1 = PlanarMotion(rng), m2 = PlanarMotion(rng);
        const double t = rng.Uniform(-1, 1);
        const H4Jet j1 = m1.At(t), j2 = m2.At(t);
        const FrameState2D s1 = Planar(StateOf(j1)), s2 = Planar(StateOf(j2));
        const FrameState2D expected = Planar(StateOf(j1 * j2));
        FrameState2D out = s2;
        PreMultiplyFrameState2D(out, s1);
        EXPECT_LT(MaxDiff2(out, expected, 3), 1e-11);
        out = s2;
        // The lower-order variants leave the higher derivatives as they were. The jerk must
        // therefore still be that of s2, bit for bit and not zeroed.
        PreMultiplyFrameState2DAcc(out, s1);
        EXPECT_LT(MaxDiff2(out, expected, 2), 1e-11);
        EXPECT_EQ(out.jx, s2.jx);
        EXPECT_EQ(out.zetaz, s2.zetaz);
        out = s2;
        PreMultiplyFrameState2DVel(out, s1);
        EXPECT_LT(MaxDiff2(out, expected, 1), 1e-11);
        EXPECT_EQ(out.ax, s2.ax);
        EXPECT_EQ(out.alphaz, s2.alphaz);
        // The operand may be the state itself.
        const FrameState2D square = Planar(StateOf(j1 * j1));
        out = s1;
        // Here the left factor is overwritten while it is being read, so its old values have to be
        // kept until every field that needs them is computed.
        PreMultiplyFrameState2D(out, out);
        EXPECT_LT(MaxDiff2(out, square, 3), 1e-11);
    }
}

TEST(PlanarFrameState, IdentityOnTheLeftLeavesTheState) {
    Rng rng(801);
    const FrameState2D s = Planar(StateOf(PlanarMotion(rng).At(0.2)));
    FrameState2D out = s;
    // Sine 0 and cosine 1 with everything else zero is the identity; all 13 fields must come back
    // exactly.
    PreMultiplyFrameState2D(out, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(MaxDiff2(out, s, 3), 0.0);
}

TEST(PlanarFrameState, OriginMotionIsTheDerivativeOfTheTranslation) {
    Rng rng(802);
    for (int k = 0; k < 20; ++k) {
        const H4Jet j = PlanarMotion(rng).At(rng.Uniform(-1, 1));
        Vec2 v, a, jk;
        OriginVelAccJerkOfFrameState2D(Planar(StateOf(j)), v, a, jk);
        // Column 3 of the n-th derivative matrix is the n-th derivative of the translation. The
        // tolerance widens by a factor of ten with each order.
        EXPECT_NEAR(v.x, j.d[1](0, 3), 1e-13);
        EXPECT_NEAR(v.y, j.d[1](1, 3), 1e-13);
        EXPECT_NEAR(a.x, j.d[2](0, 3), 1e-12);
        EXPECT_NEAR(a.y, j.d[2](1, 3), 1e-12);
        EXPECT_NEAR(jk.x, j.d[3](0, 3), 1e-11);
        EXPECT_NEAR(jk.y, j.d[3](1, 3), 1e-11);
    }
}

TEST(PlanarPose, Composition) {
    Pose2D p = {std::sin(0.3), std::cos(0.3), 1, 2};
    // The angles add, 0.3 + 0.4 = 0.7, and a zero translation leaves x and y exactly as they were.
    PostMultiplyPose2D(p, {std::sin(0.4), std::cos(0.4), 0, 0});
    EXPECT_NEAR(p.s, std::sin(0.7), 2e-16);
    EXPECT_NEAR(p.c, std::cos(0.7), 2e-16);
    EXPECT_EQ(p.x, 1.0);
    EXPECT_EQ(p.y, 2.0);
    p = {std::sin(0.3), std::cos(0.3), 1, 2};
    // The operand's translation is turned by the heading of p before it is added: (1, 0) becomes
    // (cos 0.3, sin 0.3), which takes (1, 2) to about (1.955, 2.296).
    PostMultiplyPose2D(p, {0, 1, 1, 0});
    EXPECT_NEAR(p.x, 1 + std::cos(0.3), 2e-16);
    EXPECT_NEAR(p.y, 2 + std::sin(0.3), 2e-16);

    Rng rng(803);
    for (int k = 0; k < 50; ++k) {
        const double a = rng.Uniform(-3, 3), b = rng.Uniform(-3, 3);
        const Vec3 ta = rng.Vector(2), tb = rng.Vector(2);
        Pose2D q = {std::sin(a), std::cos(a), ta.x, ta.y};
        PostMultiplyPose2D(q, {std::sin(b), std::cos(b), tb.x, tb.y});
        const H4 e = Trans(ta.x, ta.y, 0) * Rot(2, a) * Trans(tb.x, tb.y, 0) * Rot(2, b);
        EXPECT_NEAR(q.s, e(1, 0), 1e-15);
        EXPECT_NEAR(q.c, e(0, 0), 1e-15);
        EXPECT_NEAR(q.x, e(0, 3), 1e-15);
        EXPECT_NEAR(q.y, e(1, 3), 1e-15);
    }
}

TEST(PlanarPose, RenormalisationAndPreTranslation) {
    double s = 0.6, c = 0.8;
    RenormalizeSinCos(s, c);
    EXPECT_EQ(s, 0.6);
    EXPECT_EQ(c, 0.8);
    // The squares now sum to about 1 + 5.1e-9, and the pair must come back unchanged.
    s = 0.6, c = 0.8 * (1 + 4e-9);    // drift below 1e-8: tolerated
    RenormalizeSinCos(s, c);
    EXPECT_EQ(c, 0.8 * (1 + 4e-9));
    s = 0.6, c = 0.9;
    RenormalizeSinCos(s, c);
    // With 0.36 + 0.81 = 1.17 the pair is rebuilt to about (0.5547, 0.8321). The comparison is
    // exact, so dividing by the length instead of going through the angle could fail in the last
    // bit.
    EXPECT_EQ(s, std::sin(std::atan2(0.6, 0.9)));
    EXPECT_EQ(c, std::cos(std::atan2(0.6, 0.9)));

    FrameState2D st = {0.6, 0.9, 1, 2, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    const double p[2] = {0.5, -1};
    // Only the position is given. The translation is added, (1, 2) + (0.5, -1) = (1.5, 1), the
    // heading is renormalised on the way, and the rates keep their sevens.
    PreTranslatePose2D(st, {p, nullptr, nullptr, nullptr});
    EXPECT_EQ(st.x, 1.5);
    EXPECT_EQ(st.y, 1.0);
    EXPECT_EQ(st.c, std::cos(std::atan2(0.6, 0.9)));
    EXPECT_EQ(st.vx, 7.0);
    EXPECT_EQ(st.zetaz, 7.0);
}

TEST(PlanarProjection, HeadingAndPlanarComponents) {
    Rng rng(804);
    for (double psi : {-2.5, 0.0, 1.0}) {
        FrameState s = StateOf(Motion::Random(rng, 0, 1).At(0.0));
        // The rotation is replaced by a pure heading, while the rates keep their components out of
        // the plane, which the projection has to drop.
        s.pose.R = ToRotation(Rot(2, psi));
        FrameState2D out;
        ProjectFrameStateTo2DWithJerk(s, out);
        EXPECT_NEAR(out.s, std::sin(psi), 1e-15);
        EXPECT_NEAR(out.c, std::cos(psi), 1e-15);
        FrameState2D expected = Planar(s);
        // The heading was just checked within rounding, so it is taken over here; the remaining
        // fields must be exact copies.
        expected.s = out.s, expected.c = out.c;
        EXPECT_EQ(MaxDiff2(out, expected, 3), 0.0);
        // The previous call left a jerk in out, so the zeros below show that this variant clears
        // what it does not project. The pre-multiplications, in contrast, leave such fields alone.
        ProjectFrameStateTo2D(s, out);
        EXPECT_EQ(MaxDiff2(out, expected, 2), 0.0);
        EXPECT_EQ(out.jx, 0.0);
        EXPECT_EQ(out.zetaz, 0.0);
        ProjectFrameStateTo2DVel(s, out);
        EXPECT_EQ(MaxDiff2(out, expected, 1), 0.0);
        EXPECT_EQ(out.ax, 0.0);
        EXPECT_EQ(out.alphaz, 0.0);
    }
}
