/*
 * Checks the kernels that turn chart jets, origin and angles at orders 0 to 3, into a frame state.
 * The parameterized tests prefill a frame with a sentinel plus the inputs a derivative range may
 * read, run the kernel through RunKernel, and compare the result field by field, so that wrong
 * values and stray writes both show. Truth comes from matrix jets, from the frame the inverse
 * kernel started with, or from the angles-to-rotation kernel joined with the point kinematics. The
 * last test pins one small case by its numbers.
 */
#include "charts/kernels/jets_to_frame.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "charts/kernels/euler_truth.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/joint_steps.h"

namespace {
namespace jets_to_frame_test {

using chart_test::Branch;
using chart_test::ChartSequence;
using chart_test::kChartSequences;
using chart_test::kUntouched;

// The frame state as 30 doubles: pose (12), then V, A, J (v then w each).
struct FrameFields {
    // Index map: 0-11 pose, 12-14 vel.v, 15-17 vel.w, 18-20 acc.v, 21-23 acc.w, 24-26 jerk.v,
    // 27-29 jerk.w. Written, Given and AngularBegin all count on it.
    double d[30];
};
FrameFields Fields(const FrameState& f) {
    FrameFields out;
    // Copies raw bytes, so FrameState has to stay trivially copyable and exactly 30 doubles long.
    // A new or reordered member means changing the array size and the index helpers with it.
    std::memcpy(out.d, &f, sizeof(f));
    return out;
}

// Index ranges of the parts of a frame state.
constexpr int kPoseBegin = 0, kPoseEnd = 12;
// Skips the three linear values of an order: order 1 starts at 15, order 2 at 21, order 3 at 27.
int AngularBegin(int order) { return 15 + 6 * (order - 1); }

// Which fields a kernel of range [lo, hi] writes, and which it must be given.
bool Written(int index, int lo, int hi) {
    if (index < kPoseEnd) return lo == 0;
    // Six fields per order after the pose: index 17 gives 5 / 6 + 1 = 1, index 20 gives 8 / 6 + 1
    // = 2.
    const int order = (index - 12) / 6 + 1;
    return order >= lo && order <= hi;
}
bool Given(int index, int lo) {
    if (index < kPoseEnd) return lo > 0;
    const int order = (index - 12) / 6 + 1;
    // Of the orders below the range only the angular half counts as input. The lower linear parts
    // keep the sentinel, so a kernel that read them would carry -12345.678 into its result and
    // fail.
    const bool angular = index >= AngularBegin(order);
    return angular && order < lo;
}

FrameState Prefilled(const FrameState& truth, int lo) {
    FrameFields t = Fields(truth), out;
    // With lo = 0 nothing is given and every field becomes the sentinel, whatever truth holds;
    // callers that start at order 0 therefore pass an empty FrameState.
    for (int i = 0; i < 30; ++i) out.d[i] = Given(i, lo) ? t.d[i] : kUntouched;
    FrameState f;
    std::memcpy(&f, out.d, sizeof(f));
    return f;
}

void RunKernel(const ChartSequence& seq, int range, const StackedJets6& jets, FrameState& f) {
    // A sequence offers a range either as one call on the stacked jets or as one call on four
    // blocks of six. The second form is called without a null test, so one of the two entries must
    // be set for the range.
    if (seq.toFrame[range])
        seq.toFrame[range](jets, f);
    else
        seq.toFrameSplit[range](jets.Block(0), jets.Block(1), jets.Block(2), jets.Block(3), f);
}

// The eight sequences that have jets-to-frame kernels.
std::vector<ChartSequence> WithFrameKernels() {
    std::vector<ChartSequence> out;
    // Having a velocity kernel in either form stands for having the whole family, since the tests
    // then run every range from kVel up to kRangeCount on the sequence.
    for (const ChartSequence& s : kChartSequences)
        if (s.toFrame[chart_test::kVel] || s.toFrameSplit[chart_test::kVel]) out.push_back(s);
    return out;
}

class JetsToFrameFamily : public ::testing::TestWithParam<ChartSequence> {};

TEST_P(JetsToFrameFamily, EveryKernelGivesTheFrameOfItsRangeAndLeavesTheRest) {
    const ChartSequence& seq = GetParam();
    geotest::Rng rng(2921);
    for (int n = 0; n < 30; ++n) {
        const chart_test::SequenceTruth t =
            chart_test::RandomTruth(rng, seq, n % 2 ? Branch::kOther : Branch::kPrincipal);
        StackedJets6 jets;
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i) {
                // Each order takes six slots, origin first and then angles in rotation order: the
                // second angle's acceleration, k = 2 and i = 1, lands at 12 + 3 + 1 = 16.
                jets.v[6 * k + i] = t.origin[k][i];
                jets.v[6 * k + 3 + i] = t.angle[k][i];
            }
        const FrameFields truth = Fields(t.frame);
        for (int range = chart_test::kVel; range < chart_test::kRangeCount; ++range) {
            const int lo = chart_test::kRangeLow[range], hi = chart_test::kRangeHigh[range];
            FrameState f = Prefilled(t.frame, lo);
            // Taken after prefilling and before the call, so the fields outside the range can be
            // held against exactly what the kernel was handed.
            const FrameFields before = Fields(f);
            RunKernel(seq, range, jets, f);
            const FrameFields after = Fields(f);
            for (int i = 0; i < 30; ++i) {
                if (Written(i, lo, hi)) {
                    EXPECT_TRUE(chart_test::Near(after.d[i], truth.d[i], 1e-10))
                        << seq.name << " " << chart_test::kRangeName[range] << " case " << n << " field " << i
                        << ": " << after.d[i] << " vs " << truth.d[i];
                } else {
                    // Compares bytes, so even a rewrite of a given input with a value one rounding
                    // step away counts as a stray write.
                    EXPECT_EQ(std::memcmp(&after.d[i], &before.d[i], sizeof(double)), 0)
                        << seq.name << " " << chart_test::kRangeName[range] << " field " << i;
                }
            }
        }
    }
}

TEST_P(JetsToFrameFamily, FrameToJetsAndBackReproducesTheFrameState) {
    const ChartSequence& seq = GetParam();
    geotest::Rng rng(2922);
    int tried = 0;
    while (tried < 40) {
        FrameState frame = {rng.Frame(), rng.TwistValue(), rng.TwistValue(), rng.TwistValue()};
        StackedJets6 jets;
        // The full-range inverse kernel supplies all four orders at once; the shorter ranges below
        // then use the orders they need from the same jets.
        seq.toJets[3](frame, jets);
        // Keep well away from the singular band, where the angle rates carry
        // the conditioning of 1 / cos a2 (1 / sin a2).
        const double middle = jets.v[4];
        // Slot 4 is the middle angle. A proper sequence may return it with either sign, hence the
        // absolute sine; a Tait-Bryan middle is principal, so its cosine is not negative. The
        // limit 0.3 keeps a Tait-Bryan middle within about 1.27 rad and the rate amplification
        // below 1 / 0.3, about 3.3. Rejected draws do not count towards the 40.
        if ((seq.proper ? std::fabs(std::sin(middle)) : std::cos(middle)) < 0.3) continue;
        ++tried;
        const FrameFields truth = Fields(frame);
        for (int range = chart_test::kVel; range < chart_test::kRangeCount; ++range) {
            const int lo = chart_test::kRangeLow[range], hi = chart_test::kRangeHigh[range];
            FrameState f = Prefilled(frame, lo);
            RunKernel(seq, range, jets, f);
            const FrameFields after = Fields(f);
            for (int i = 0; i < 30; ++i) {
                if (!Written(i, lo, hi)) continue;
                EXPECT_TRUE(chart_test::Near(after.d[i], truth.d[i], 1e-12))
                    << seq.name << " " << chart_test::kRangeName[range] << " field " << i << ": " << after.d[i]
                    << " vs " << truth.d[i];
            }
        }
    }
}

// Angles at rest (+0 at every order, as a chart that only translates gives
// them) and next to rest: the rotation part of every kernel that starts from
// the angles is the angles-to-rotation kernel's, to the bit.
TEST_P(JetsToFrameFamily, AnglesAtRestGiveTheRotationKernelsAnswerToTheBit) {
    const ChartSequence& seq = GetParam();
    geotest::Rng rng(2923);
    // -0.0 equals 0.0 in a comparison but differs in its sign bit, and the two tiny values are not
    // zero at all. A shortcut for resting angles must therefore agree with the general path on
    // both sides of its test.
    const double nearRest[] = {0.0, -0.0, 1e-300, -4e-17};
    for (double angle : nearRest) {
        for (int range : {chart_test::kPosVel, chart_test::kPosVelAcc, chart_test::kPosToJerk}) {
            if (!seq.toRotation[range] || seq.toRotationBase[range]) continue;
            const int hi = chart_test::kRangeHigh[range];
            StackedJets6 jets = {};
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < 3; ++i) {
                    jets.v[6 * k + i] = rng.Uniform(-2, 2);
                    jets.v[6 * k + 3 + i] = angle;
                }
            FrameState f = Prefilled(FrameState{}, 0);
            RunKernel(seq, range, jets, f);
            RotationState truth = {};
            // The offsets 3, 9, 15 and 21 are 6 k + 3, the angle triple of each order inside the
            // stacked layout.
            seq.toRotation[range](jets.v + 3, jets.v + 9, jets.v + 15, jets.v + 21, truth);
            const Vec3* angular[3] = {&f.vel.w, &f.acc.w, &f.jerk.w};
            // Pairs the angular fields by order, with order k at index k - 1, so one loop can
            // check up to hi and a second can confirm that higher orders still hold the sentinel.
            const Vec3* rates[3] = {&truth.w, &truth.alpha, &truth.zeta};
            EXPECT_EQ(std::memcmp(&f.pose.R, &truth.R, sizeof(RotationMatrix)), 0)
                << seq.name << " " << chart_test::kRangeName[range] << " at " << angle;
            for (int k = 1; k <= hi; ++k)
                EXPECT_EQ(std::memcmp(angular[k - 1], rates[k - 1], sizeof(Vec3)), 0)
                    << seq.name << " " << chart_test::kRangeName[range] << " order " << k << " at " << angle;
            for (int k = hi + 1; k <= 3; ++k) EXPECT_EQ(angular[k - 1]->x, kUntouched) << seq.name << " order " << k;
        }
    }
}

// Angles at rest, with origin values of every kind (signed zeros, tiny,
// huge, infinite, NaN) in every slot: the whole frame is the one the
// rotation kernel and the relative point kernels give, to the bit.
TEST_P(JetsToFrameFamily, AnglesAtRestGiveTheGeneralFrameForAnyOriginValuesToTheBit) {
    const ChartSequence& seq = GetParam();
    geotest::Rng rng(2924);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Products with 1e308 can overflow and inf - inf gives NaN, so a kernel that drops a term such
    // as 0 * x would differ here: 0 * inf is NaN, not 0.
    const double values[] = {0.0, -0.0, 1.5, -2.25, 1e-300, -5e-324, 1e308, -1e308, inf, -inf, nan, -nan};
    constexpr int kValues = int(sizeof(values) / sizeof(values[0]));
    for (int n = 0; n < 600; ++n) {
        // The angle slots are never assigned afterwards, so they stay at +0 in all four orders.
        StackedJets6 jets = {};
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i) {
                // Most slots plain values, so that a case with one odd value is common.
                const int pick = int(rng.Uniform(0, 3 * kValues));
                // There are 12 listed values and the pick runs over 0 to 35, so about one slot in
                // three gets a listed value.
                double& x = jets.v[6 * k + i];
                x = pick < kValues ? values[pick] : rng.Uniform(-3, 3);
                // The XY layout: z and the rates of z at +0 or -0.
                if (n % 3 == 0 && i == 2) x = n % 2 ? 0.0 : -0.0;
            }
        for (int range : {chart_test::kPosVel, chart_test::kPosVelAcc, chart_test::kPosToJerk}) {
            if (!seq.toRotation[range] || seq.toRotationBase[range]) continue;
            const int hi = chart_test::kRangeHigh[range];
            FrameState f = Prefilled(FrameState{}, 0);
            // Starts from the same sentinel bits as f, which lets the final loop cover all 30
            // fields, including the orders above hi that neither side should write.
            FrameState ref = f;
            RunKernel(seq, range, jets, f);
            RotationState turn = {};
            seq.toRotation[range](jets.v + 3, jets.v + 9, jets.v + 15, jets.v + 21, turn);
            const Vec3 velocity = {jets.v[6], jets.v[7], jets.v[8]};
            const Vec3 acceleration = {jets.v[12], jets.v[13], jets.v[14]};
            const Vec3 jerk = {jets.v[18], jets.v[19], jets.v[20]};
            ref.pose.R = turn.R;
            ref.pose.t = {jets.v[0], jets.v[1], jets.v[2]};
            ref.vel.w = turn.w;
            // The linear part of the twist is the origin velocity minus w x t, so the pose and
            // vel.w have to be in place first. The same holds one order up: acc.w is set before
            // acc.v is formed, and acc is complete before jerk.
            ref.vel.v = velocity - Cross(ref.vel.w, ref.pose.t);
            if (hi >= 2) {
                ref.acc.w = turn.alpha;
                RelativePointVelocity(velocity, acceleration, ref, ref.vel, ref.acc);
            }
            if (hi >= 3) {
                ref.jerk.w = turn.zeta;
                RelativePointAcceleration(velocity, acceleration, jerk, ref, ref.vel, ref.acc, ref.jerk);
            }
            const FrameFields got = Fields(f), want = Fields(ref);
            for (int i = 0; i < 30; ++i)
                EXPECT_EQ(std::memcmp(&got.d[i], &want.d[i], sizeof(double)), 0)
                    << seq.name << " " << chart_test::kRangeName[range] << " case " << n << " field " << i << ": "
                    << got.d[i] << " vs " << want.d[i];
        }
    }
}

// The sequence name becomes the test name suffix, so names must be unique and use only characters
// googletest accepts.
INSTANTIATE_TEST_SUITE_P(AllSequences, JetsToFrameFamily, ::testing::ValuesIn(WithFrameKernels()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JetsToFrameValues, OriginMotionOfARotatingFrameGivesItsTwist) {
    const double positions[6] = {1, 0, 0, 0, 0, 0};
    const double velocities[6] = {0.1, 0.7, 0, 0.5, 0, 0};
    FrameState f;
    // The range ends at velocity, so the two higher blocks are passed as null. The first CBA angle
    // turns about z at 0.5, hence w x t = (0, 0.5, 0) and v = (0.1, 0.7, 0) - (0, 0.5, 0) = (0.1,
    // 0.2, 0).
    ConvertMcsJetsToFramePosVel_CBA(positions, velocities, nullptr, nullptr, f);
    EXPECT_NEAR(f.vel.v.x, 0.1, 1e-15);
    EXPECT_NEAR(f.vel.v.y, 0.2, 1e-15);
    EXPECT_NEAR(f.vel.v.z, 0.0, 1e-15);
    EXPECT_NEAR(f.vel.w.x, 0.0, 1e-15);
    EXPECT_NEAR(f.vel.w.y, 0.0, 1e-15);
    EXPECT_NEAR(f.vel.w.z, 0.5, 1e-15);
    EXPECT_LT(geotest::MaxDiff(f.pose.R, kIdentityRotation), 1e-15);
    EXPECT_EQ(f.pose.t.x, 1.0);
}

}  // namespace jets_to_frame_test
}  // namespace
