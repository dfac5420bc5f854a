/*
 * Checks the inversion of a frame state, and the frame states built from angle sequences, against
 * exact derivatives of 4x4 matrices. Random motions give a matrix and its first three time
 * derivatives. The expected answer comes from matrix algebra on those, is turned into a frame
 * state by StateOf and compared with the kernel's.
 */
#include "kinematics/kernels/frame_state_inverse.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "math/motion_jets.h"

namespace {
namespace frame_inverse_test_detail {

// Jets of T^-1 from T T^-1 = I by the Leibniz rule.
geotest::H4Jet InverseJet(const geotest::H4Jet& t) {
    geotest::H4Jet i;
    i.d[0] = geotest::RigidInverse(t.d[0]);
    i.d[1] = -1.0 * (i.d[0] * t.d[1] * i.d[0]);
    i.d[2] = -1.0 * (i.d[0] * (t.d[2] * i.d[0] + 2.0 * (t.d[1] * i.d[1])));
    i.d[3] = -1.0 * (i.d[0] * (t.d[3] * i.d[0] + 3.0 * (t.d[2] * i.d[1]) + 3.0 * (t.d[1] * i.d[2])));
    return i;
}

double InverseStateError(const FrameState& got, const FrameState& want) {
    double e = geotest::MaxDiff(got.pose, want.pose);
    const Twist* g[3] = {&got.vel, &got.acc, &got.jerk};
    const Twist* w[3] = {&want.vel, &want.acc, &want.jerk};
    // Twist errors are relative to the wanted twist but never to less than 1, so a near-zero twist
    // is judged by its absolute error.
    for (int k = 0; k < 3; ++k)
        e = std::fmax(e, geotest::MaxDiff(*g[k], *w[k]) / std::fmax(1.0, geotest::MaxDiff(*w[k], Twist{})));
    return e;
}

}  // namespace frame_inverse_test_detail
}  // namespace

TEST(FrameStateInverse, MatchesTheInvertedMotion) {
    using namespace frame_inverse_test_detail;
    geotest::Rng rng(15108);
    for (int trial = 0; trial < 30; ++trial) {
        const geotest::H4Jet t = geotest::Motion::Random(rng, trial % 3, (trial + 2) % 3).At(0.35);
        const FrameState f = geotest::StateOf(t);
        const FrameState want = geotest::StateOf(InverseJet(t));
        EXPECT_LT(InverseStateError(InvertFrameState(f), want), 1e-12) << trial;
        // The same object is source and destination here, so an inversion that overwrote a field
        // before its last read would fail.
        FrameState aliased = f;
        InvertFrameStateInto(aliased, aliased);
        EXPECT_LT(InverseStateError(aliased, want), 1e-12) << trial;
    }
}

// The rotation frame states of an angle sequence against the product of the
// three moving rotations, for C-B-A and A-B-C.
TEST(FrameStateInverse, AngleSequencesMatchTheRotationProduct) {
    struct Sequence {
        const char* name;
        int axes[3];
        void (*full)(FrameState&, const double*);
        void (*toAcc)(FrameState&, const double*);
    };
    // The axes stand in the order the rotations are multiplied, and a[0] belongs to the first of
    // them: for CBA that is axis 2.
    const Sequence sequences[] = {
        {"CBA", {2, 1, 0}, &EulerCbaToFrameStatePosToJerk, &EulerCbaToFrameStatePosVelAcc},
        {"ABC", {0, 1, 2}, &FrameStateFromAngleJets, &FrameStateFromAngleJetsAcc},
    };
    for (const Sequence& s : sequences) {
        geotest::Rng rng(2);
        for (int trial = 0; trial < 20; ++trial) {
            double a[3][4];
            for (auto& q : a) {
                geotest::Poly4 p;
                for (double& c : p.c) c = rng.Uniform(-1, 1);
                p.At(0.6, q);
            }
            const FrameState want = geotest::StateOf(geotest::RotJet(s.axes[0], a[0]) *
                                                     geotest::RotJet(s.axes[1], a[1]) *
                                                     geotest::RotJet(s.axes[2], a[2]));
            double jets[12];
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < 3; ++i) jets[3 * k + i] = a[i][k];
            FrameState full{}, acc{};
            // A marker in the highest twist: the form that stops at acceleration must leave it
            // alone, while pose, velocity and acceleration must equal the full form bit for bit.
            acc.jerk.w.y = 6.0;
            s.full(full, jets);
            s.toAcc(acc, jets);
            EXPECT_LT(frame_inverse_test_detail::InverseStateError(full, want), 1e-12) << s.name << trial;
            EXPECT_EQ(std::memcmp(&acc, &full, sizeof(Frame3x4) + 2 * sizeof(Twist)), 0) << s.name;
            EXPECT_EQ(acc.jerk.w.y, 6.0) << s.name;
            // Translation and linear parts stay zero.
            EXPECT_EQ(geotest::MaxDiff(full.pose.t, Vec3{0, 0, 0}), 0.0) << s.name;
            EXPECT_EQ(geotest::MaxDiff(full.jerk.v, Vec3{0, 0, 0}), 0.0) << s.name;
        }
    }
}
