// The two-rotary heads: every order of the machine frame state against the
// analytic product of the turning transforms about the raised pivot, the
// inverse of the forward on both Elbow values, the other branch reaching
// the same third sequence axis, the supplementary angle, the refusal of the
// head without a closed form, the configuration words and the link poses.
#include "kinematics/serial12/two_rotary_axes.h"

#include "kinematics/serial12/two_axis_common.h"
#include "kinematics/serial12/two_axis_test_support.h"
#include "charts/classes/chart_factory.h"
#include "motion/paths/path_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
namespace two_rotary_axes_test_detail {

constexpr double kPi = 3.14159265358979323846;

template <class Class>
void Start(CTrafoCore<Class>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    auto& m = edit.block()->model;
    m.p23 = 40.0;
    m.offsetVector = {5, -7, 120};
    m.baseCoords = ChartCoords6{{30, -10, 5, 20, -10, 35}, 1541};
    m.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
    m.baseOffset = {7, -3, 11};
    ASSERT_EQ(edit.Commit(), 0);
    edit.Release();
    ASSERT_EQ(core.Start(), 0);
}

template <class Class>
void Frames(CTrafoCore<Class>& core, Frame3x4& base, Frame3x4& tool) {
    ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
    base = guard->model.baseFrame;
    tool = guard->model.toolFrame;
}

struct Head {
    int first, second;    // joint axes (x 0, y 1, z 2)
    int third;            // the dropped axis of the angle sequence
    bool raised;          // turns about (0, 0, AxisOffsetZ)
};

// Forward against base T(0, 0, h) R1(q1) R2(q2) T(offset) tool; then the
// inverse on the branch of q1's sign gives q back, and the other branch
// keeps the third sequence axis and its motion.
template <class Class>
void CheckHead(const Head& head, bool hasInverse) {
    using namespace two_axis_test;
    CTrafoCore<Class> core;
    Start(core);
    Frame3x4 base, tool;
    Frames(core, base, tool);
    geotest::Rng rng(15112 + head.first * 3 + head.second);
    for (int trial = 0; trial < 24; ++trial) {
        geotest::Poly4 p1, p2;
        for (double& c : p1.c) c = rng.Uniform(-0.5, 0.5);
        for (double& c : p2.c) c = rng.Uniform(-0.5, 0.5);
        p1.c[0] = (trial % 2 == 0 ? 1.0 : -1.0) * rng.Uniform(0.3, 2.8);
        p2.c[0] = rng.Uniform(-1.3, 1.3);
        const CoordinateJet q[2] = {JetAt(p1, 0.2), JetAt(p2, 0.2)};
        const geotest::H4Jet pivot = Fixed(geotest::Trans(0, 0, head.raised ? 40.0 : 0.0));
        const geotest::H4Jet point = Fixed(geotest::Trans(5, -7, 120));
        const FrameState want =
            geotest::StateOf(Fixed(base) * pivot * Rot(head.first, q[0]) * Rot(head.second, q[1]) * point * Fixed(tool));
        FrameState got;
        ASSERT_EQ(Forward(core, q, got), 0);
        EXPECT_LT(StateError(got, want), 1e-10) << trial;
        if (!hasInverse) continue;

        McsConfiguration config = ConfigurationOf(core, q[0].pos, q[1].pos);
        EXPECT_EQ(ElbowOf(&config), q[0].pos > 0.0 ? 1 : 2);
        CoordinateJet back[2] = {};
        ASSERT_EQ(Inverse(core, got, &config, back), 0) << trial;
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 2; ++j)
                EXPECT_NEAR(JetOrder(back[j], k), JetOrder(q[j], k), 1e-8 * std::fmax(1.0, std::fabs(JetOrder(q[j], k))))
                    << trial << " joint " << j << " order " << k;

        // The other branch: q1 -+ pi, the supplementary q2 moving the other way.
        McsConfiguration other = MakeMcsConfiguration();
        ASSERT_EQ(WriteElbowConfiguration(&other, q[0].pos > 0.0 ? 2 : 1), 0);
        ASSERT_EQ(Inverse(core, got, &other, back), 0) << trial;
        EXPECT_NEAR(back[0].pos, q[0].pos + (q[0].pos > 0.0 ? -kPi : kPi), 1e-9);
        EXPECT_NEAR(back[1].pos, SupplementaryAngleSigned(q[1].pos), 1e-9);
        for (int k = 1; k < 4; ++k) {
            EXPECT_NEAR(JetOrder(back[0], k), JetOrder(q[0], k), 1e-8 * std::fmax(1.0, std::fabs(JetOrder(q[0], k))));
            EXPECT_NEAR(JetOrder(back[1], k), -JetOrder(q[1], k), 1e-8 * std::fmax(1.0, std::fabs(JetOrder(q[1], k))));
        }
        // Same axis, same motion of it: R e and its rate w x R e.
        const geotest::H4Jet mirrored = Fixed(base) * pivot * Rot(head.first, back[0]) * Rot(head.second, back[1]);
        const geotest::H4Jet original = Fixed(base) * pivot * Rot(head.first, q[0]) * Rot(head.second, q[1]);
        for (int n = 0; n < 4; ++n)
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR(mirrored.d[n](r, head.third), original.d[n](r, head.third), 1e-8) << trial << " " << n;
    }
}

// A path standing at one point of the XYZ chart.
class StillPath final : public IPathGeometry {
public:
    StillPath() { descriptor_.chart = CreateMcsChart(768); }
    void Evaluate(double, double* p, double* v, double* a, double* j) override {
        for (int i = 0; i < 3; ++i) {
            if (p) p[i] = 100.0 * (i + 1);
            if (v) v[i] = 0.0;
            if (a) a[i] = 0.0;
            if (j) j[i] = 0.0;
        }
    }
    double GetLinearLength() override { return 0.0; }
    double GetPathLength() override { return 0.0; }
    double LinearToPathLength(double s) override { return s; }
    double PathToLinearLength(double s) override { return s; }
    int GetLengthMetricKind() override { return 0; }
    bool IsValid() override { return true; }
    int GetPathKind() override { return 1; }
    void ParameterAtLinearLength(HRESULT& result, double, double& t) override { result = S_OK_, t = 0.0; }
    void ParameterAtPathLength(HRESULT& result, double, double& t) override { result = S_OK_, t = 0.0; }
    void LinearLengthAtParameter(HRESULT& result, double, double&) override { result = Hr(0x9811819Cu); }
    void PathLengthAtParameter(HRESULT& result, double, double&) override { result = Hr(0x9811819Cu); }
    StateDescriptor GetStateDescriptor(double) override { return descriptor_; }
    bool HasUniformDescriptor() override { return true; }
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT& result, double, PositionSet&) override { result = Hr(0x9811819Cu); }

private:
    StateDescriptor descriptor_;
};

}  // namespace two_rotary_axes_test_detail

namespace trat = two_rotary_axes_test_detail;

}  // namespace

TEST(TwoRotaryHead, ForwardInverseAndTheOtherBranch) {
    trat::CheckHead<KyS2D_CB>({2, 1, 0, true}, true);
    trat::CheckHead<KyS2D_CA>({2, 0, 1, true}, true);
    trat::CheckHead<KyS2D_AB>({0, 1, 2, false}, true);
    trat::CheckHead<KyS2D_BC>({1, 2, 0, false}, false);
}

TEST(TwoRotaryHead, SupplementaryAngleSigned) {
    struct Case {
        double x, want;
    };
    const Case cases[] = {
        {0.3, trat::kPi - 0.3}, {-0.3, -(trat::kPi - 0.3)}, {3.5, 3.5 - trat::kPi}, {-3.5, -(3.5 - trat::kPi)},
        {0.0, -trat::kPi},      {-0.0, -trat::kPi},         {trat::kPi, 0.0},       {-trat::kPi, -0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(SupplementaryAngleSigned(c.x), c.want) << c.x;
    EXPECT_TRUE(std::isnan(SupplementaryAngleSigned(std::numeric_limits<double>::quiet_NaN())));
    // Twice is the identity off zero.
    for (double x : {0.2, -1.7, 2.9}) EXPECT_NEAR(SupplementaryAngleSigned(SupplementaryAngleSigned(x)), x, 1e-15);
}

TEST(TwoRotaryHead, ConfigurationRefusalAndLinks) {
    CTrafoCore<KyS2D_CB> cb;
    trat::Start(cb);
    struct Case {
        double q1;
        int elbow;
    };
    const Case cases[] = {{0.5, 1}, {-0.5, 2}, {0.0, 2}, {std::numeric_limits<double>::quiet_NaN(), 2}};
    for (const Case& c : cases) {
        McsConfiguration config = two_axis_test::ConfigurationOf(cb, c.q1, 0.2);
        EXPECT_EQ(ElbowOf(&config), c.elbow) << c.q1;
    }

    // Without a closed form the head refuses every request with orders.
    CTrafoCore<KyS2D_BC> bc;
    trat::Start(bc);
    FrameState target{};
    target.pose = kIdentityFrame;
    CoordinateJet q[2] = {{9, 0, 0, 0}, {9, 0, 0, 0}};
    EXPECT_EQ(two_axis_test::Inverse(bc, target, nullptr, q), kTwoRotaryNoInverse);
    EXPECT_EQ(two_axis_test::Inverse(bc, target, nullptr, q, {1, 0, 0, 0}), kTwoRotaryNoInverse);
    EXPECT_EQ(two_axis_test::Inverse(bc, target, nullptr, q, {0, 0, 0, 0}), 0);
    EXPECT_EQ(q[0].pos, 9.0);
    // So no path is reachable through the node alone; a head with an inverse reaches it.
    trat::StillPath still;
    EXPECT_FALSE(bc.IsPathReachable(still));
    CTrafoCore<KyS2D_AB> ab;
    trat::Start(ab);
    EXPECT_TRUE(ab.IsPathReachable(still));

    // Link poses multiply to the machine pose.
    const double positions[2] = {0.6, -0.9};
    KinEvalRequest request = KinematicDefaultRequest();
    Frame3x4 links[4];
    std::memset(links, 0, sizeof links);
    ASSERT_EQ(cb.EvaluateLinkFrames(request, positions, links), 0);
    Frame3x4 product = links[0];
    for (int k = 1; k < 4; ++k) PostMultiplyFrame(product, links[k]);
    const CoordinateJet jets[2] = {{0.6, 0, 0, 0}, {-0.9, 0, 0, 0}};
    FrameState s;
    ASSERT_EQ(two_axis_test::Forward(cb, jets, s), 0);
    EXPECT_LT(geotest::MaxDiff(product, s.pose), 1e-9);
}
