/*
 * Checks frame states, a pose with its velocity, acceleration and jerk twists, against motions
 * whose 4x4 matrices are differentiated independently. The usual path is to sample a random Motion
 * as an H4Jet, turn it into a FrameState with StateOf, run the routine and compare with StateOf or
 * ToFrame of the expected jet. Composition runs as a parameterized suite over four routines that
 * differ in operand side and in the highest order they handle. The later tests cover elementary
 * states, the reduction to a translation and the derivatives of the frame matrix.
 */
#include "math/frames/frame_state.h"

#include <cmath>

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"
#include "math/motion_jets.h"

using namespace geotest;

namespace {

// Twists above the given order are ignored, because a routine of lower order does not compute
// them.
double MaxDiffState(const FrameState& a, const FrameState& b, int order) {
    double m = MaxDiff(a.pose, b.pose);
    if (order >= 1) m = std::fmax(m, MaxDiff(a.vel, b.vel));
    if (order >= 2) m = std::fmax(m, MaxDiff(a.acc, b.acc));
    if (order >= 3) m = std::fmax(m, MaxDiff(a.jerk, b.jerk));
    return m;
}

// Walks all 30 doubles from the first rotation entry: 9 + 3 for the pose and 6 for each of three
// twists. This needs FrameState to stay a gapless run of doubles that begins with the pose. Unlike
// a comparison of bytes, == takes 0.0 and -0.0 as equal.
bool SameValues(const FrameState& a, const FrameState& b) {
    const double* x = &a.pose.R.m[0];
    const double* y = &b.pose.R.m[0];
    for (int k = 0; k < 30; ++k)
        if (!(x[k] == y[k])) return false;
    return true;
}

struct ComposeCase {
    const char* name;
    void (*compose)(const FrameState& s1, const FrameState& s2, FrameState& out);
    int order;    // highest twist order composed; the higher ones keep s1's
    // GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
    // bytes of the struct.
    friend void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }
};

// Each entry yields s1 * s2 in out, though the routines work in place: the Post forms start from a
// copy of s1 and multiply by s2 on the right, Pre starts from s2 and multiplies by s1 on the left.
// The copy comes first, so out must not be the operand still to be read.
const ComposeCase kComposeCases[] = {
    {"PostVel", [](const FrameState& a, const FrameState& b, FrameState& o) { o = a, PostMultiplyFrameStateVel(o, b); }, 1},
    {"PostAcc", [](const FrameState& a, const FrameState& b, FrameState& o) { o = a, PostMultiplyFrameStateAcc(o, b); }, 2},
    {"Post", [](const FrameState& a, const FrameState& b, FrameState& o) { o = a, PostMultiplyFrameState(o, b); }, 3},
    {"Pre", [](const FrameState& a, const FrameState& b, FrameState& o) { o = b, PreMultiplyFrameState(o, a); }, 3},
};

class FrameStateComposition : public ::testing::TestWithParam<ComposeCase> {};

}  // namespace

// S1 * S2 against the Leibniz derivatives of T1(t) T2(t).
TEST_P(FrameStateComposition, MatchesTheDerivativesOfTheComposedMotion) {
    Rng rng(700);
    for (int k = 0; k < 100; ++k) {
        const Motion m1 = Motion::Random(rng, 2, 0), m2 = Motion::Random(rng, 1, 2);
        const double t = rng.Uniform(-1, 1);
        const H4Jet j1 = m1.At(t), j2 = m2.At(t);
        const FrameState s1 = StateOf(j1), s2 = StateOf(j2), expected = StateOf(j1 * j2);
        FrameState out;
        GetParam().compose(s1, s2, out);
        EXPECT_LT(MaxDiffState(out, expected, GetParam().order), 1e-11) << k;
        // Orders above the composed one are left as they were in S1.
        if (GetParam().order < 3) {
            // Exact, since out began as a copy of s1 and these orders are not to be written at
            // all.
            EXPECT_EQ(MaxDiff(out.jerk, s1.jerk), 0.0);
        }
        if (GetParam().order < 2) {
            EXPECT_EQ(MaxDiff(out.acc, s1.acc), 0.0);
        }
    }
}

// S1 * S2 against finite differences of the composed frames T1(t) T2(t).
TEST_P(FrameStateComposition, MatchesFiniteDifferencesOfTheComposedFrames) {
    Rng rng(701);
    for (int k = 0; k < 20; ++k) {
        // Gentle motions keep the truncation error of the stencils small.
        const Motion m1 = Motion::Random(rng, 0, 1, 0.5), m2 = Motion::Random(rng, 2, 1, 0.5);
        const double t = rng.Uniform(-0.5, 0.5);
        const FrameState s1 = StateOf(m1.At(t)), s2 = StateOf(m2.At(t));
        // Only the value d[0] is used, so the analytic derivatives of the jets play no part in
        // this reference.
        auto composed = [&](double time) { return m1.At(time).d[0] * m2.At(time).d[0]; };
        const FrameState fd = StateOf(FiniteDifferenceJet(composed, t, 2e-3));
        FrameState out;
        GetParam().compose(s1, s2, out);
        EXPECT_LT(MaxDiff(out.pose, fd.pose), 1e-14);
        // Each further order divides by the step once more and magnifies the rounding error, hence
        // bounds that loosen from 1e-9 to 1e-5. The velocity needs no guard, as every case
        // composes at least order 1.
        EXPECT_LT(MaxDiff(out.vel, fd.vel), 1e-9);
        if (GetParam().order >= 2) {
            EXPECT_LT(MaxDiff(out.acc, fd.acc), 1e-7);
        }
        if (GetParam().order >= 3) {
            EXPECT_LT(MaxDiff(out.jerk, fd.jerk), 1e-5);
        }
    }
}

TEST_P(FrameStateComposition, IdentityIsNeutralOnEitherSide) {
    Rng rng(702);
    FrameState id;
    IdentityFrameState(id);
    const FrameState s = StateOf(Motion::Random(rng, 0, 2).At(0.3));
    FrameState out;
    GetParam().compose(s, id, out);
    // Where the identity is the left operand of a bracket the terms cancel
    // only up to rounding; otherwise the state comes back exactly.
    if (GetParam().name[1] == 'o') {
        EXPECT_TRUE(SameValues(out, s));
    }
    EXPECT_LT(MaxDiffState(out, s, GetParam().order), 1e-14);
    GetParam().compose(id, s, out);
    // The order matters here: PostVel starts from the identity and so keeps its zero acceleration
    // and jerk, not those of s.
    EXPECT_LT(MaxDiffState(out, s, GetParam().order), 1e-14);
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(All, FrameStateComposition, ::testing::ValuesIn(kComposeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameStateComposition, OperandMayBeTheState) {
    Rng rng(703);
    const Motion m = Motion::Random(rng, 1, 0);
    const H4Jet j = m.At(0.2);
    const FrameState s = StateOf(j), expected = StateOf(j * j);
    FrameState a = s;
    // State and operand are one object, so a routine that overwrote a part before its last use
    // would spoil the square.
    PostMultiplyFrameState(a, a);
    EXPECT_LT(MaxDiffState(a, expected, 3), 1e-11);
    a = s;
    PreMultiplyFrameState(a, a);
    EXPECT_LT(MaxDiffState(a, expected, 3), 1e-11);
}

TEST(FrameStateComposition, TurningArmMovesItsEndOnACircle) {
    for (double theta : {-2.0, 0.0, 0.7}) {
        const double omega = 1.5;
        FrameState arm, offset;
        RotationStateAboutZFromValues(arm, theta, omega, 0.0, 0.0);
        IdentityFrameState(offset);
        offset.pose.t = {1, 0, 0};
        PostMultiplyFrameState(arm, offset);
        Vec3 v, a;
        // The v of a twist belongs to the point at the fixed origin, which rests here, so the
        // velocity of the arm's end has to be derived from the pose as well. At theta = 0 the end
        // is at (1, 0, 0) with velocity (0, 1.5, 0) and acceleration (-2.25, 0, 0).
        OriginVelAccOfFrameState(arm, v, a);
        EXPECT_LT(MaxDiff(v, omega * Vec3{-std::sin(theta), std::cos(theta), 0}), 1e-15);
        EXPECT_LT(MaxDiff(a, -omega * omega * Vec3{std::cos(theta), std::sin(theta), 0}), 1e-15);
    }
}

// ---- Elementary states ------------------------------------------------------------

TEST(ElementaryFrameStates, RotationsAndTranslationsMatchTheirMotion) {
    const double q[4] = {0.7, -1.3, 0.4, 2.1};
    const CoordinateJet jet = {q[0], q[1], q[2], q[3]};
    FrameState s;
    RotationStateAboutY(s, jet);
    EXPECT_LT(MaxDiffState(s, StateOf(RotJet(1, q)), 3), 1e-15);
    RotationStateAboutZ(s, jet);
    EXPECT_LT(MaxDiffState(s, StateOf(RotJet(2, q)), 3), 1e-15);

    const double x[4] = {1, 2, 3, 4}, y[4] = {-1, -2, -3, -4}, z[4] = {0.5, 0.25, 0.125, 0.0625};
    // The arrays hold one coordinate through all orders, while the point jet wants one order with
    // all coordinates, so the values are regrouped.
    FrameStateFromPointJet(s, {{x[0], y[0], z[0]}, {x[1], y[1], z[1]}, {x[2], y[2], z[2]}, {x[3], y[3], z[3]}});
    EXPECT_LT(MaxDiffState(s, StateOf(TransJet(x, y, z)), 3), 1e-15);

    const double p[2] = {1, -1}, v[2] = {2, -2}, a[2] = {3, -3}, j[2] = {4, -4};
    const double zero[4] = {0, 0, 0, 0};
    const double xs[4] = {1, 2, 3, 4};
    const PlanarTranslationRefs refs = {p, v, a, j};
    FrameStateFromPlanarTranslationJerk(s, refs);
    EXPECT_LT(MaxDiffState(s, StateOf(TransJet(xs, y, zero)), 3), 1e-15);
    // The state still holds a jerk of 4 from the call before, so the zero below shows that a
    // missing order is cleared and not left over. The velocity form is checked likewise on the
    // acceleration of 3.
    FrameStateFromPlanarTranslationAcc(s, {p, v, a, nullptr});
    EXPECT_EQ(s.acc.v.x, 3.0);
    EXPECT_EQ(s.jerk.v.x, 0.0);
    FrameStateFromPlanarTranslationVel(s, {p, v, nullptr, nullptr});
    EXPECT_EQ(s.vel.v.y, -2.0);
    EXPECT_EQ(s.acc.v.x, 0.0);
    EXPECT_EQ(s.pose.t.z, 0.0);
}

TEST(ElementaryFrameStates, PlanarPreTranslation) {
    Rng rng(710);
    const Motion m = Motion::Random(rng, 2, 1);
    const H4Jet j = m.At(-0.4);
    const double x[4] = {0.5, -1, 2, 0}, y[4] = {1.5, 0.3, -0.7, 0}, zero[4] = {0, 0, 0, 0};
    const FrameState expected = StateOf(TransJet(x, y, zero) * j);
    const double p[2] = {x[0], y[0]}, v[2] = {x[1], y[1]}, a[2] = {x[2], y[2]};
    FrameState s = StateOf(j);
    const FrameState before = s;
    // Orders beyond the one handled stay those of the old state, unlike in the constructors above,
    // which clear them.
    PreTranslateFrameStateVel(s, {p, v, nullptr, nullptr});
    EXPECT_LT(MaxDiffState(s, expected, 1), 1e-12);
    EXPECT_EQ(MaxDiff(s.acc, before.acc), 0.0);
    s = before;
    PreTranslateFrameStateAcc(s, {p, v, a, nullptr});
    EXPECT_LT(MaxDiffState(s, expected, 2), 1e-12);
    EXPECT_EQ(MaxDiff(s.jerk, before.jerk), 0.0);
}

TEST(ElementaryFrameStates, PlanarTranslationalMotionTest) {
    FrameState s;
    IdentityFrameState(s);
    s.vel.v = {5, -3, 0};
    s.jerk = {{1, 1, 1}, {1, 1, 1}};    // not examined
    // Neither a turned pose nor large x and y velocities count against a planar translation.
    s.pose.R = RotationMatrix{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
    EXPECT_TRUE(IsPlanarTranslationalMotion(s));
    s.vel.v.z = 1e-4;    // its square 1e-8 is not below 1e-8
    EXPECT_FALSE(IsPlanarTranslationalMotion(s));
    // The square is 9.801e-9, just under the limit.
    s.vel.v.z = 0.99e-4;
    EXPECT_TRUE(IsPlanarTranslationalMotion(s));
    // The z velocity keeps its passing value, so it is the angular acceleration that changes the
    // answer.
    s.acc.w.x = 1e-4;
    EXPECT_FALSE(IsPlanarTranslationalMotion(s));
}

TEST(ElementaryFrameStates, ReductionKeepsTheMotionOfTheOrigin) {
    Rng rng(711);
    const Motion m = Motion::Random(rng, 0, 2);
    FrameState s = StateOf(m.At(0.1));
    Vec3 v, a;
    OriginVelAccOfFrameState(s, v, a);
    // The origin's velocity and acceleration are T'(t) and T''(t) applied to (0,0,0,1).
    const H4Jet j = m.At(0.1);
    // The last column of each derivative matrix is the motion of the origin.
    EXPECT_LT(MaxDiff(v, {j.d[1](0, 3), j.d[1](1, 3), j.d[1](2, 3)}), 1e-13);
    EXPECT_LT(MaxDiff(a, {j.d[2](0, 3), j.d[2](1, 3), j.d[2](2, 3)}), 1e-12);
    const FrameState before = s;
    // The twists become pure translations with the origin's velocity and acceleration, so v and a
    // must be taken beforehand. The jerk stays as it was, still that of the unreduced motion.
    ReduceToTranslationalMotion(s);
    EXPECT_TRUE(BitwiseEqual(s.pose.R, kIdentityRotation));
    EXPECT_EQ(MaxDiff(s.pose.t, before.pose.t), 0.0);
    EXPECT_EQ(MaxDiff(s.jerk, before.jerk), 0.0);
    EXPECT_LT(MaxDiff(s.vel, Twist{v, {0, 0, 0}}), 1e-15);
    EXPECT_LT(MaxDiff(s.acc, Twist{a, {0, 0, 0}}), 1e-15);
}

// ---- Frame-matrix derivatives --------------------------------------------------------

TEST(FrameMatrixDerivatives, AreTheTimeDerivativesOfTheFrame) {
    Rng rng(720);
    for (int k = 0; k < 100; ++k) {
        const H4Jet j = Motion::Random(rng, k % 3, (k + 1) % 3).At(rng.Uniform(-1, 1));
        const FrameState s = StateOf(j);
        Frame3x4 d;
        FrameMatrixFirstDerivative(s, d);
        EXPECT_LT(MaxDiff(d, ToFrame(j.d[1])), 1e-12);
        FrameMatrixSecondDerivative(s, d);
        EXPECT_LT(MaxDiff(d, ToFrame(j.d[2])), 1e-11);
        // This form takes the output first and the parts of the state one by one.
        FrameMatrixThirdDerivative(d, s.pose, s.vel, s.acc, s.jerk);
        EXPECT_LT(MaxDiff(d, ToFrame(j.d[3])), 1e-10);
        // The output may be the pose itself.
        FrameState alias = s;
        // The result replaces the pose it is computed from, so the state is restored before the
        // next call.
        FrameMatrixFirstDerivative(alias, alias.pose);
        EXPECT_LT(MaxDiff(alias.pose, ToFrame(j.d[1])), 1e-12);
        alias = s;
        FrameMatrixThirdDerivative(alias.pose, alias.pose, alias.vel, alias.acc, alias.jerk);
        EXPECT_LT(MaxDiff(alias.pose, ToFrame(j.d[3])), 1e-10);
    }
}

TEST(FrameMatrixDerivatives, RestAndPureTranslation) {
    FrameState s;
    IdentityFrameState(s);
    s.pose.t = {1, 2, 3};
    Frame3x4 d;
    FrameMatrixFirstDerivative(s, d);
    // A nonzero position alone gives no derivative: the translation column changes by v + w x t,
    // and both twist parts are zero. With v = (4, 5, 6) and w still zero, it is just v.
    EXPECT_EQ(MaxDiff(d, Frame3x4{{{0, 0, 0, 0, 0, 0, 0, 0, 0}}, {0, 0, 0}}), 0.0);
    s.vel.v = {4, 5, 6};
    FrameMatrixFirstDerivative(s, d);
    EXPECT_EQ(MaxDiff(d, Frame3x4{{{0, 0, 0, 0, 0, 0, 0, 0, 0}}, {4, 5, 6}}), 0.0);
}

TEST(FrameMatrixDerivatives, AffineLeftProduct) {
    Rng rng(721);
    const Frame3x4 t = rng.Frame();
    Frame3x4 m;
    // Arbitrary entries, since the left factor need not be a rotation; a derivative matrix is not
    // one either.
    for (int k = 0; k < 9; ++k) m.R.m[k] = rng.Uniform(-1, 1);
    m.t = rng.Vector(1);
    H4 mh = ToH4(m);
    Frame3x4 r = m;
    // The flag decides whether the left factor's own translation takes part. With an identity
    // matrix, m.t = (1, 0, 0) and t.t = (0, 2, 0), true gives (1, 2, 0) and false gives (0, 2, 0).
    LeftMultiplyAffine3x4(r, t, true);
    EXPECT_LT(MaxDiff(ToH4(r), mh * ToH4(t)), 1e-15);
    r = m;
    LeftMultiplyAffine3x4(r, t, false);
    mh(0, 3) = mh(1, 3) = mh(2, 3) = 0.0;
    EXPECT_LT(MaxDiff(ToH4(r), mh * ToH4(t)), 1e-15);
}
