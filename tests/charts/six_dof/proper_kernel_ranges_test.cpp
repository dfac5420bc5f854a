// The proper-Euler frame kernels of XYZABA, XYZACA, XYZBAB and XYZCAC one
// range at a time against the trajectory truth: each writes exactly the
// parts of its range, reads the lower ones from the frame, and in mode 2
// keeps its orders in the cache while the reference takes all four; the
// pose extraction's flip and its bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "charts/six_dof/six_dof_bodies.h"
#include "charts/six_dof/six_dof_cases.h"

namespace {
namespace proper_kernel_ranges_test {

using chart_test::Elementary;
using chart_test::kPi;
using chart_test::Product;

using Kernel = HRESULT (*)(CMcsChart*, McsChartRequest*, const CoordinateJet*, const McsConfiguration*,
                           FrameState*);

struct KernelRange {
    int hi;
    int lo;
    Kernel kernel[4];    // CAC, BAB, ACA, ABA; null where the chart has none
};

constexpr uint32_t kTypes[4] = {1546, 1545, 1543, 1542};

const KernelRange kRanges[] = {
    {1, 1, {JetsToFrameStateVel_CAC, JetsToFrameStateVel_BAB, JetsToFrameStateVel_ACA, JetsToFrameStateVel_ABA}},
    {2, 2, {JetsToFrameStateAcc_CAC, JetsToFrameStateAcc_BAB, JetsToFrameStateAcc_ACA, JetsToFrameStateAcc_ABA}},
    {3, 3,
     {JetsToFrameStateJerk_CAC, JetsToFrameStateJerk_BAB, JetsToFrameStateJerk_ACA, JetsToFrameStateJerk_ABA}},
    {1, 0, {nullptr, nullptr, nullptr, JetsToFrameStatePosVel_ABA}},
    {2, 1,
     {JetsToFrameStateVelAcc_CAC, JetsToFrameStateVelAcc_BAB, JetsToFrameStateVelAcc_ACA,
      JetsToFrameStateVelAcc_ABA}},
    {3, 2,
     {JetsToFrameStateAccJerk_CAC, JetsToFrameStateAccJerk_BAB, JetsToFrameStateAccJerk_ACA,
      JetsToFrameStateAccJerk_ABA}},
    {2, 0,
     {JetsToFrameStatePosVelAcc_CAC, JetsToFrameStatePosVelAcc_BAB, JetsToFrameStatePosVelAcc_ACA,
      JetsToFrameStatePosVelAcc_ABA}},
    {3, 1,
     {JetsToFrameStateVelToJerk_CAC, JetsToFrameStateVelToJerk_BAB, JetsToFrameStateVelToJerk_ACA,
      JetsToFrameStateVelToJerk_ABA}},
    {3, 0,
     {JetsToFrameStatePosToJerk_CAC, JetsToFrameStatePosToJerk_BAB, JetsToFrameStatePosToJerk_ACA,
      JetsToFrameStatePosToJerk_ABA}},
};

const Twist& TwistOf(const FrameState& f, int k) { return k == 1 ? f.vel : (k == 2 ? f.acc : f.jerk); }
Twist& TwistOf(FrameState& f, int k) { return k == 1 ? f.vel : (k == 2 ? f.acc : f.jerk); }

void ExpectVecNear(const Vec3& a, const Vec3& b, double tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// The frame the caller hands in: the pose and the twists below the range
// from the truth, everything the kernel writes filled with a pattern.
FrameState Prepared(const FrameState& truth, int lo) {
    FrameState f;
    std::memset(&f, 0x5A, sizeof f);
    if (lo > 0) f.pose = truth.pose;
    for (int k = 1; k < lo; ++k) TwistOf(f, k) = TwistOf(truth, k);
    return f;
}

TEST(ProperEulerKernels, EveryRangeWritesItsPartsFromTheTruth) {
    geotest::Rng rng(8106);
    for (int c = 0; c < 4; ++c) {
        const chart_test::SixDofCase sc = chart_test::MakeSixDofCase(kTypes[c]);
        ASSERT_TRUE(sc.sequence) << kTypes[c];
        for (int trial = 0; trial < 6; ++trial) {
            const chart_test::SequenceTruth t = chart_test::RandomTruth(
                rng, *sc.sequence, trial % 2 ? chart_test::Branch::kOther : chart_test::Branch::kPrincipal);
            CoordinateJet jets[6];
            chart_test::ChartJetsOf(sc, t.angle, t.origin, jets);
            for (const KernelRange& r : kRanges) {
                if (!r.kernel[c]) continue;
                const FrameState before = Prepared(t.frame, r.lo);
                FrameState f = before;
                McsChartRequest req = chart_test::RequestOfRange(0, kMcsModeCached);
                ASSERT_EQ(r.kernel[c](sc.chart.Get(), &req, jets, nullptr, &f), 0);
                const std::string where = std::to_string(kTypes[c]) + " range " + std::to_string(r.hi) +
                                          std::to_string(r.lo);
                if (r.lo == 0) {
                    for (int i = 0; i < 9; ++i) EXPECT_NEAR(f.pose.R.m[i], t.frame.pose.R.m[i], 1e-12) << where;
                    ExpectVecNear(f.pose.t, t.frame.pose.t, 1e-12, where.c_str());
                } else {
                    EXPECT_EQ(0, std::memcmp(&f.pose, &before.pose, sizeof f.pose)) << where;
                }
                for (int k = 1; k <= 3; ++k) {
                    if (k >= r.lo && k <= r.hi) {
                        ExpectVecNear(TwistOf(f, k).w, TwistOf(t.frame, k).w, 1e-9, where.c_str());
                        ExpectVecNear(TwistOf(f, k).v, TwistOf(t.frame, k).v, 1e-9, where.c_str());
                    } else {
                        EXPECT_EQ(0, std::memcmp(&TwistOf(f, k), &TwistOf(before, k), sizeof(Twist)))
                            << where << " order " << k;
                    }
                }
            }
        }
    }
}

TEST(ProperEulerKernels, CommitKeepsTheRangeInTheCacheAndAllOrdersInTheReference) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1546);
    const CoordinateJet jets[6] = {{1, 2, 3, 4},       {5, 6, 7, 8},         {9, 10, 11, 12},
                                   {0.3, 0.1, 0.2, 0.4}, {0.8, -0.1, 0.3, 0.5}, {0.2, 0.6, -0.2, 0.7}};
    FrameState f = {{Product(Elementary(2, 0.3), Elementary(0, 0.8), Elementary(2, 0.2)), {1, 5, 9}}, {}, {}, {}};
    McsChartRequest commit = chart_test::RequestOfRange(chart_test::kVelAcc, kMcsModeCommit);
    ASSERT_EQ(JetsToFrameStateVelAcc_CAC(chart.Get(), &commit, jets, nullptr, &f), 0);
    const McsJetCache* cache = chart->JetCache();
    const McsChartReference* ref = chart->Reference();
    ASSERT_TRUE(cache && ref);
    EXPECT_EQ(ref->valid, 1);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(cache->sets[0][i].pos, jets[i].pos) << i;
        EXPECT_EQ(cache->sets[0][i].vel, jets[i].vel) << i;
        EXPECT_EQ(cache->sets[0][i].acc, jets[i].acc) << i;
        EXPECT_EQ(cache->sets[0][i].jerk, 0.0) << i;
        const CoordinateJet& r = ref->descriptors[i]->reference;
        EXPECT_EQ(r.pos, jets[i].pos) << i;
        EXPECT_EQ(r.jerk, jets[i].jerk) << i;
    }
    // Any other mode leaves cache and reference alone.
    const McsJetCache kept = *cache;
    const CoordinateJet moved[6] = {};
    McsChartRequest cached = chart_test::RequestOfRange(chart_test::kVelAcc, kMcsModeCached);
    ASSERT_EQ(JetsToFrameStateVelAcc_CAC(chart.Get(), &cached, moved, nullptr, &f), 0);
    EXPECT_EQ(0, std::memcmp(&kept, cache, sizeof kept));
    EXPECT_EQ(ref->descriptors[5]->reference.jerk, 0.7);
}

TEST(ProperEulerKernels, PoseExtractionFlipsBeyondAQuarterTurnOnly) {
    struct Case {
        void (*extract)(const Frame3x4&, double*);
        int axis[3];
    };
    const Case cases[] = {{FrameToPositionAndEuler_ABA, {0, 1, 0}}, {FrameToPositionAndEuler_CAC, {2, 0, 2}}};
    for (const Case& c : cases) {
        auto frame = [&](double a, double b, double g) {
            return Frame3x4{Product(Elementary(c.axis[0], a), Elementary(c.axis[1], b), Elementary(c.axis[2], g)),
                            {1, -2, 3}};
        };
        double six[6];
        c.extract(frame(-2.5, 0.8, 1.2), six);
        EXPECT_EQ(six[1], -2.0);
        EXPECT_NEAR(six[3], -2.5, 1e-12);
        EXPECT_NEAR(six[4], 0.8, 1e-12);
        EXPECT_NEAR(six[5], 1.2, 1e-12);
        // A first angle of 0 goes to -pi when the solution flips.
        c.extract(frame(0.0, 0.8, 2.0), six);
        EXPECT_NEAR(six[3], -kPi, 1e-12);
        EXPECT_NEAR(six[4], -0.8, 1e-12);
        EXPECT_NEAR(six[5], 2.0 - kPi, 1e-12);
        // A third angle of a quarter turn stays.
        c.extract(frame(0.4, 0.8, kPi / 2), six);
        EXPECT_GT(six[4], 0.0);
        EXPECT_NEAR(six[3], 0.4, 1e-12);
        EXPECT_NEAR(six[5], kPi / 2, 1e-12);
    }
}

}  // namespace proper_kernel_ranges_test
}  // namespace

namespace {
namespace proper_rotation_rates_test {

using chart_test::Elementary;
using chart_test::Product;

// At and next to the singular middle angle the rates of XYZCBC come from the
// angular velocity's components along z (first) and y (middle), the third 0.
TEST(ProperEulerRotationRates, SingularMiddleAngleGivesTheFirstTheTurnAboutTheRepeatedAxis) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1547);
    McsChartRequest vel = chart_test::RequestOfRange(chart_test::kPosVel, kMcsModeCached);
    const RotationMatrix rotations[2] = {Product(Elementary(2, 0), Elementary(1, 0), Elementary(2, 0)),
                                         Product(Elementary(2, 0.4), Elementary(1, 1e-9), Elementary(2, -0.2))};
    for (const RotationMatrix& m : rotations) {
        const RotationState in = {m, {0.0, 0.0, 1.0}, {}, {}};
        CoordinateJet out[6] = {};
        ASSERT_EQ(chart->ConvertFromRotationJets(&vel, &in, nullptr, out), 0);
        EXPECT_NEAR(out[3].vel, 1.0, 1e-12);
        EXPECT_NEAR(out[4].vel, 0.0, 1e-12);
        EXPECT_EQ(out[5].vel, 0.0);
        EXPECT_EQ(out[0].vel, 0.0);    // the position coordinates stay
    }
    // Away from it the rates reproduce the angular velocity (finite difference
    // of the composed rotation along the rates).
    const double q[3] = {0.4, 0.9, -0.2}, rate[3] = {0.3, -0.5, 0.7};
    const double h = 1e-6;
    RotationMatrix plus = Product(Elementary(2, q[0] + h * rate[0]), Elementary(1, q[1] + h * rate[1]),
                                  Elementary(2, q[2] + h * rate[2]));
    RotationMatrix minus = Product(Elementary(2, q[0] - h * rate[0]), Elementary(1, q[1] - h * rate[1]),
                                   Elementary(2, q[2] - h * rate[2]));
    const RotationMatrix at = Product(Elementary(2, q[0]), Elementary(1, q[1]), Elementary(2, q[2]));
    // w^ = dR/dt R^T, columns stored first.
    double d[9];
    for (int i = 0; i < 9; ++i) d[i] = (plus.m[i] - minus.m[i]) / (2 * h);
    auto entry = [](const double* a, int r, int c) { return a[3 * c + r]; };
    auto w = [&](int r, int c) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += entry(d, r, k) * entry(at.m, c, k);
        return s;
    };
    const RotationState in = {at, {w(2, 1), w(0, 2), w(1, 0)}, {}, {}};
    CoordinateJet out[6] = {};
    ASSERT_EQ(chart->ConvertFromRotationJets(&vel, &in, nullptr, out), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(out[3 + i].pos, q[i], 1e-12) << i;
        EXPECT_NEAR(out[3 + i].vel, rate[i], 1e-8) << i;
    }
}

}  // namespace proper_rotation_rates_test
}  // namespace

namespace {
namespace six_dof_preset_test {

using chart_test::Elementary;
using chart_test::Product;

// The preset of every six-coordinate chart: the frame's translation and its
// principal angles in rotation order (the charts listing A, B, C included:
// the preset is read back in that order), as the positions of the second
// cache set; the higher orders there stay.
TEST(SixDofPreset, EveryChartStoresThePrincipalAnglesInRotationOrder) {
    const double angle[3] = {0.7, 0.6, -0.4};
    for (uint32_t type : chart_test::kSixDofTypes) {
        const chart_test::SixDofCase c = chart_test::MakeSixDofCase(type);
        ASSERT_TRUE(c.sequence && c.chart->JetCache()) << type;
        McsJetCache* cache = c.chart->JetCache();
        for (int i = 0; i < 6; ++i) cache->sets[1][i] = {-5, 9, 8, 7};
        const Frame3x4 pose = {Product(Elementary(c.sequence->axes[0], angle[0]),
                                       Elementary(c.sequence->axes[1], angle[1]),
                                       Elementary(c.sequence->axes[2], angle[2])),
                               {1, -2, 3}};
        c.chart->SetPresetFromPose(&pose);
        const double t[3] = {1, -2, 3};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(cache->sets[1][i].pos, t[i]) << type;
        for (int p = 0; p < 3; ++p) EXPECT_NEAR(cache->sets[1][3 + p].pos, angle[p], 1e-12) << type << " " << p;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(cache->sets[1][i].vel, 9.0) << type;
            EXPECT_EQ(cache->sets[1][i].jerk, 7.0) << type;
        }
    }
}

}  // namespace six_dof_preset_test
}  // namespace

namespace {
namespace proper_rotation_slots_test {

using chart_test::Elementary;
using chart_test::Product;

// The rotation-only slots of the proper-Euler charts keep cache and
// reference even in mode 2 and under the wrap flag, and a conversion from a
// rotation writes coordinates 3 to 5 only.
TEST(ProperEulerRotationSlots, NoCommitNoSnapAndOnlyTheAngles) {
    for (uint32_t type : {1542u, 1543u, 1544u, 1545u, 1546u, 1547u}) {
        const chart_test::SixDofCase c = chart_test::MakeSixDofCase(type);
        ASSERT_TRUE(c.sequence && c.chart->JetCache() && c.chart->Reference()) << type;
        // A valid reference far from everything below: a snap would fail.
        McsChartRequest seed = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
        const double far[6] = {0, 0, 0, 2.9, 1.9, -1.3};
        Frame3x4 unused;
        ASSERT_EQ(c.chart->ConvertToPose(&seed, far, nullptr, &unused), 0);
        const McsJetCache cache = *c.chart->JetCache();
        CoordinateJet reference[6];
        for (int i = 0; i < 6; ++i) reference[i] = c.chart->Reference()->descriptors[i]->reference;

        const RotationMatrix m = Product(Elementary(c.sequence->axes[0], 0.4), Elementary(c.sequence->axes[1], 0.9),
                                         Elementary(c.sequence->axes[2], -0.3));
        McsChartRequest pos = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPos);
        McsChartRequest all = chart_test::RequestOfRange(chart_test::kPosToJerk, kMcsModeCommit, kMcsWrapAlways);
        double v[6] = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(c.chart->ConvertFromRotation(&pos, &m, nullptr, v), 0) << type;
        CoordinateJet jets[6];
        for (CoordinateJet& j : jets) j = {7, 7, 7, 7};
        const RotationState state = {m, {0.1, 0.2, 0.3}, {}, {}};
        EXPECT_EQ(c.chart->ConvertFromRotationJets(&all, &state, nullptr, jets), 0) << type;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(v[i], 7.0) << type;
            EXPECT_EQ(jets[i].pos, 7.0) << type;
            EXPECT_EQ(jets[i].jerk, 7.0) << type;
        }
        for (int i = 3; i < 6; ++i) EXPECT_NE(v[i], 7.0) << type;
        RotationMatrix back;
        EXPECT_EQ(c.chart->ConvertToRotation(&pos, v, nullptr, &back), 0) << type;
        EXPECT_TRUE(chart_test::NearRotation(back, m, 1e-12)) << type;
        RotationState to = {};
        EXPECT_EQ(c.chart->ConvertToRotationJets(&all, jets, nullptr, &to), 0) << type;

        EXPECT_EQ(0, std::memcmp(&cache, c.chart->JetCache(), sizeof cache)) << type;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(0, std::memcmp(&reference[i], &c.chart->Reference()->descriptors[i]->reference,
                                     sizeof(CoordinateJet)))
                << type << " " << i;
        EXPECT_EQ(all.wrap, kMcsWrapAlways);
    }
}

}  // namespace proper_rotation_slots_test
}  // namespace

namespace {
namespace proper_quarter_turn_test {

using chart_test::Elementary;
using chart_test::kPi;
using chart_test::Product;

// A third angle of a quarter turn keeps the first solution in every
// proper-Euler chart; a hair beyond it takes the second.
TEST(ProperEulerExtraction, AQuarterTurnThirdAngleIsNotSwitched) {
    for (uint32_t type : {1542u, 1543u, 1544u, 1545u, 1546u, 1547u}) {
        const chart_test::SixDofCase c = chart_test::MakeSixDofCase(type);
        ASSERT_TRUE(c.sequence) << type;
        McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
        for (double third : {kPi / 2, kPi / 2 + 1e-9}) {
            const Frame3x4 f = {Product(Elementary(c.sequence->axes[0], 0.3), Elementary(c.sequence->axes[1], 0.5),
                                        Elementary(c.sequence->axes[2], third)),
                                {0, 0, 0}};
            double v[6];
            ASSERT_EQ(c.chart->ConvertFromPose(&pos, &f, nullptr, v), 0);
            if (third == kPi / 2) {
                EXPECT_NEAR(v[3], 0.3, 1e-12) << type;
                EXPECT_NEAR(v[4], 0.5, 1e-12) << type;
                EXPECT_NEAR(v[5], kPi / 2, 1e-12) << type;
            } else {
                EXPECT_NEAR(v[3], 0.3 - kPi, 1e-12) << type;
                EXPECT_NEAR(v[4], -0.5, 1e-12) << type;
                EXPECT_NEAR(v[5], third - kPi, 1e-12) << type;
            }
        }
    }
}

}  // namespace proper_quarter_turn_test
}  // namespace
