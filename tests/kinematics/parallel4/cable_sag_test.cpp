// The four-cable machine with sag: the two parameter checks, the refusals
// of the inverse (no tension, a cable that cannot hang, level or vertical
// cables, turned poses), and against independent truth at seeded points:
// the tensions hold the Tcp weight with the least norm, each catenary
// integrated as a hanging chain from its anchor ends at the platform point
// with the anchor tension its share, the lengths exceed the chords, and the
// forward of the inverse gives the point back. Positions only: rates 0 and
// empty Jacobians.
#include "kinematics/parallel4/cable_sag.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/translating_test_support.h"
#include "kinematics/parallel4/cable_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {
namespace cable_sag_test_detail {

using Core = CTrafoCore<KyP4D_4Lsag>;
constexpr int32_t kNoSolution = static_cast<int32_t>(0x98114C00u);
constexpr int32_t kSlack = static_cast<int32_t>(0x98118FACu);
constexpr int32_t kRefused = static_cast<int32_t>(0x98118159u);

using cable_test::kEffective;

void Write(Core& core, uint32_t pid, double value) { ASSERT_EQ(core.SetCoreParameter(pid, 8, &value), 0); }

void Start(Core& core, double mass, double density, const Vec3 (&anchors)[4] = cable_test::kAnchors,
           double side = 200) {
    cable_test::WriteLayout(core, anchors, side, side);
    Write(core, 0x05010026, mass);
    Write(core, 0x05010027, density);
    ASSERT_EQ(core.Start(), 0);
}

// The point a hanging chain of weight w per mm reaches from the anchor E
// towards the platform point P (the vertical plane through both) when it
// leaves E with the forces (H, V) and has length L: dx/ds = H / T(s),
// dz/ds = (V + w s) / T(s), T(s) = |(H, V + w s)|, by RK4.
Vec3 HangingChainEnd(const Vec3& e, const Vec3& p, double w, double h, double v, double length) {
    auto rate = [&](double s, double& dx, double& dz) {
        const double vs = v + w * s;
        const double t = std::sqrt(h * h + vs * vs);
        dx = h / t;
        dz = vs / t;
    };
    const int steps = 4000;
    const double ds = length / steps;
    double x = 0.0, z = 0.0;
    for (int k = 0; k < steps; ++k) {
        const double s = k * ds;
        double x1, z1, x2, z2, x3, z3, x4, z4;
        rate(s, x1, z1);
        rate(s + ds / 2, x2, z2);
        rate(s + ds / 2, x3, z3);
        rate(s + ds, x4, z4);
        x += ds / 6 * (x1 + 2 * x2 + 2 * x3 + x4);
        z += ds / 6 * (z1 + 2 * z2 + 2 * z3 + z4);
    }
    const double rx = p.x - e.x, ry = p.y - e.y, r = std::hypot(rx, ry);
    return {e.x + x * rx / r, e.y + x * ry / r, e.z + z};
}

// det of the 3 x 3 columns a, b, c.
double Det(const Vec3& a, const Vec3& b, const Vec3& c) { return Dot(a, Cross(b, c)); }

}  // namespace cable_sag_test_detail

namespace cst = cable_sag_test_detail;
namespace tt = translating_test;

}  // namespace

TEST(CableSagModel, TcpMassThenCableDensityMustBePositive) {
    trafo_test::RecordingSink sink;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double mass, density;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "Invalid parameter in KyP4D_4Lsag (OID: 0x0a0b0c0d)! Tcp mass must be > 0!"},
        {nan, 1, "Invalid parameter in KyP4D_4Lsag (OID: 0x0a0b0c0d)! Tcp mass must be > 0!"},
        {-1, 1, "Invalid parameter in KyP4D_4Lsag (OID: 0x0a0b0c0d)! Tcp mass must be > 0!"},
        {1, 0, "Invalid parameter in KyP4D_4Lsag (OID: 0x0a0b0c0d)! Cable density must be > 0!"},
        {1, nan, "Invalid parameter in KyP4D_4Lsag (OID: 0x0a0b0c0d)! Cable density must be > 0!"},
        {1e-9, 1e-9, nullptr},
    };
    for (const Case& c : cases) {
        cst::Core core;
        core.SetMessageSink(&sink);
        core.SetObjectId(0x0A0B0C0D);
        cst::Write(core, 0x05010026, c.mass);
        cst::Write(core, 0x05010027, c.density);
        if (c.text == nullptr) {
            EXPECT_EQ(core.Start(), 0);
            continue;
        }
        EXPECT_EQ(core.Start(), static_cast<int32_t>(0x98118156u)) << c.text;
        EXPECT_STREQ(sink.lastText, c.text);
        CoordinateJet q[4] = {};
        EXPECT_EQ(tt::Inverse(core, tt::At({0, 0, 0}), q), static_cast<int32_t>(0x98110712u));
    }
    // A started core keeps its valid parameters when a write is refused.
    cst::Core core;
    cst::Start(core, 10, 0.1);
    const double zero = 0.0;
    EXPECT_EQ(core.SetCoreParameter(0x05010027, 8, &zero), static_cast<int32_t>(0x98118156u));
    double back = 0.0;
    ASSERT_EQ(core.GetCoreParameter(0x05010027, 8, &back), 0);
    EXPECT_EQ(back, 0.1);
}

TEST(CableSagClass, InverseRefusalsByCause) {
    cst::Core heavy;
    cst::Start(heavy, 1, 0.5);  // T_i + w z_i < 0: no cable reaches 2000 down
    CoordinateJet q[4] = {};
    EXPECT_EQ(tt::Inverse(heavy, tt::At({0, 0, 0}), q), cst::kNoSolution);

    cst::Core core;
    cst::Start(core, 10, 0.1);
    EXPECT_EQ(tt::Inverse(core, tt::At({0, 0, 2100}), q), cst::kSlack);      // above: cables would push
    EXPECT_EQ(tt::Inverse(core, tt::At({0, 0, 2000}), q), cst::kNoSolution);  // level cables span no z
    // Cable 2 straight above the platform (no span, H = 0), the others
    // around it at 120 degrees so that all four carry: the cables before it
    // are written, the one after it is not.
    cst::Core star;
    const Vec3 around[4] = {{1000, 0, 2000}, {-500, 866, 2000}, {0, 0, 2000}, {-500, -866, 2000}};
    cst::Start(star, 10, 0.1, around, 0);
    for (CoordinateJet& j : q) j = {-1, -1, -1, -1};
    EXPECT_EQ(tt::Inverse(star, tt::At({0, 0, 0}), q), cst::kNoSolution);
    EXPECT_GT(q[0].pos, 0.0);
    EXPECT_GT(q[1].pos, 0.0);
    EXPECT_EQ(q[2].pos, -1.0);
    EXPECT_EQ(q[3].pos, -1.0);

    FrameState turned = tt::At({0, 0, 0});
    RotationAboutX(turned.pose.R, 1e-4);
    EXPECT_EQ(tt::Inverse(core, turned, q), cst::kRefused);
    FrameState turning = tt::At({0, 0, 0});
    turning.vel.w = {0, 1e-4, 0};
    EXPECT_EQ(tt::Inverse(core, turning, q), cst::kRefused);
    turning.vel.w = {};
    turning.jerk.w = {3, 0, 0};
    EXPECT_EQ(tt::Inverse(core, turning, q), 0);

    // No order asked for, or no output: nothing computed.
    for (CoordinateJet& j : q) j = {9, 9, 9, 9};
    EXPECT_EQ(tt::Inverse(core, tt::At({0, 0, 2100}), q, {0, 0, 0, 0}), 0);
    EXPECT_EQ(q[0].pos, 9.0);
    FrameState out;
    EXPECT_EQ(tt::Forward(core, q, out, {0, 0, 0, 0}), 0);
    parallel_test::OrderContext<cst::Core> side(core, {1, 0, 0, 0});
    side.context->dofJets = nullptr;
    EXPECT_EQ(core.GetDofSide()->Inverse(*side.context), cst::kSlack);
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), cst::kSlack);
}

TEST(CableSagClass, SeededPointsAgainstHangingChainsAndTheWeight) {
    std::mt19937 rng(2718);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    cst::Core core;
    cst::Start(core, 10, 0.1);
    ActiveModelGuard<CKinParamBlock<CCableSagModel>> guard(core.parameters());
    ASSERT_GE(guard.result(), 0);
    const CCableSagModel& m = guard->model;
    const double weight = 10 * 9806.65, w = 0.1 * 9.80665;
    for (int k = 0; k < 25; ++k) {
        const Vec3 p = {400 * u(rng), 400 * u(rng), 900 + 700 * u(rng)};
        KyP4D_4Lsag::CableForces f;
        ASSERT_EQ(KyP4D_4Lsag::DistributeCableForces(m, p, f), 0) << k;
        // The tensions hold the weight, and with the least norm: they are
        // orthogonal to the null vector of the chord directions.
        Vec3 u4[4], sum = {0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            const Vec3 d = cst::kEffective[i] - p;
            u4[i] = (1.0 / std::sqrt(Dot(d, d))) * d;
            EXPECT_GT(f.tension[i], 0.0);
            sum = sum + f.tension[i] * u4[i];
        }
        EXPECT_NEAR(sum.x, 0.0, 1e-6 * weight);
        EXPECT_NEAR(sum.y, 0.0, 1e-6 * weight);
        EXPECT_NEAR(sum.z, weight, 1e-6 * weight);
        const double null[4] = {cst::Det(u4[1], u4[2], u4[3]), -cst::Det(u4[0], u4[2], u4[3]),
                                cst::Det(u4[0], u4[1], u4[3]), -cst::Det(u4[0], u4[1], u4[2])};
        double dot = 0.0, norm = 0.0, tnorm = 0.0;
        for (int i = 0; i < 4; ++i) dot += null[i] * f.tension[i], norm += null[i] * null[i], tnorm += f.tension[i] * f.tension[i];
        EXPECT_NEAR(dot / std::sqrt(norm * tnorm), 0.0, 1e-9) << k;

        CoordinateJet q[4] = {};
        ASSERT_EQ(tt::Inverse(core, tt::At(p), q), 0) << k;
        for (int i = 0; i < 4; ++i) {
            const double c = f.chord[i], t = f.tension[i];
            KyP4D_4Lsag::Catenary cat{t * f.span[i] / c, t * f.offset[i] / c, c};
            ASSERT_TRUE(KyP4D_4Lsag::SolveCatenary(w, t, f.span[i], f.offset[i], cat)) << k << " " << i;
            EXPECT_EQ(cat.length, q[i].pos);
            EXPECT_GT(q[i].pos, c);
            EXPECT_EQ(q[i].vel, 0.0);
            EXPECT_NEAR(std::hypot(cat.horizontal, cat.vertical), t, 1e-6) << k << " " << i;
            // The span and the drop each within the solve's 1e-6.
            const Vec3 end = cst::HangingChainEnd(cst::kEffective[i], p, w, cat.horizontal, cat.vertical, cat.length);
            EXPECT_LT(std::hypot(end.x - p.x, end.y - p.y), 1e-6) << k << " " << i;
            EXPECT_LT(std::fabs(end.z - p.z), 1e-6) << k << " " << i;
        }
        FrameState out;
        ASSERT_EQ(tt::Forward(core, q, out), 0) << k;
        EXPECT_LT(std::sqrt(Dot(out.pose.t - p, out.pose.t - p)), 1e-6) << k;
        EXPECT_EQ(out.vel.v.x, 0.0);
        EXPECT_TRUE(IsIdentityFrame(Frame3x4{out.pose.R, {0, 0, 0}}));
    }
}

TEST(CableSagClass, ForwardSolvesForAnyOrderAndRefusesLengthsNoPointFits) {
    cst::Core core;
    cst::Start(core, 10, 0.1);
    CoordinateJet q[4] = {};
    ASSERT_EQ(tt::Inverse(core, tt::At({150, -80, 300}), q), 0);
    FrameState out;
    ASSERT_EQ(tt::Forward(core, q, out, {0, 1, 0, 0}), 0);  // no position flag: solved all the same
    EXPECT_NEAR(out.pose.t.x, 150.0, 1e-6);
    EXPECT_NEAR(out.pose.t.z, 300.0, 1e-6);
    // One cable 5 mm long: no point meets all four within 1e-6.
    CoordinateJet odd[4] = {q[0], q[1], q[2], q[3]};
    odd[1].pos += 5.0;
    EXPECT_EQ(tt::Forward(core, odd, out), cst::kNoSolution);
    // Far too short for the closed form, and no point from the origin.
    const CoordinateJet shorter[4] = {{500, 0, 0, 0}, {500, 0, 0, 0}, {500, 0, 0, 0}, {500, 0, 0, 0}};
    EXPECT_EQ(tt::Forward(core, shorter, out), cst::kNoSolution);
    odd[1].pos = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(tt::Forward(core, odd, out), cst::kNoSolution);
}

TEST(CableSagClass, JacobiansAnswerEmpty) {
    cst::Core core;
    cst::Start(core, 10, 0.1);
    CoordinateJet q[4] = {};
    ASSERT_EQ(tt::Inverse(core, tt::At({100, 50, 500}), q), 0);
    const double at[4] = {q[0].pos, q[1].pos, q[2].pos, q[3].pos};
    RtVector<double> jac;
    EXPECT_EQ(core.GetChartJacobian(at, jac), 0);
    EXPECT_EQ(jac.Count(), 0u);
    EXPECT_EQ(core.GetTwistJacobian(at, jac), 0);
    EXPECT_EQ(jac.Count(), 0u);
    double det = 0.0;
    EXPECT_NE(core.GetJacobian()->GetDeterminantForJets(q, &det), 0);
    EXPECT_TRUE(IsNoValueMarker(det));
}
