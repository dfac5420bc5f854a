// Truth for the Euler-angle kernels: a rotation sequence driven by quartic
// angle and position trajectories, its frame state taken by definition from
// the matrix jets of tests/math/motion_jets.h (independent of the kernels).
#pragma once

#include <cmath>
#include <numbers>

#include "charts/kernels/chart_sequences.h"
#include "math/motion_jets.h"

namespace chart_test {

inline constexpr double kPi = std::numbers::pi;

struct SequenceTruth {
    double angle[4][3];    // order k of angle i, rotation order
    double origin[4][3];   // order k of X, Y, Z
    FrameState frame;
    RotationState rotation;
};

// A quartic trajectory sampled at t = 0.25, its value moved to `value`.
inline void QuarticJet(geotest::Rng& rng, double value, double out[4]) {
    geotest::Poly4 p;
    for (double& c : p.c) c = rng.Uniform(-1.0, 1.0);
    p.At(0.25, out);
    p.c[0] += value - out[0];
    p.At(0.25, out);
}

inline SequenceTruth TruthOf(const ChartSequence& seq, const double angle[4][3], const double origin[4][3]) {
    SequenceTruth t;
    double q[3][4], p[3][4];
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) {
            t.angle[k][i] = angle[k][i];
            t.origin[k][i] = origin[k][i];
            q[i][k] = angle[k][i];
            p[i][k] = origin[k][i];
        }
    const geotest::H4Jet rot =
        geotest::RotJet(seq.axes[0], q[0]) * geotest::RotJet(seq.axes[1], q[1]) * geotest::RotJet(seq.axes[2], q[2]);
    t.frame = geotest::StateOf(geotest::TransJet(p[0], p[1], p[2]) * rot);
    t.rotation = {t.frame.pose.R, t.frame.vel.w, t.frame.acc.w, t.frame.jerk.w};
    return t;
}

// Which of the two solutions of a rotation the drawn angles are.
enum class Branch { kPrincipal, kOther };

// Seeded angles off the singular bands: Tait-Bryan middle inside (principal)
// or beyond (other) +-pi/2; proper Euler middle of either sign, third angle
// within (principal) or beyond (other) a quarter turn.
inline SequenceTruth RandomTruth(geotest::Rng& rng, const ChartSequence& seq, Branch branch) {
    double v[3];
    const double side = rng.Uniform(0, 1) < 0.5 ? -1.0 : 1.0;
    v[0] = rng.Uniform(-3.0, 3.0);
    if (!seq.proper) {
        v[1] = branch == Branch::kPrincipal ? rng.Uniform(-1.4, 1.4) : side * rng.Uniform(1.75, 3.0);
        v[2] = rng.Uniform(-3.0, 3.0);
    } else {
        v[1] = side * rng.Uniform(0.15, 3.0);
        const double side3 = rng.Uniform(0, 1) < 0.5 ? -1.0 : 1.0;
        v[2] = branch == Branch::kPrincipal ? rng.Uniform(-1.4, 1.4) : side3 * rng.Uniform(1.75, 3.0);
    }
    double angle[4][3], origin[4][3], jet[4];
    for (int i = 0; i < 3; ++i) {
        QuarticJet(rng, v[i], jet);
        for (int k = 0; k < 4; ++k) angle[k][i] = jet[k];
        QuarticJet(rng, rng.Uniform(-2.0, 2.0), jet);
        for (int k = 0; k < 4; ++k) origin[k][i] = jet[k];
    }
    return TruthOf(seq, angle, origin);
}

inline double SignOrPlus(double x) { return x < 0.0 ? -1.0 : 1.0; }

// The angle jets a rotation-to-angles kernel must give for the truth: the
// drawn ones, or those of the other solution (middle rate negated).
inline void ExpectedPrincipalJets(const ChartSequence& seq, const SequenceTruth& t, Branch branch,
                                  double out[4][3]) {
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) out[k][i] = t.angle[k][i];
    if (branch == Branch::kPrincipal) return;
    out[0][0] -= SignOrPlus(out[0][0]) * kPi;
    out[0][1] = seq.proper ? -out[0][1] : -(out[0][1] - SignOrPlus(out[0][1]) * kPi);
    out[0][2] -= SignOrPlus(out[0][2]) * kPi;
    for (int k = 1; k < 4; ++k) out[k][1] = -out[k][1];
}

// |a - b| within tol (1 + |b|).
inline bool Near(double a, double b, double tol) { return std::fabs(a - b) <= tol * (1.0 + std::fabs(b)); }

inline ::testing::AssertionResult NearVec(const Vec3& a, const Vec3& b, double tol) {
    if (Near(a.x, b.x, tol) && Near(a.y, b.y, tol) && Near(a.z, b.z, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

inline ::testing::AssertionResult NearRotation(const RotationMatrix& a, const RotationMatrix& b, double tol) {
    for (int k = 0; k < 9; ++k)
        if (!Near(a.m[k], b.m[k], tol)) return ::testing::AssertionFailure() << "element " << k << ": " << a.m[k]
                                                                            << " vs " << b.m[k];
    return ::testing::AssertionSuccess();
}

// Canonical component order of a sequence's base-order kernels.
inline Vec3 ToCanonicalOrder(const ChartSequence& seq, const Vec3& v) {
    const double c[3] = {v.x, v.y, v.z};
    int k = 0;
    while (k == seq.axes[0] || k == seq.axes[1]) ++k;
    return {c[seq.axes[0]], c[seq.axes[1]], c[k]};
}

// A double pattern no kernel computes, to see which fields were written.
inline constexpr double kUntouched = -12345.678;

}  // namespace chart_test
